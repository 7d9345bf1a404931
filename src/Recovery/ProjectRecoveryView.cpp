/*
 * Lists the recovery versions held by AppState in a sheet, and opens or closes that sheet over the
 * main window. AppState owns the data: its published changes start a zero-interval timer, whose
 * refresh copies the entries, repairs the selection and sets each widget, so button handlers only
 * call AppState and wait for the next refresh. The presenter follows AppState's recoveryBrowser
 * value, making a sheet when a mode is set and dropping it when the mode clears or differs. The
 * sheet is therefore closed by clearing that value, not by closing the dialog itself. The
 * presenter also offers recovery and shows the notice, both on later turns of the main queue.
 */
#include "Recovery/ProjectRecoveryView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/StoredFormat.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sheetWidth = 620;
constexpr int sheetHeight = 460;
constexpr const char* restoreHelp = "Open this version as an unsaved copy. The saved project will not change.";

// A padded strip holding one widget.
QWidget* padded(QWidget* content, int left, int top, int right, int bottom)
{
    // Adding the content makes the box its parent, so hiding the box hides the content and its
    // margins together. The box itself has no owner until the caller puts it in a layout.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

// One listed version: its first line (and second, for a project), then its date at the trailing edge.
QWidget* makeRow(const QString& first, const QString& second, const QString& date)
{
    auto* row = new QWidget;
    // Clicks reach the list itself, which selects and opens rows.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    auto* title = ControlLabels::makeLabel(first, DS::systemFont(13, QFont::Medium), DS::textPrimary);
    title->setObjectName("recoveryRow.title");
    // With its width ignored, a long title is cut off instead of widening the row and pushing the
    // date out of view.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(title);
    // A version row has no second label at all; rowTexts then reports an empty string for it.
    if (!second.isEmpty()) {
        auto* kind = ControlLabels::makeLabel(second, DS::systemFont(13), DS::textSecondary);
        kind->setObjectName("recoveryRow.kind");
        lines->addWidget(kind);
    }
    layout->addLayout(lines, 1);
    layout->addSpacing(12);
    QFont digits = DS::systemFont(13);
    // The style hint picks a fixed-pitch substitute where no family named "monospace" exists,
    // which keeps the dates aligned from row to row.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily("monospace");
    auto* when = ControlLabels::makeLabel(date, digits, DS::textSecondary);
    when->setObjectName("recoveryRow.date");
    layout->addWidget(when, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

ProjectRecoveryView::ProjectRecoveryView(AppState& app, ProjectRecoveryBrowser mode, QWidget* parent)
    : QDialog(parent), app_(app), mode_(mode)
{
    layout_ = setUpSecondarySheet(*this, "projectRecoverySheet",
                                  mode == ProjectRecoveryBrowser::history ? "Restore Version" : "Recover Projects",
                                  sheetWidth);
    setFixedHeight(sheetHeight);
    // May be null; followHeader then inserts its header at the top instead of replacing one.
    header_ = findChild<SecondaryWindowHeader*>();

    list_ = new QListWidget;
    list_->setObjectName("recoveryList");
    list_->setAccessibleName(mode == ProjectRecoveryBrowser::history ? "Project Versions" : "Recoverable Projects");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    listBox_ = padded(list_, 12, 8, 12, 0);
    layout_->addWidget(listBox_, 1);
    empty_ = ControlLabels::makeLabel(QString(), DS::systemFont(13), DS::textSecondary);
    empty_->setObjectName("recoveryEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    // The list box and this label have the same stretch and refresh shows just one of them, so the
    // footer stays at the bottom either way.
    layout_->addWidget(empty_, 1);

    message_ = new BoundedDiagnosticText(QString(), 96);
    message_->setObjectName("recoveryMessage");
    ControlLabels::setTextColour(message_->messageLabel(), DS::warning);
    messageBox_ = padded(message_, 24, 10, 24, 10);
    layout_->addWidget(messageBox_);

    earlier_ = new WorkbenchButton("Earlier Versions\u2026");
    earlier_->setObjectName("recoveryEarlierVersions");
    earlierRow_ = new QWidget;
    auto* earlierLayout = new QHBoxLayout(earlierRow_);
    earlierLayout->setContentsMargins(24, 0, 24, 12);
    earlierLayout->addWidget(earlier_);
    earlierLayout->addStretch(1);
    layout_->addWidget(earlierRow_);

    path_ = ControlLabels::makeLabel(QString(), DS::systemFont(13), DS::textTertiary);
    path_->setObjectName("recoveryPath");
    // The path must not set the sheet's width; followPath shortens the text to fit instead.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathBox_ = padded(path_, 24, 0, 24, 12);
    layout_->addWidget(pathBox_);

    auto* footer = new SecondaryWindowFooter;
    recoverProjects_ = footer->addButton("Recover Projects");
    recoverProjects_->setObjectName("recoveryRecoverProjects");
    discard_ = footer->addButton("Discard\u2026");
    discard_->setObjectName("recoveryDiscard");
    footer->actionsLayout()->addStretch(1);
    dismiss_ = footer->addButton(mode == ProjectRecoveryBrowser::history ? "Close" : "Not Now");
    dismiss_->setObjectName("recoveryDismiss");
    // Made without text: the label depends on the mode and on a running restore, so refresh sets
    // it.
    main_ = footer->addButton(QString(), true);
    main_->setObjectName("recoveryRestore");
    main_->setToolTip(restoreHelp);
    setSheetButtons(*this, dismiss_, main_);
    layout_->addWidget(footer);

    connect(earlier_, &QAbstractButton::clicked, this, [this] { app_.showEarlierRecoveryVersions(); });
    connect(recoverProjects_, &QAbstractButton::clicked, this, [this] { app_.showRecoverableProjects(); });
    connect(discard_, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click, not remembered from the last refresh; an entry that has since
        // gone makes the click do nothing.
        if (auto version = selected())
            app_.discardRecoveryVersion(*version);
    });
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(main_, &QAbstractButton::clicked, this, [this] {
        if (auto version = selected())
            restore(*version);
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionFromList(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        // Row n was built from shownEntries_[n], so the row number is also the index of the
        // version.
        if (row >= 0 && static_cast<std::size_t>(row) < shownEntries_.size())
            restore(shownEntries_[static_cast<std::size_t>(row)]);
    });

    // Any published change may open or close an action; one refresh per burst.
    pending_.setSingleShot(true);
    // The timer fires only when control is back in the event loop. By then the change has been
    // stored, as it is announced beforehand.
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { refresh(); });
    connect(&app_, &AppState::objectWillChange, &pending_, qOverload<>(&QTimer::start));
    connect(&app_.referenceVideo(), &ReferenceVideo::objectWillChange, &pending_, qOverload<>(&QTimer::start));
    // Must come last, since it touches every widget made above.
    refresh();
}

ProjectRecoveryView::~ProjectRecoveryView()
{
    pending_.stop();
}

QString ProjectRecoveryView::reasonLabel(ProjectRecoveryReason reason)
{
    switch (reason) {
    case ProjectRecoveryReason::automatic: return "Recovery Snapshot";
    case ProjectRecoveryReason::opened: return "Opened";
    case ProjectRecoveryReason::saved: return "Saved";
    case ProjectRecoveryReason::checkpoint: return "Checkpoint";
    }
    // Reached only by a value outside the four cases. Without a default case, a compiler that
    // checks enum switches can point out a newly added reason.
    return QString();
}

QString ProjectRecoveryView::dateText(double date)
{
    // Qt counts milliseconds, so a Unix time of 1700000000.75 seconds becomes 1700000000750; the
    // cast drops any smaller fraction.
    const auto unixMilliseconds = static_cast<qint64>(StoredFormat::unixTimeFromDate(date) * 1000.0);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(unixMilliseconds).toLocalTime();
    const QLocale locale;
    // The locale's own time with seconds (and its day-half marker where it uses one), without a zone.
    QString time = locale.timeFormat(QLocale::LongFormat);
    // The letter t stands for the time zone in Qt formats: "h:mm:ss AP t" becomes "h:mm:ss AP "
    // here, and trimming removes the space left behind.
    time.remove(QLatin1Char('t'));
    time = time.trimmed();
    return locale.toString(when.date(), "MMM d, yyyy") + ", " + locale.toString(when.time(), time);
}

// The shared condition for acting on a version. refresh enables the buttons by it, and restore
// asks again because a double-click on a row reaches it without passing a button.
bool ProjectRecoveryView::allowed() const
{
    return app_.recoveryCaptureAllowed(std::nullopt);
}

// The abandoned mode has two faces: the list of projects, and the older versions of one project
// while AppState names an earlier document. Row texts, header and buttons all depend on which one
// is showing.
bool ProjectRecoveryView::isEarlier() const
{
    return mode_ == ProjectRecoveryBrowser::abandoned && app_.recoveryEarlierDocument().has_value();
}

// Searches AppState's current entries rather than the shown copy, so an id that is no longer
// listed gives nothing. The result is a copy and stays valid when the entries change during the
// action it is passed to.
std::optional<ProjectRecoveryVersion> ProjectRecoveryView::selected() const
{
    if (!selection_)
        return std::nullopt;
    for (const ProjectRecoveryVersion& entry : app_.recoveryEntries())
        if (entry.id == *selection_)
            return entry;
    return std::nullopt;
}

// An id that is not listed stays set while the entries are unchanged: no row is marked, selected()
// finds nothing and the restore button is disabled.
void ProjectRecoveryView::setSelection(std::optional<Uuid> id)
{
    selection_ = std::move(id);
    refresh();
}

// Reads the labels back by the object names given in makeRow, so the names must stay the same in
// both places.
std::vector<std::pair<QString, QString>> ProjectRecoveryView::rowTexts() const
{
    std::vector<std::pair<QString, QString>> rows;
    for (int row = 0; row < list_->count(); ++row) {
        QWidget* widget = list_->itemWidget(list_->item(row));
        auto* title = widget ? widget->findChild<QLabel*>("recoveryRow.title") : nullptr;
        auto* kind = widget ? widget->findChild<QLabel*>("recoveryRow.kind") : nullptr;
        rows.emplace_back(title ? title->text() : QString(), kind ? kind->text() : QString());
    }
    return rows;
}

void ProjectRecoveryView::restore(const ProjectRecoveryVersion& version)
{
    if (!allowed() || restoring_)
        return;
    // Set before the call and cleared in its callback, so a second double-click meanwhile starts
    // nothing.
    restoring_ = true;
    // The sheet may be deleted before the callback runs; the guarded pointer turns null then, and
    // the callback leaves without touching it.
    const QPointer<ProjectRecoveryView> self(this);
    app_.restoreRecoveryVersion(version, true, [self](bool restored) {
        if (!self)
            return;
        self->restoring_ = false;
        // Opening the version closed the sheet already; any other outcome leaves it showing the message.
        if (restored && self->app_.recoveryBrowser() == self->mode_)
            self->app_.setRecoveryBrowser(std::nullopt);
    });
}

// Escape, the window's close button and the dismiss button all arrive here. The base method is
// deliberately not called: clearing the browser value makes the presenter hide and delete the
// sheet. During a restore the request is ignored.
void ProjectRecoveryView::reject()
{
    if (app_.isRestoringRecovery())
        return;
    if (app_.recoveryBrowser())
        app_.setRecoveryBrowser(std::nullopt);
}

void ProjectRecoveryView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The room for the path has changed, so it is shortened afresh from the full text.
    followPath();
}

void ProjectRecoveryView::refresh()
{
    // A direct call does the work of a waiting timer, which would only repeat it.
    pending_.stop();
    followHeader();
    const std::vector<ProjectRecoveryVersion>& entries = app_.recoveryEntries();
    // The first pass counts as a change even when the list is empty, so the rows and selection are
    // always set up once.
    const bool entriesChanged = !shownOnce_ || entries != shownEntries_;
    if (entriesChanged || isEarlier() != shownEarlier_) {
        // Kept when the new list still has it, otherwise the first row (or none).
        const bool keep = !entriesChanged || (shownOnce_ && selection_ &&
                          std::any_of(entries.begin(), entries.end(),
                                      [&](const ProjectRecoveryVersion& entry) { return entry.id == *selection_; }));
        // With B selected in [A, B], a new list [C, B] keeps B, [C] selects C, and an empty list
        // leaves no selection.
        if (!keep)
            selection_ = entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id);
        shownOnce_ = true;
        // Replaced only together with the rows, because clicks turn a row number into an index of
        // this copy.
        shownEntries_ = entries;
        // Projects are listed by title, versions by reason.
        shownEarlier_ = isEarlier();
        rebuildRows();
    }
    {
        // The list shows the selection without reporting it back.
        const QSignalBlocker blocker(list_);
        // Clearing first leaves no row marked when the selected id is not listed. Were signals not
        // blocked, selectionFromList would call refresh again from inside this one.
        list_->clearSelection();
        for (std::size_t row = 0; row < shownEntries_.size(); ++row)
            if (selection_ && shownEntries_[row].id == *selection_)
                list_->setCurrentRow(static_cast<int>(row));
    }

    const bool hasEntries = !entries.empty();
    const auto& error = app_.recoveryError();
    listBox_->setVisible(hasEntries);
    empty_->setVisible(!hasEntries);
    if (error)
        empty_->setText("Project History Unavailable");
    else
        empty_->setText(mode_ == ProjectRecoveryBrowser::history ? "No Previous Versions" : "No Recoverable Projects");
    messageBox_->setVisible(error.has_value());
    // Text already on show is left alone, so refreshes for other reasons cause no new layout of
    // the message.
    if (error && message_->messageLabel()->text() != QString::fromStdString(*error)) {
        message_->messageLabel()->setText(QString::fromStdString(*error));
        message_->updateGeometry();
    }

    const bool canAct = allowed();
    // Offered only among abandoned projects, after a version is recorded as failed and while
    // AppState has earlier ones to list.
    earlierRow_->setVisible(mode_ == ProjectRecoveryBrowser::abandoned && app_.recoveryFailedVersion() &&
                            !app_.recoveryEarlierVersions().empty());
    earlier_->setEnabled(canAct);

    // Read after the selection was repaired above, so the buttons match the row now marked.
    const std::optional<ProjectRecoveryVersion> current = selected();
    recoverProjects_->setVisible(isEarlier());
    recoverProjects_->setEnabled(canAct);
    discard_->setVisible(mode_ == ProjectRecoveryBrowser::abandoned && !isEarlier() && current.has_value());
    discard_->setEnabled(canAct);
    // Matches reject, which refuses to close the sheet during a restore.
    dismiss_->setEnabled(!app_.isRestoringRecovery());
    if (app_.isRestoringRecovery())
        main_->setText("Restoring\u2026");
    else if (mode_ == ProjectRecoveryBrowser::abandoned && !isEarlier())
        main_->setText("Recover");
    else
        main_->setText("Restore");
    main_->setEnabled(current.has_value() && canAct);
    followPath();
}

void ProjectRecoveryView::rebuildRows()
{
    // Keeps selectionFromList from running while the rows are half built. Rows are added in the
    // order of shownEntries_, which the row lookups rely on.
    const QSignalBlocker blocker(list_);
    list_->clear();
    const bool projects = mode_ == ProjectRecoveryBrowser::abandoned && !isEarlier();
    for (const ProjectRecoveryVersion& entry : shownEntries_) {
        const QString first = projects ? QString::fromStdString(entry.title) : reasonLabel(entry.reason);
        const QString second = projects ? QString(entry.isShow ? "Show" : "Cue") : QString();
        // Giving the list as parent also appends the item to it.
        auto* item = new QListWidgetItem(list_);
        item->setToolTip(entry.sourcePath ? QString::fromStdString(*entry.sourcePath) : QString("Unsaved Project"));
        QWidget* row = makeRow(first, second, dateText(entry.date));
        // An item does not take its height from the widget placed on it, so the widget's size is
        // copied over.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

void ProjectRecoveryView::followHeader()
{
    QString title;
    QString scope;
    if (mode_ == ProjectRecoveryBrowser::history) {
        title = "Restore Version";
        scope = QString::fromStdString(app_.show() ? app_.show()->name : app_.cueName());
    } else if (isEarlier()) {
        title = "Earlier Versions";
        scope = QString::fromStdString(app_.recoveryEarlierDocument()->title);
    } else {
        title = "Recover Projects";
    }
    const std::pair<QString, QString> wanted{title, scope};
    // Most refreshes leave title and scope as they were; returning here avoids building a new
    // header each time.
    if (shownHeader_ == wanted)
        return;
    shownHeader_ = wanted;
    setWindowTitle(title);
    // The header is made once per title and scope; the old one was never what the user clicked.
    auto* replacement = new SecondaryWindowHeader(title, scope.isEmpty() ? std::nullopt : std::optional(scope));
    if (header_) {
        delete layout_->replaceWidget(header_, replacement); // the old header's layout item
        // Out of the layout but not yet deleted, the old header would still be drawn over the
        // sheet, so it is hidden at once.
        header_->hide();
        header_->deleteLater();
    } else {
        layout_->insertWidget(0, replacement);
    }
    header_ = replacement;
}

void ProjectRecoveryView::followPath()
{
    const std::optional<ProjectRecoveryVersion> current = selected();
    pathBox_->setVisible(current.has_value());
    if (!current)
        return;
    const QString full = current->sourcePath ? QString::fromStdString(*current->sourcePath) : QString("Unsaved Project");
    path_->setToolTip(current->sourcePath ? full : QString("This project had not been saved."));
    // Before the first layout the label has no useful width. The floor is 620 - 48 = 572, the
    // sheet less the path's margins of 24 on either side.
    const int width = std::max(path_->width(), sheetWidth - 48);
    path_->setText(path_->fontMetrics().elidedText(full, Qt::ElideMiddle, width));
    // The label may hold only a shortened path, so the whole one is kept beside it.
    path_->setProperty("fullText", full);
}

void ProjectRecoveryView::selectionFromList()
{
    const auto items = list_->selectedItems();
    const int row = items.isEmpty() ? -1 : list_->row(items.front());
    // An empty selection changes nothing: selection_ keeps its entry and the next refresh marks
    // that row again.
    if (row < 0 || static_cast<std::size_t>(row) >= shownEntries_.size())
        return;
    selection_ = shownEntries_[static_cast<std::size_t>(row)].id;
    refresh();
}

// ---- Presentation in the main window ----

ProjectRecoveryPresenter::ProjectRecoveryPresenter(AppState& app, QWidget* host)
    : QObject(host), app_(app), host_(host)
{
    host_->installEventFilter(this);
    connect(&app_, &AppState::recoveryBrowserChanged, this, [this] { followBrowser(); });
    // The notice waits for every other message and dialog of the window.
    connect(&app_, &AppState::objectWillChange, this, [this] { scheduleNotice(); });
    // The signals report only later changes, so a mode or notice already set is picked up here.
    followBrowser();
    scheduleNotice();
}

ProjectRecoveryPresenter::~ProjectRecoveryPresenter()
{
    // The sheet's parent is the window, not this object, so it would otherwise outlive the
    // presenter.
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
    }
}

bool ProjectRecoveryPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_ && event->type() == QEvent::Show && !firstShown_) {
        firstShown_ = true;
        // Looked up at the first show rather than in the constructor, when the host may not have
        // been placed in its window yet.
        if (QWidget* window = host_->window(); window && window != host_) {
            window_ = window;
            window->installEventFilter(this);
        }
        // Once the window has settled on the screen.
        MainQueue::deliverAfter(0.5, QPointer<ProjectRecoveryPresenter>(this),
                                [](ProjectRecoveryPresenter& presenter) { presenter.app_.presentRecoveryIfNeeded(); });
    } else if (window_ && watched == window_.data() && event->type() == QEvent::WindowActivate) {
        scheduleOffer();
    }
    // Events are only observed: the base filter returns false, so each goes on to its target.
    return QObject::eventFilter(watched, event);
}

// Puts the offer on the main queue, so no sheet is opened while the window is still handling its
// activation.
void ProjectRecoveryPresenter::scheduleOffer()
{
    MainQueue::deliver(QPointer<ProjectRecoveryPresenter>(this),
                       [](ProjectRecoveryPresenter& presenter) { presenter.app_.presentRecoveryIfNeeded(); });
}

void ProjectRecoveryPresenter::followBrowser()
{
    const std::optional<ProjectRecoveryBrowser>& mode = app_.recoveryBrowser();
    if (sheet_ && (!mode || *mode != sheet_->mode())) {
        ProjectRecoveryView* closing = sheet_;
        // Emptied before the check below, so a switch from one mode to the other closes the old
        // sheet and opens the new one in the same call.
        sheet_ = nullptr;
        closing->hide();
        // This can run inside the sheet's own reject, through the browser signal; deleting at once
        // would destroy an object whose method has yet to return.
        closing->deleteLater();
    }
    if (mode && !sheet_) {
        sheet_ = new ProjectRecoveryView(app_, *mode, host_->window());
        // Shows the sheet modal to its window and returns at once, without an event loop of its
        // own.
        sheet_->open();
    }
}

// Runs on every published change. One flag covers the wait for the queued check and the other the
// open alert, so checks do not pile up and a second alert cannot open over the first.
void ProjectRecoveryPresenter::scheduleNotice()
{
    // Announced before the value is stored: what changed is read on the next turn.
    if (noticeScheduled_ || noticeShowing_)
        return;
    noticeScheduled_ = true;
    // Not inside the property's change signal: the alert runs its own event loop.
    MainQueue::deliver(QPointer<ProjectRecoveryPresenter>(this), [](ProjectRecoveryPresenter& presenter) {
        // Cleared before the check, so that a change published afterwards can queue another.
        presenter.noticeScheduled_ = false;
        presenter.showNotice();
    });
}

void ProjectRecoveryPresenter::showNotice()
{
    const auto& notice = app_.recoveryNotice();
    // Nothing is lost by leaving here: the notice stays in AppState, and the next published change
    // checks it again.
    if (!notice || noticeShowing_ || !app_.canPresentRecoveryNotice() || app_.saveError() || app_.loadError() ||
        app_.exportError())
        return;
    UserInteraction::Alert alert;
    alert.title = "Recovery Unavailable";
    alert.message = *notice;
    alert.buttons = {"Save Project\u2026", "Not Now"};
    noticeShowing_ = true;
    // The alert's event loop may delete the presenter; no member may be used after it until this
    // pointer has been tested.
    const QPointer<ProjectRecoveryPresenter> self(this);
    const int answer = UserInteraction::current().runAlert(alert);
    if (!self)
        return;
    noticeShowing_ = false;
    // Cleared for either answer and before saving, so the same notice is not shown a second time.
    app_.setRecoveryNotice(std::nullopt);
    // The answer is a position in the button list, so 0 is "Save Project…"; reordering the buttons
    // means changing this test.
    if (answer == 0)
        app_.saveProject();
}
