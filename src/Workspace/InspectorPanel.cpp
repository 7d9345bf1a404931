/*
 * Picks one inspector page from the app state and the presentation, builds its widget and swaps it
 * into a scroll area. State changes go through a deferred update that folds a burst of signals
 * into one pass, while presentation changes update at once and then serve a waiting scroll
 * request. Each pass refreshes the appearance header, but the page widget is replaced only when
 * the chosen page differs, so a page that stays up has to follow later changes by itself.
 * Registered factories take precedence over the built-in pages.
 */
#include "Workspace/InspectorPanel.h"

#include "Click/ClickInspectorView.h"
#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/StateFollowingView.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/MainQueue.h"
#include "ShowEditor/ShowSettingsView.h"
#include "State/AppState.h"
#include "VisualEvents/StreamerConfigView.h"
#include "VisualEvents/VisualEventInspector.h"
#include "Workspace/AppearanceSettingsView.h"
#include "Workspace/ProjectSettingsView.h"
#include "Workspace/WorkspacePresentation.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

std::map<InspectorPanel::Page, InspectorPanel::PageFactory>& factories()
{
    // Built on first use, so a registration made during another file's static initialisation still
    // finds a live map. The one map serves every panel in the process.
    static std::map<InspectorPanel::Page, InspectorPanel::PageFactory> registered;
    return registered;
}

QString elementName(AppearanceElement element)
{
    const auto name = toString(element);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QLabel* colouredLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour)
{
    return ControlLabels::makeLabel(text, DS::systemFont(size, weight), colour);
}

} // namespace

InspectorPanel::InspectorPanel(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation)
{
    setObjectName("workspace.inspector");
    setFixedWidth(344);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    placeholder_ = colouredLabel("No Cue Selected", 13, QFont::Normal, DS::textQuaternary);
    placeholder_->setObjectName("inspector.placeholder");
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setContentsMargins(28, 0, 28, 0);
    // A QLabel has no clicked signal, so eventFilter picks up the mouse release instead.
    placeholder_->installEventFilter(this);
    column->addWidget(placeholder_, 1);

    header_ = new QWidget(this);
    header_->setObjectName("inspector.appearanceHeader");
    header_->setFixedHeight(42);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    headerTitle_ = colouredLabel(QString(), 15, QFont::DemiBold, DS::textPrimary);
    auto* context = colouredLabel(QString(), 12, QFont::Normal, DS::textTertiary);
    context->setObjectName("inspector.appearanceContext");
    texts->addWidget(headerTitle_);
    texts->addWidget(context);
    headerRow->addLayout(texts);
    headerRow->addStretch(1);
    auto* visible = new QCheckBox(header_);
    visible->setObjectName("appearance.visibility");
    visible->setToolTip("Show in Preview and Exports");
    // The element is read when the box is toggled, so this one check box serves whichever element
    // is chosen at that moment.
    connect(visible, &QCheckBox::toggled, this,
            [this](bool on) { state_.setAppearanceVisible(on, presentation_.appearanceElement()); });
    headerRow->addWidget(visible);
    column->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("inspector.scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageHost_ = new QWidget;
    pageHost_->setMinimumWidth(312);
    pageLayout_ = new QVBoxLayout(pageHost_);
    pageLayout_->setContentsMargins(16, 12, 16, 24);
    pageLayout_->setSpacing(0);
    scroll_->setWidget(pageHost_);
    column->addWidget(scroll_, 1);

    // The header follows the element and the open document.
    followHeader_ = [this, context, visible] {
        const AppearanceElement element = presentation_.appearanceElement();
        headerTitle_->setText(elementName(element));
        context->setText(state_.show() ? "Show Appearance" : "Cue Appearance");
        header_->setToolTip(state_.show() ? "Appearance applies to every cue in this show." : "Overlay appearance for this cue.");
        visible->setVisible(hasVisibilitySwitch(element));
        visible->setAccessibleName(elementName(element) + " Visible");
        visible->setEnabled(!(state_.isPlaying() || state_.isExporting()));
        // Without the blocker, setChecked would emit toggled, and merely following the state would
        // write the visibility back into it. An element with no visibility value reads as
        // unchecked.
        const QSignalBlocker blocker(visible);
        visible->setChecked(state_.appearanceIsVisible(element).value_or(false));
    };
    connect(&state_, &AppState::objectWillChange, this, &InspectorPanel::scheduleUpdate);
    connect(&presentation_, &WorkspacePresentation::changed, this, [this] {
        // The page is settled first, so that scrollTo searches the page now chosen and not the one
        // being replaced.
        updateNow();
        if (const auto& target = presentation_.inspectorScrollTarget())
            scrollTo(*target);
    });
    // Has to come after followHeader_ is assigned: updateNow calls it without a check, and calling
    // an empty std::function throws.
    updateNow();
}

// A later registration for the same page replaces the earlier one, and an empty factory falls back
// to the built-in page. A page already on screen is not rebuilt; the factory is used the next time
// that page is made.
void InspectorPanel::setPageFactory(Page page, PageFactory factory)
{
    factories()[page] = std::move(factory);
}

// The tests run in order and the first match wins. With the appearance tab open while a click is
// being inspected, the result is appearance, because the tab is tested first.
InspectorPanel::Page InspectorPanel::choosePage(const AppState& state, const WorkspacePresentation& presentation)
{
    if (!state.midiFileURL() && !state.show())
        return Page::placeholder;
    if (presentation.inspectorTab() == 1)
        return Page::appearance;
    if (presentation.inspectingClick())
        return Page::click;
    // The streamer page needs selected streamers and no mixed selection. One selected punch and no
    // streamers gives visualEvents; a mixed selection goes there too if it holds a punch or a
    // flutter.
    if (state.selectedStreamerIDs().empty() || state.hasMixedVisualSelection()) {
        if (!state.selectedPunchIDs().empty() || !state.selectedFlutterIDs().empty())
            return Page::visualEvents;
        if (state.show() && state.isShowPlayback())
            return Page::showSettings;
        // Something is open by this point, so a missing parser leads to the prompt for adding cues
        // and not to the placeholder.
        if (state.midiParser())
            return Page::projectSettings;
        return Page::emptyCue;
    }
    return Page::streamers;
}

void InspectorPanel::scheduleUpdate()
{
    // Three signals before the queue runs lead to a single update, because the second and third
    // find pending_ already set.
    if (pending_)
        return;
    pending_ = true;
    MainQueue::deliver(QPointer<InspectorPanel>(this), [](InspectorPanel& panel) {
        // A direct updateNow in the meantime clears pending_, and the queued call then has nothing
        // left to do.
        if (panel.pending_)
            panel.updateNow();
    });
}

void InspectorPanel::updateNow()
{
    pending_ = false;
    followHeader_();
    const Page page = choosePage(state_, presentation_);
    const bool open = page != Page::placeholder;
    placeholder_->setVisible(!open);
    header_->setVisible(page == Page::appearance);
    scroll_->setVisible(open);
    // Keeping the widget when the page is unchanged preserves its scroll position and any edit in
    // progress.
    if (built_ && page == page_)
        return;
    // True only when crossing between the appearance page and any other: streamers to appearance
    // counts, streamers to click does not. Testing built_ keeps the first build from counting as a
    // switch.
    const bool pageTabChanged = built_ && ((page_ == Page::appearance) != (page == Page::appearance));
    built_ = true;
    page_ = page;
    if (pageWidget_) {
        // The update may have been started by a control inside the old page, as when the click
        // inspector's callback changes the presentation. Its handler is then still on the stack,
        // so the widget must not be destroyed here.
        StateFollowingView::retireLater(pageWidget_);
        pageWidget_ = nullptr;
    }
    pageWidget_ = makePage(page);
    if (pageWidget_)
        pageLayout_->addWidget(pageWidget_);
    if (pageTabChanged)
        scrollTo("inspector-top");
}

// The widget comes back without a parent; updateNow adds it to pageLayout_, which gives it to
// pageHost_. A null result is allowed and leaves the scroll area empty.
QWidget* InspectorPanel::makePage(Page page)
{
    if (auto found = factories().find(page); found != factories().end() && found->second)
        return found->second(state_, presentation_);
    // The callbacks below capture this reference and not the panel, so they depend on the
    // presentation outliving the page.
    WorkspacePresentation& presentation = presentation_;
    switch (page) {
    case Page::placeholder:
        return nullptr;
    case Page::click:
        return new ClickInspectorView(state_, [&presentation] { presentation.showDocumentInspector(true, false); });
    case Page::visualEvents:
        return new VisualEventInspector(
            state_, [&presentation] { presentation.showDocumentInspector(true, false); },
            [&presentation] {
                // The element is set first, so the appearance page is already on punches when it
                // is shown.
                presentation.setAppearanceElement(AppearanceElement::punches);
                presentation.showAppearance(false);
            });
    case Page::streamers:
        return new StreamerConfigView(state_);
    case Page::emptyCue: {
        auto* prompt = new QWidget;
        prompt->setObjectName("inspector.emptyCue");
        auto* column = new QVBoxLayout(prompt);
        column->setContentsMargins(0, 24, 0, 24);
        column->setSpacing(12);
        auto* add = new WorkbenchButton(QString::fromUtf8("Add MIDI Cues\u2026"), false, false);
        add->setObjectName("inspector.addMIDICues");
        AppState& app = state_;
        // The prompt is the connection's context object, so the connection ends when the page is
        // destroyed.
        connect(add, &QAbstractButton::clicked, prompt, [&app] { app.importMIDI(); });
        column->addWidget(add, 0, Qt::AlignLeft);
        column->addStretch(1);
        return prompt;
    }
    case Page::projectSettings:
        return new ProjectSettingsView(state_, presentation_);
    case Page::showSettings:
        return new ShowSettingsView(state_);
    case Page::appearance:
        return new AppearanceSettingsView(state_, presentation_);
    }
    return nullptr;
}

// Any target other than "inspector-top" is looked up as an object name inside the page host. A
// name that is not found moves nothing, yet it is still recorded and its request still cleared.
void InspectorPanel::scrollTo(const std::string& target)
{
    lastScrollTarget_ = target;
    if (target == "inspector-top") {
        scroll_->verticalScrollBar()->setValue(0);
    } else if (QWidget* found = pageHost_->findChild<QWidget*>(QString::fromStdString(target))) {
        scroll_->ensureWidgetVisible(found);
    }
    // Clearing waits for the queue because this can run inside the presentation's changed handler.
    // The target is copied, as the reference may point into the very request being cleared. The
    // comparison spares a different request: a jump to the top on a tab switch does not wipe a
    // pending request for a named row.
    MainQueue::deliver(QPointer<WorkspacePresentation>(&presentation_), [target](WorkspacePresentation& presentation) {
        if (presentation.inspectorScrollTarget() == target)
            presentation.setInspectorScrollTarget(std::nullopt);
    });
}

bool InspectorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == placeholder_ && event->type() == QEvent::MouseButtonRelease) {
        // The flutter selection stays.
        state_.setSelectedStreamerIDs({});
        state_.setSelectedPunchIDs({});
        // Only the release on the placeholder is consumed; other events go on to the base class.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
