/*
 * Shows the open cue, the searchable cue list of the active act or the appearance layers, one page
 * at a time. State and presentation changes lead to follow(), which picks the page, rebuilds the
 * rows and then decides whether to reveal the open cue or go back to the remembered scroll
 * position. Clicks and keys go the other way: they ask for pending edits to be committed where
 * needed, then call the state or the presentation. The search text, scroll offset and last
 * revealed cue live in browsing_. Work that needs finished rows or settled state is put off
 * through MainQueue.
 */
#include "Workspace/WorkspaceNavigator.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/ControlLabels.h"
#include "Controls/DividerLine.h"
#include "Controls/DS.h"
#include "Controls/KeyedRows.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/StateFollowingView.h"
#include "Controls/DSTextField.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Show/ShowTimecode.h"
#include "ShowEditor/CueRowCommands.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Workspace/AppearanceLayersList.h"
#include "Workspace/CueBrowserLogic.h"
#include "Workspace/WorkspacePresentation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The open cue's current name and timecode. Listing, naming and timing the cues take this same
// value, so the search and the row texts agree on the open cue.
CueBrowserLogic::LiveCue liveCue(const AppState& state)
{
    return {state.cueName(), state.smpteTimecode};
}

// The keyboard cursor's ring over a row: a 1-point accent outline inside its edges.
class CueRowRing final : public QWidget {
public:
    // Starts hidden and without a size: eventFilter() fits it to the row on each resize and
    // followRings() shows it. Mouse events pass through, so a click on the ring still reaches the
    // row. The object name is how both eventFilter() and rebuildRows() find it.
    explicit CueRowRing(QWidget* row) : QWidget(row)
    {
        setObjectName("cueBrowser.ring");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DS::accentIndicator, 1));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the path, so half a pixel of inset keeps the whole line inside. In
        // a widget 100 wide the path runs from 0.5 to 99.5 and the line covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

// Shared by the button's size, the gap kept free in the title line and the button's position in
// eventFilter(); changing one of them alone would let the title run under the button.
constexpr int actionsButtonSize = 28;

} // namespace

// Builds the pages first, then connects to the state and the presentation, and calls follow()
// last, because that touches the tabs, the pages, the rows and the list focus, which must exist by
// then.
WorkspaceNavigator::WorkspaceNavigator(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation)
{
    setObjectName("workspace.navigator");
    fillBackground(this, DS::surfaceBase);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(8, 7, 8, 7);
    strip->setSpacing(4);
    for (int i = 0; i < 2; ++i) {
        tabs_[i] = new WorkbenchInlineButton(i == 0 ? "Cue" : "Appearance", false, this);
        tabs_[i]->setObjectName(QString("navigator.tab.%1").arg(i));
        // The index is the one navigatorTab() is compared with: 0 for cues, 1 for appearance. The
        // selected look is set in follow() from the presentation, so a refused change of tab
        // leaves the old one marked.
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, i] { chooseTab(i); });
        strip->addWidget(tabs_[i], 1);
    }
    column->addLayout(strip);
    column->addWidget(dividerLine(DS::divider, this));

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);

    // No show: one row for the open cue.
    auto* single = new QWidget(pages_);
    auto* singleColumn = new QVBoxLayout(single);
    singleColumn->setContentsMargins(6, 6, 6, 6);
    singleCue_ = new WorkbenchListRow(true, single);
    singleCue_->setObjectName("navigator.openCue");
    auto* singleContent = new QWidget(singleCue_);
    // The labels lie over the row's button; letting mouse events through makes a click on the text
    // count as a click on the row.
    singleContent->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* singleLine = new QHBoxLayout(singleContent);
    singleLine->setContentsMargins(12, 12, 12, 12);
    singleLine->setSpacing(8);
    auto* note = new QLabel(singleContent);
    note->setPixmap(Icons::symbol("music.note").pixmap(QSize(16, 16), devicePixelRatioF()));
    singleLine->addWidget(note, 0, Qt::AlignTop);
    singleCueName_ = new QLabel(singleContent);
    singleCueName_->setWordWrap(true);
    singleCueName_->setFont(DS::systemFont(13));
    singleLine->addWidget(singleCueName_, 1);
    singleCue_->contentLayout()->addWidget(singleContent);
    connect(singleCue_, &QAbstractButton::clicked, this, [this] { presentation_.showDocumentInspector(false, false); });
    singleColumn->addWidget(singleCue_);
    singleColumn->addStretch(1);
    // Must stay the first page added, since follow() fetches it as pages_->widget(0).
    pages_->addWidget(single);

    // A show: the cue browser.
    browser_ = new QWidget(pages_);
    auto* browser = new QVBoxLayout(browser_);
    browser->setContentsMargins(0, 0, 0, 0);
    browser->setSpacing(0);
    auto* box = new QWidget(browser_);
    box->setObjectName("cueBrowser.box");
    box->setFixedHeight(30);
    box->setStyleSheet(QString("#cueBrowser\\.box { background: %1; border: 1px solid %2; border-radius: 5px; }")
                           .arg(DS::surfaceDeep.name(), DS::border.name()));
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(10, 0, 10, 0);
    boxLine->setSpacing(7);
    auto* glass = new QLabel(box);
    glass->setPixmap(Icons::symbol("magnifyingglass").pixmap(QSize(14, 14), devicePixelRatioF()));
    boxLine->addWidget(glass);
    search_ = new DSTextField(DS::systemFont(13), box);
    search_->setObjectName("cueBrowser.search");
    search_->setPlaceholderText("Find a Cue");
    search_->setAccessibleName("Find a Cue");
    search_->setFrame(false);
    // Gives eventFilter() the field's focus and key events before the field itself handles them.
    search_->installEventFilter(this);
    boxLine->addWidget(search_, 1);
    auto* clear = new QToolButton(box);
    clear->setObjectName("cueBrowser.clear");
    clear->setAutoRaise(true);
    clear->setIcon(Icons::symbol("xmark.circle.fill"));
    clear->setAccessibleName("Clear Cue Search");
    clear->setToolTip("Clear Cue Search");
    clear->hide();
    clear_ = clear;
    connect(clear, &QToolButton::clicked, this, [this] { search_->clear(); });
    boxLine->addWidget(clear);
    auto* boxHolder = new QVBoxLayout;
    boxHolder->setContentsMargins(12, 12, 12, 12);
    boxHolder->addWidget(box);
    browser->addLayout(boxHolder);
    // textChanged also fires when clear() empties a filled field, so the clear button, Escape and
    // a navigator reset refresh the list by this same path.
    connect(search_, &QLineEdit::textChanged, this, [this] { searchChanged(); });

    scroll_ = new QScrollArea(browser_);
    scroll_->setObjectName("cueBrowser.list");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(6, 0, 6, 0);
    listLayout_->setSpacing(2);
    empty_ = new QLabel("No Cues", list_);
    empty_->setObjectName("cueBrowser.empty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(DS::systemFont(13));
    empty_->setContentsMargins(0, 24, 0, 24);
    ControlLabels::setTextColour(empty_, DS::textSecondary);
    listLayout_->addWidget(empty_);
    // Takes the spare height below the rows, so a short list stays at the top.
    listLayout_->addStretch(1);
    entries_ = KeyedRows(listLayout_, 1); // the rows go after the empty label
    scroll_->setWidget(list_);
    listFocus_ = new ListFocusHandle(this);
    // Keys pressed while the list has the focus go to listKey(). The search field's keys take
    // another path, through eventFilter().
    listFocus_->install(list_, [this](QKeyEvent& key) { return listKey(key); });
    connect(listFocus_, &ListFocusHandle::focusChanged, this, [this] { followRings(); });
    // Where the list is scrolled to, kept while it is on screen.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Relaying out a hidden list can move the bar as its range changes. Without this test such
        // a move would overwrite the position browserAppeared() goes back to.
        if (browser_->isVisible())
            browsing_.scrollOffset = std::max(value, 0);
    });
    browser->addWidget(scroll_, 1);
    browser->addWidget(dividerLine(DS::divider, browser_));
    auto* add = new WorkbenchInlineButton(QString::fromUtf8("Add MIDI Cues\u2026"), false, browser_);
    add->setObjectName("cueBrowser.addCues");
    connect(add, &QAbstractButton::clicked, this, [this] { state_.importMIDI(); });
    auto* addHolder = new QVBoxLayout;
    addHolder->setContentsMargins(8, 8, 8, 8);
    addHolder->addWidget(add);
    browser->addLayout(addHolder);
    pages_->addWidget(browser_);

    // The appearance layers.
    auto* layersScroll = new QScrollArea(pages_);
    layersScroll->setObjectName("navigator.appearance");
    layersScroll->setFrameShape(QFrame::NoFrame);
    layersScroll->setWidgetResizable(true);
    layersScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layersScroll->setWidget(new AppearanceLayersList(state_, presentation_));
    appearance_ = layersScroll;
    pages_->addWidget(appearance_);

    // The state announces a change before making it, and a command may set plain fields after its
    // last announced write (the open cue's start timecode): follow once it is all done, once per turn.
    connect(&state_, &AppState::objectWillChange, this, [this] {
        if (followPending_)
            return;
        // Several announcements in one turn share a single follow(). The flag is cleared before
        // follow() runs, so a change announced during it schedules another pass instead of being
        // lost.
        followPending_ = true;
        MainQueue::deliver(QPointer<WorkspaceNavigator>(this), [](WorkspaceNavigator& navigator) {
            navigator.followPending_ = false;
            navigator.follow();
        });
    });
    connect(&state_, &AppState::isExportingChanged, this, [this] { setEnabled(!state_.isExporting()); });
    connect(&presentation_, &WorkspacePresentation::changed, this, [this] { follow(); });
    connect(&presentation_, &WorkspacePresentation::navigatorResetRequested, this, [this] {
        // Dropping the whole record forgets the scroll offset and the revealed cue as well as the
        // search. Clearing a filled field then runs searchChanged(), which lists the cues again.
        browsing_ = {};
        search_->clear();
    });
    setEnabled(!state_.isExporting());
    follow();
}

// The ids in the order the list shows them, with the search applied. Selection ranges, arrow keys
// and the search cursor work on this order, so they skip hidden cues. Without a show or an active
// act, listedCues() is given null.
std::vector<Uuid> WorkspaceNavigator::listedCueIDs() const
{
    std::vector<Uuid> ids;
    const auto& show = state_.show();
    for (const ShowCue* cue : CueBrowserLogic::listedCues(show ? show->activeAct() : nullptr, browsing_.search, liveCue(state_)))
        ids.push_back(cue->id);
    return ids;
}

// Brings the whole panel in line with the state and can be run at any time. The order matters: the
// page is chosen before it is tested, and the rows are rebuilt before anything scrolls to one of
// them.
void WorkspaceNavigator::follow()
{
    const bool showOpen = state_.show().has_value();
    const int tab = presentation_.navigatorTab();
    tabs_[0]->setText(showOpen ? "Cue List" : "Cue");
    for (int i = 0; i < 2; ++i)
        tabs_[i]->setSelected(i == tab);
    singleCueName_->setText(QString::fromStdString(state_.cueName()));
    singleCue_->setAccessibleName(QString::fromStdString(state_.cueName()));
    if (tab == 1)
        KeyboardHandOver::showPage(pages_, appearance_);
    else
        KeyboardHandOver::showPage(pages_, showOpen ? browser_ : pages_->widget(0));
    // Runs whichever page is up, so the rows are already right when the browser comes back.
    rebuildRows();

    // Another act (or show, or none): the cue selection keeps to the cues listed now.
    const auto& show = state_.show();
    const std::optional<Uuid> act = show && show->activeAct() ? std::optional<Uuid>(show->activeAct()->id) : std::nullopt;
    // The act is noted before the selection is reconciled, so a follow() brought about by that
    // call finds the act unchanged and does not reconcile again.
    if (act != followedActID_) {
        followedActID_ = act;
        state_.reconcileCueSelection();
    }

    const std::optional<Uuid> selected = selectedCue();
    // While followedSelectedCue_ is empty there is nothing to compare with, so the first pass
    // reports no change.
    const bool selectedChanged = followedSelectedCue_ && *followedSelectedCue_ != selected;
    followedSelectedCue_ = selected;
    const bool current = pages_->currentWidget() == browser_;
    // True just on the pass that switches to the browser page. On that pass browserAppeared()
    // decides between revealing and restoring; on later passes a change of the open cue is enough
    // to reveal it. A change behind another page clears revealedCueID, so that browserAppeared()
    // sees a mismatch later.
    const bool appeared = current && !browserCurrent_;
    browserCurrent_ = current;
    if (appeared)
        browserAppeared();
    else if (selectedChanged && current)
        revealSelectedCue();
    else if (selectedChanged)
        browsing_.revealedCueID.reset(); // revealed when the list shows again
    // A new selection focus comes into view.
    const auto& focus = state_.cueSelection().focus;
    if (focus != followedFocus_) {
        // Noted even when another page is up, so a focus that moved meanwhile does not pull the
        // list away from its restored position later.
        followedFocus_ = focus;
        if (focus && current)
            scrollToCue(*focus);
    }
    // Needed here as well as in rebuildRows(), which updates the rings just when rows changed; the
    // focus can move while the rows stay the same.
    followRings();
}

// The cue the active act has open. It is separate from cueSelection(), which can hold several cues
// and has its own focus.
std::optional<Uuid> WorkspaceNavigator::selectedCue() const
{
    const auto& show = state_.show();
    const ShowAct* act = show ? show->activeAct() : nullptr;
    return act ? act->selectedCueID : std::nullopt;
}

// follow() notices a change of page but not the panel itself being hidden and shown with the same
// page, so that case is handled here.
void WorkspaceNavigator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_.reconcileCueSelection();
    // Shown again after its panel was hidden.
    if (pages_->currentWidget() == browser_)
        browserAppeared();
}

void WorkspaceNavigator::browserAppeared()
{
    // A mismatch means the open cue has changed since the last reveal, and it comes into view. If
    // it is the same cue, or there was and is none, the earlier scroll position counts instead.
    if (browsing_.revealedCueID != selectedCue()) {
        revealSelectedCue();
        return;
    }
    // Copied now, because the scroll bar can write a new value to browsing_ before the delayed
    // step runs.
    const auto offset = browsing_.scrollOffset;
    if (!offset)
        return;
    // Once the rows are laid out, back to where the list was.
    MainQueue::deliver(QPointer<WorkspaceNavigator>(this), [offset](WorkspaceNavigator& navigator) {
        if (navigator.pages_->currentWidget() != navigator.browser_)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = navigator.scroll_->verticalScrollBar();
        // The layout requests were sent just above so that the maximum counts the current rows.
        // With an offset of 900 and a maximum of 600 the list goes to 600, and 600 is what is
        // remembered from then on.
        bar->setValue(std::min(bar->maximum(), static_cast<int>(*offset)));
        navigator.browsing_.scrollOffset = std::max(bar->value(), 0);
    });
}

// Scrolls to the open cue in two steps: the records change at once, the scrolling follows on a
// later turn.
void WorkspaceNavigator::revealSelectedCue()
{
    const std::optional<Uuid> selected = selectedCue();
    // Marked as revealed straight away, so showing the panel again restores the scroll position
    // instead of jumping back to the cue. The old offset goes, since it belonged to the view
    // before this reveal.
    browsing_.revealedCueID = selected;
    browsing_.scrollOffset.reset();
    // On the next turn, when the list holds the newly selected row.
    MainQueue::deliver(QPointer<WorkspaceNavigator>(this), [selected](WorkspaceNavigator& navigator) {
        // The open cue may have changed while this waited; scrolling to the earlier one would then
        // be out of date.
        if (!selected || navigator.selectedCue() != selected)
            return;
        // A cue the search hides is not revealed.
        const auto ids = navigator.listedCueIDs();
        if (std::find(ids.begin(), ids.end(), *selected) == ids.end())
            return;
        navigator.scrollToCue(*selected);
    });
}

void WorkspaceNavigator::chooseTab(int index)
{
    // The commit is asked for before the page changes. If it is refused, the tab stays and the
    // edit remains where it is.
    if (!isEnabled() || !DocumentEditing::requestCommit())
        return;
    if (index == 1)
        presentation_.showAppearance(true);
    else
        presentation_.showDocumentInspector(false, true);
}

void WorkspaceNavigator::searchChanged()
{
    // Stored first, because rebuildRows() and listedCueIDs() both filter by browsing_.search
    // rather than by the field's text.
    browsing_.search = search_->text();
    clear_->setVisible(!browsing_.search.isEmpty());
    rebuildRows();
    const auto ids = listedCueIDs();
    const auto& show = state_.show();
    const std::optional<Uuid> selected = show && show->activeAct() ? show->activeAct()->selectedCueID : std::nullopt;
    // The cursor goes to the open cue if it still matches, else to the first match, else nowhere.
    // If the open cue is B and the search leaves A and C, the cursor lands on A, and Return opens
    // A.
    if (selected && std::find(ids.begin(), ids.end(), *selected) != ids.end())
        setKeyboardCue(selected);
    else
        setKeyboardCue(ids.empty() ? std::nullopt : std::optional<Uuid>(ids.front()));
}

// Moves the search field's cursor, which is kept apart from the cue selection: no cue is selected
// or opened until Return calls activate().
void WorkspaceNavigator::setKeyboardCue(std::optional<Uuid> cue)
{
    keyboardCue_ = cue;
    followRings();
    if (cue)
        scrollToCue(*cue);
}

// Two cursors share one ring per row: keyboardCue_ while the search field has the focus, the
// selection's focus while the list has it. With neither focused, no ring shows. An empty cursor
// matches no row.
void WorkspaceNavigator::followRings()
{
    const bool searching = search_->hasFocus();
    const auto& focus = state_.cueSelection().focus;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool ringed = (searching && keyboardCue_ == rowIDs_[i]) || (listFocus_->isFocused() && focus == rowIDs_[i]);
        rings_[i]->setVisible(ringed);
    }
}

bool WorkspaceNavigator::rowShowsCursor(std::size_t index) const
{
    // isHidden() reads the ring's own state. isVisible() would also be false whenever the panel or
    // its page is hidden, even for a row that has the cursor.
    return index < rings_.size() && !rings_[index]->isHidden();
}

void WorkspaceNavigator::scrollToCue(const Uuid& cueID)
{
    // A cue without a row, for example one the search leaves out, is passed over.
    const auto found = std::find(rowIDs_.begin(), rowIDs_.end(), cueID);
    if (found == rowIDs_.end())
        return;
    // Rows built or moved this turn get their places first.
    entries_.layOut();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Margins of 0 scroll just far enough to show the row; a row already in full view does not
    // move.
    scroll_->ensureWidgetVisible(rows_[static_cast<std::size_t>(found - rowIDs_.begin())], 0, 0);
}

// Lists the cues afresh and lets entries_ compare them with the rows it has. The selection is
// applied afterwards, so a change of selection alone builds no rows and keeps their widgets.
void WorkspaceNavigator::rebuildRows()
{
    const auto& show = state_.show();
    const ShowAct* act = show ? show->activeAct() : nullptr;
    const auto live = liveCue(state_);
    const auto listed = CueBrowserLogic::listedCues(act, browsing_.search, live);

    // A row is built again only when what it shows changed; the selection is set on the rows kept.
    std::vector<KeyedRows::Item> items;
    items.reserve(listed.size());
    for (const ShowCue* cue : listed)
        items.push_back({cue->id,
                         CueBrowserLogic::name(*act, *cue, live) + "|" + CueBrowserLogic::timecode(*act, *cue, live) + "|" +
                             ShowTimecode::countdown(cue->duration) + (cue->enabled ? "e" : "x") +
                             (cue->needsPlacement.value_or(false) ? "p" : "") + (act->selectedCueID == cue->id ? "s" : ""),
                         {}});
    empty_->setText(browsing_.search.isEmpty() ? "No Cues" : "No Matching Cues");
    empty_->setVisible(listed.empty());
    // act is dereferenced for listed cues, so with an empty list a null act is not touched.
    const bool changed = entries_.update(items, [&](std::size_t i) { return KeyedRows::Row{buildEntry(*act, *listed[i]), {}}; });
    if (changed) {
        // Refilled together from the same entries, so that one index stands for the same cue in
        // rows_, rings_, actionButtons_ and rowIDs_. The widgets are found by the object names
        // buildEntry() gives them, which must stay in step.
        rows_.clear();
        rings_.clear();
        actionButtons_.clear();
        for (QWidget* entry : entries_.widgets()) {
            auto* row = entry->findChild<WorkbenchListRow*>("cueBrowser.row");
            rows_.push_back(row);
            rings_.push_back(row->findChild<QWidget*>("cueBrowser.ring", Qt::FindDirectChildrenOnly));
            actionButtons_.push_back(row->findChild<QToolButton*>("cueBrowser.actions"));
        }
        rowIDs_ = entries_.ids();
    }
    const auto& selection = state_.cueSelection().ids;
    // Done on every pass, as the selection is not part of the fingerprint.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelected(selection.contains(rowIDs_[i]));
    // New rings start hidden, so the cursor's ring has to be shown again after a rebuild.
    if (changed)
        followRings();
}

// Builds one list entry: the row with its ring and ellipsis and, for an estimated start, a review
// button below it. Texts are fixed at this point; they change when rebuildRows() has the entry
// built again.
QWidget* WorkspaceNavigator::buildEntry(const ShowAct& act, const ShowCue& cue)
{
    const auto live = liveCue(state_);
    const QString name = QString::fromStdString(CueBrowserLogic::name(act, cue, live));
    const QString timecode = QString::fromStdString(CueBrowserLogic::timecode(act, cue, live));
    const bool open = act.selectedCueID == cue.id;
    const bool estimated = cue.needsPlacement.value_or(false);
    const auto& selection = state_.cueSelection().ids;
    // The handlers below capture this copy, not the cue reference, because the show can change
    // between building the row and a click on it.
    const Uuid id = cue.id;

    auto* entry = new QWidget(list_);
    entry->setObjectName("cueBrowser.entry");
    auto* stack = new QVBoxLayout(entry);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* row = new WorkbenchListRow(selection.contains(id), entry);
    row->setObjectName("cueBrowser.row");
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& at) {
        QMenu menu(row);
        // Filled at the moment of the request, so the commands match the state at that time.
        CueRowCommands::populate(menu, state_, id);
        menu.exec(row->mapToGlobal(at));
    });
    row->setToolTip(name);
    QString accessible = name + ", " + timecode;
    if (estimated)
        accessible += ", estimated start";
    if (!cue.enabled)
        accessible += ", excluded from show";
    row->setAccessibleName(accessible);
    auto* content = new QWidget(row);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(10, 9, 10, 9);
    lines->setSpacing(5);
    auto* first = new QHBoxLayout;
    first->setSpacing(5);
    auto* title = new QLabel(name, content);
    title->setFont(DS::systemFont(13, open ? QFont::DemiBold : QFont::Normal));
    // Ignoring the text's own width lets the layout cut a long name short; otherwise it could make
    // the row wider than the list, which has no horizontal scroll bar.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title, 1);
    if (!cue.enabled) {
        auto* excluded = new QLabel(content);
        excluded->setObjectName("cueBrowser.excluded");
        const int side = QFontMetrics(DS::systemFont(11)).height();
        excluded->setPixmap(Icons::symbol("eye.slash").pixmap(QSize(side, side), devicePixelRatioF()));
        excluded->setAccessibleName("Excluded From Show");
        first->addWidget(excluded);
    }
    first->addSpacing(actionsButtonSize); // the ellipsis menu sits here
    lines->addLayout(first);
    auto* second = new QHBoxLayout;
    QFont digits = DS::systemFont(12);
    digits.setStyleHint(QFont::Monospace);
    auto* start = new QLabel(timecode, content);
    start->setObjectName("cueBrowser.timecode");
    auto* duration = new QLabel(QString::fromStdString(ShowTimecode::countdown(cue.duration)), content);
    duration->setToolTip("Cue Duration");
    for (QLabel* label : {start, duration}) {
        label->setFont(digits);
        ControlLabels::setTextColour(label, DS::textTertiary);
    }
    second->addWidget(start);
    second->addSpacing(4);
    second->addStretch(1);
    second->addWidget(duration);
    lines->addLayout(second);
    row->contentLayout()->addWidget(content);
    // clicked carries no modifiers, so they are read from the keyboard when it fires.
    connect(row, &QAbstractButton::clicked, this,
            [this, id] { selectRow(id, QGuiApplication::keyboardModifiers()); });

    // The cue's commands behind an ellipsis at the row's top trailing corner.
    auto* actions = new QToolButton(row);
    actions->setObjectName("cueBrowser.actions");
    actions->setAutoRaise(true);
    actions->setIcon(Icons::symbol("ellipsis"));
    actions->setFixedSize(actionsButtonSize, actionsButtonSize);
    // Pressing the ellipsis leaves the keyboard focus where it was, in the list or the search
    // field.
    actions->setFocusPolicy(Qt::NoFocus);
    actions->setToolTip("Actions for " + name);
    actions->setAccessibleName("Actions for " + name);
    actions->setPopupMode(QToolButton::InstantPopup);
    actions->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    auto* menu = new QMenu(actions);
    connect(menu, &QMenu::aboutToShow, this, [this, menu, id] {
        // The menu object is kept between openings. Without clearing it, each opening would add
        // the commands once more.
        menu->clear();
        CueRowCommands::populate(*menu, state_, id);
    });
    actions->setMenu(menu);
    new CueRowRing(row);
    // Installed before the row is first laid out, so its first resize already places both.
    row->installEventFilter(this); // keeps the ring and the ellipsis in place
    stack->addWidget(row);

    // The button belongs to the entry, not to the row, so clicking it does not select the row as
    // well.
    if (estimated) {
        auto* review = new QPushButton(QString::fromUtf8("Review Estimated Start\u2026"), entry);
        review->setObjectName(QString::fromStdString("navigator.reviewStart." + id.toString()));
        review->setFlat(true);
        review->setCursor(Qt::PointingHandCursor);
        review->setFont(DS::systemFont(12, QFont::Medium));
        review->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0 0 8px 10px; text-align: left; }")
                                  .arg(DS::warning.name()));
        review->setToolTip(QString::fromStdString(state_.cueStartNote(id))
                           + " Confirm this estimate or enter a new start in Cue Editor.");
        review->setAccessibleName("Review Estimated Start for " + name);
        connect(review, &QAbstractButton::clicked, this, [this, id] {
            if (!DocumentEditing::requestCommit())
                return;
            state_.reviewCueStart(id);
        });
        stack->addWidget(review, 0, Qt::AlignLeft);
    }

    return entry;
}

void WorkspaceNavigator::selectRow(const Uuid& cueID, Qt::KeyboardModifiers modifiers)
{
    // Shift extends the selection, Ctrl toggles a cue in it; a plain click also opens the cue.
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier;
    // The listed ids tell the state which cues lie between two rows on screen. A false result ends
    // the click here: nothing opens and the focus stays.
    if (!state_.selectCueRow(cueID, listedCueIDs(), modifiers))
        return;
    if (modifiers == Qt::NoModifier)
        activate(cueID);
    // With the focus in the list, the arrow keys carry on from the clicked row.
    listFocus_->claim();
}

// Opens a cue from a click, from Return in the list or from Return in the search field. During
// show playback it moves the film to the cue; otherwise it selects the cue in the show.
void WorkspaceNavigator::activate(const Uuid& cueID)
{
    if (!DocumentEditing::requestCommit())
        return;
    presentation_.showDocumentInspector(false, false);
    const auto& show = state_.show();
    const ShowAct* act = show ? show->activeAct() : nullptr;
    if (!act)
        return;
    // Looked up by id after the commit and the change of inspector, as either may have altered the
    // show. A cue that is gone ends the call.
    const auto cue = std::find_if(act->cues.begin(), act->cues.end(), [&](const ShowCue& c) { return c.id == cueID; });
    if (cue == act->cues.end())
        return;
    if (state_.isShowPlayback()) {
        const auto start = ShowTimecode::seconds(CueBrowserLogic::timecode(*act, *cue, liveCue(state_)), act->frameRate);
        const double origin = state_.showOriginSeconds();
        // The position is counted from the show's origin and starts early by the lead-in. With an
        // origin of 3600 s, a start of 3610 s and a lead-in of 2 s the film goes to 8 s; a start
        // of 3601 s would give -1 and is held at 0. If the timecode yields no seconds, the origin
        // stands in for the start.
        state_.seekFilm(std::max((start ? *start : origin) - origin - cue->leadIn, 0.0));
        return;
    }
    state_.selectShowCue(cueID);
}

// Watches the search field and every row. Row resizes place the ring and the ellipsis; the field's
// focus and keys drive the search cursor. It returns true for the keys it has used, which keeps
// them from the field.
bool WorkspaceNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Each row's own ring and ellipsis, found among its few children rather than in the list.
        if (auto* row = qobject_cast<WorkbenchListRow*>(watched)) {
            // The first resize can arrive before rebuildRows() has put the row into rings_, so the
            // lookup goes through the row itself.
            if (auto* ring = row->findChild<QWidget*>("cueBrowser.ring", Qt::FindDirectChildrenOnly))
                ring->setGeometry(row->rect());
            if (auto* actions = row->findChild<QToolButton*>("cueBrowser.actions", Qt::FindDirectChildrenOnly)) {
                // In a row 240 wide the button sits at x = 206, which leaves 6 free at the right.
                // Raising it keeps it above the content widget, where it can be clicked.
                actions->move(row->width() - actionsButtonSize - 6, 3);
                actions->raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn && watched == search_) {
        const auto ids = listedCueIDs();
        const auto& show = state_.show();
        const auto selected = show && show->activeAct() ? show->activeAct()->selectedCueID : std::nullopt;
        // Same choice as in searchChanged(), so entering the field shows a cursor before anything
        // is typed. The event then goes on to the field.
        if (selected && std::find(ids.begin(), ids.end(), *selected) != ids.end())
            setKeyboardCue(selected);
        else
            setKeyboardCue(ids.empty() ? std::nullopt : std::optional<Uuid>(ids.front()));
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto ids = listedCueIDs();
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const int delta = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1 : 0;
    if (watched == search_) {
        // Escape empties the search, and once it is empty leaves the field.
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // Emptying the field brings back the full list through searchChanged(); a second
            // Escape gives up the focus.
            if (!search_->text().isEmpty())
                search_->clear();
            else
                search_->clearFocus();
            return true;
        }
        if (delta != 0) {
            // Returning true afterwards keeps Up and Down from the text field, so they move the
            // ring while typing goes on.
            setKeyboardCue(CueBrowserLogic::movedHighlight(ids, keyboardCue_, delta));
            return true;
        }
        if (isReturn) {
            // The cursor may name a cue that has left the list since it was set; the first listed
            // cue is then opened instead. With nothing listed, Return does nothing but is still
            // used up.
            const bool highlighted = keyboardCue_ && std::find(ids.begin(), ids.end(), *keyboardCue_) != ids.end();
            if (highlighted)
                activate(*keyboardCue_);
            else if (!ids.empty())
                activate(ids.front());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* WorkspaceNavigator::listKeyView() const
{
    return listFocus_->view();
}

bool WorkspaceNavigator::listKey(QKeyEvent& key)
{
    // The list's keys are the cue selection's: arrows (Shift extends), Return opens the focus,
    // Ctrl+A, undo and redo, Delete removes after asking, Escape clears.
    return state_.cueListKey(key, listedCueIDs(), [this](const Uuid& id) {
        // Listed again instead of reusing the ids passed above, which were taken before the key
        // was handled.
        const auto ids = listedCueIDs();
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            activate(id);
    });
}
