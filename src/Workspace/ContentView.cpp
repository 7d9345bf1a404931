#include "Workspace/ContentView.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/DividerLine.h"
#include "Controls/DS.h"
#include "CueModel/MIDIUpdateView.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Project/ProjectFileNames.h"
#include "Recovery/ProjectRecoveryView.h"
#include "Settings/AppSettingsView.h"
#include "ShowEditor/CueOverlapReview.h"
#include "ShowEditor/FilmOverview.h"
#include "ShowEditor/ShowPositionControl.h"
#include "ShowEditor/ShowToolbar.h"
#include "State/AppState.h"
#include "Timeline/TimelineView.h"
#include "VisualEvents/EventImportView.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WelcomeWorkspace.h"
#include "Workspace/WorkspaceLayout.h"
#include "Workspace/WorkspaceEditorSelector.h"
#include "Workspace/WorkspaceNavigator.h"
#include "Workspace/WorkspacePanelEdge.h"
#include "Workspace/WorkspaceSidebarDivider.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Workspace/WorkspaceKeyMonitor.h"
#include "Workspace/WorkspacePresentation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double largestEditorHeight = 368;
constexpr const char* openKeyboardShortcutsNotification = "com.qorvane.Velmora.openKeyboardShortcuts";

// The centre column: the picture takes what the editor band (at most 368) and a rule leave.
class CentreColumn : public QWidget {
public:
    CentreColumn(QWidget* picture, QWidget* editor, QWidget* parent)
        : QWidget(parent), picture_(picture), rule_(dividerLine(DS::borderSubtle, this)), editor_(editor)
    {
        picture_->setParent(this);
        editor_->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const double height = this->height();
        const int editor = static_cast<int>(ContentView::editorHeight(height));
        const int picture = static_cast<int>(ContentView::previewHeight(height));
        picture_->setGeometry(0, 0, width(), picture);
        rule_->setGeometry(0, picture, width(), 1);
        editor_->setGeometry(0, picture + 1, width(), editor);
    }

private:
    QWidget* picture_;
    QWidget* rule_;
    QWidget* editor_;
};

} // namespace

ContentView::ContentView(AppState& state, std::function<void()> onOpenKeyboardShortcuts, QWidget* parent)
    : QWidget(parent), state_(state), onOpenKeyboardShortcuts_(std::move(onOpenKeyboardShortcuts))
{
    setObjectName("workspace.content");
    // Holds the keyboard when no control does, so the window's keys reach the key handling.
    setFocusPolicy(Qt::ClickFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    root_ = new QStackedWidget(this);
    outer->addWidget(root_);

    welcome_ = new WelcomeWorkspace(state, root_);
    root_->addWidget(welcome_);

    shell_ = new QWidget(root_);
    shell_->setObjectName("workspace.shell");
    auto* shell = new QVBoxLayout(shell_);
    shell->setContentsMargins(0, 0, 0, 0);
    shell->setSpacing(0);
    // The show toolbar across the top.
    toolbar_ = new ShowToolbar(state, shell_);
    toolbar_->setFixedHeight(44);
    // In its centre, with a show open, the switch between the cue and show editors.
    toolbar_->setEditorSelector(new WorkspaceEditorSelector(state, toolbar_));
    shell->addWidget(toolbar_);
    shell->addWidget(dividerLine(DS::divider, shell_));
    controlBar_ = new WorkspaceControlBar(state, shell_);
    // The show position readout in the control bar's show layout, following the film time.
    auto* showPosition = new ShowPositionControl(state, true, controlBar_->showPositionSlot());
    controlBar_->showPositionSlot()->layout()->addWidget(showPosition);
    showPosition->followFilmTime();
    shell->addWidget(controlBar_);
    shell->addWidget(dividerLine(DS::divider, shell_));
    // Below the control bar, the floating overlay's warning while it needs the user and its editor is closed.
    shell->addWidget(new FloatingOverlayRecoveryBar(state.floatingOverlay(), shell_));
    presentation_ = new WorkspacePresentation(state, this);
    presentation_->textFieldActive = [this] { return WorkspaceKeyMonitor::isAnyTextFieldActive(window()); };
    picture_ = new PictureWorkspace(state, *presentation_, shell_);
    editorHost_ = new QWidget(shell_);
    editorHost_->setObjectName("workspace.editor");
    auto* editorLayout = new QVBoxLayout(editorHost_);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorPages_ = new QStackedWidget(editorHost_);
    editorLayout->addWidget(editorPages_);
    timeline_ = new TimelineView(state, editorPages_);
    timeline_->setObjectName("workspace.timeline");
    editorPages_->addWidget(timeline_);
    showEditorHost_ = new QWidget(editorPages_);
    showEditorHost_->setObjectName("workspace.showEditor");
    auto* showEditorLayout = new QVBoxLayout(showEditorHost_);
    showEditorLayout->setContentsMargins(0, 0, 0, 0);
    filmOverview_ = new FilmOverview(state, showEditorHost_);
    showEditorLayout->addWidget(filmOverview_);
    editorPages_->addWidget(showEditorHost_);
    auto* column = new CentreColumn(picture_, editorHost_, shell_);
    column->setObjectName("workspace.centre");
    // The centre column and, at the trailing edge, the inspector panel.
    auto* band = new QHBoxLayout;
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    // At the leading edge, the navigator.
    navigator_ = new WorkspaceNavigator(state, *presentation_, shell_);
    band->addWidget(navigator_);
    // The leading edge carries the navigator's width handle while the navigator is shown.
    leadingEdge_ = new WorkspacePanelEdge(WorkspacePanelSide::leading, "Cue List and Appearance", "workspace.cues", shell_);
    leadingEdge_->toggle()->toggle = [this] { presentation_->togglePanel(WorkspacePanelSide::leading); };
    band->addWidget(leadingEdge_);
    sidebarDivider_ = new WorkspaceSidebarDivider(leadingEdge_);
    sidebarDivider_->changed = [this](double width) {
        presentation_->setNavigatorWidth(width);
        followNavigatorLayout();
    };
    leadingEdge_->setDivider(sidebarDivider_);
    band->addWidget(column, 1);
    trailingEdge_ = new WorkspacePanelEdge(WorkspacePanelSide::trailing, "Inspector", "workspace.inspector", shell_);
    trailingEdge_->toggle()->toggle = [this] { presentation_->togglePanel(WorkspacePanelSide::trailing); };
    band->addWidget(trailingEdge_);
    inspector_ = new InspectorPanel(state, *presentation_, shell_);
    // An export paused for a review shows its bar at the top of the inspector.
    exportFlow_ = new ExportSheetFlow(state, this);
    exportFlow_->contextHeld = [presentation = presentation_](bool held) { presentation->exportContextHeld = held; };
    auto* trailing = new QVBoxLayout;
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(0);
    exportReviewBar_ = new ExportReviewBar(*exportFlow_, shell_);
    trailing->addWidget(exportReviewBar_);
    trailing->addWidget(inspector_, 1);
    band->addLayout(trailing);
    shell->addLayout(band, 1);
    connect(presentation_, &WorkspacePresentation::changed, this, [this] { followInspectorVisibility(); });
    followInspectorVisibility();
    root_->addWidget(shell_);

    shortcutsObservation_ = NotificationCenter::defaultCenter().observe(
        openKeyboardShortcutsNotification, [this](const Notification&) {
            if (onOpenKeyboardShortcuts_)
                onOpenKeyboardShortcuts_();
        });
    connect(&state_, &AppState::midiFileURLChanged, this, [this] { followDocument(); });
    connect(&state_, &AppState::midiParserChanged, this, [this] { followEditor(); });
    connect(&state_, &AppState::isShowPlaybackChanged, this, [this] { followEditor(); });
    connect(&state_, &AppState::showChanged, this, [this] { followDocument(); });
    connect(&state_, &AppState::hasUnsavedChangesChanged, this, [this] { followDocument(); });
    // Panels may be toggled with a document open and no export running.
    connect(&state_, &AppState::isExportingChanged, this, [this] { followNavigatorLayout(); });
    connect(presentation_, &WorkspacePresentation::exportSheetRequested, exportFlow_, &ExportSheetFlow::openExportSheet);
    connect(presentation_, &WorkspacePresentation::documentReplaced, exportFlow_, &ExportSheetFlow::dropReviews);
    exportProgress_ = new ExportProgressOverlay(state_, this);
    followDocument();
    followEditor();
    // The review of a MIDI update and the cue-event import are sheets that follow the state.
    new MIDIUpdatePresenter(state_, this);
    new EventImportPresenter(state_, this);
    new CueOverlapReviewPresenter(state_, this);
    // The recovery sheet, the recovery notice and the start-up offer of unfinished work.
    new ProjectRecoveryPresenter(state_, this);
    // The App Settings sheet is up while the state asks for it.
    new AppSettingsPresenter(state_, this);
}

ContentView::~ContentView() = default;

QString ContentView::windowTitle(const AppState& state)
{
    QString title = documentName(state);
    if (state.hasUnsavedChanges())
        title += QString::fromUtf8(" \u2014 Edited");
    return title;
}

QString ContentView::documentName(const AppState& state)
{
    QString title;
    if (state.show())
        title = QString::fromStdString(state.show()->name);
    else if (!state.midiFileURL())
        title = "Velmora";
    else
        title = QString::fromStdString(
            std::filesystem::path(ProjectFileNames::shownMIDIFileName(*state.midiFileURL(), state.cueName())).stem().string());
    return title;
}

double ContentView::editorHeight(double height)
{
    if (!std::isfinite(height) || height < 1)
        return 0;
    return std::min(height - 1, largestEditorHeight);
}

double ContentView::previewHeight(double height)
{
    if (!std::isfinite(height) || height < 1)
        return 0;
    return std::max(height - 1 - editorHeight(height), 0.0);
}

bool ContentView::showsWorkspace() const
{
    return root_->currentWidget() == shell_;
}

void ContentView::followDocument()
{
    const bool open = state_.midiFileURL() || state_.show();
    KeyboardHandOver::showPage(root_, open ? shell_ : static_cast<QWidget*>(welcome_));
    followNavigatorLayout();
    setMinimumSize(open ? QSize(1100, 704) : QSize(752, 520));
    if (QWidget* window = this->window(); window && window != this)
        window->setWindowTitle(windowTitle(state_));
    focusOpenedDocument();
    // After this turn's window changes have settled.
    MainQueue::deliver(QPointer<ContentView>(this), [](ContentView& view) { view.reconcileInspectorPresentation(); });
}

void ContentView::focusOpenedDocument()
{
    const auto document = std::make_pair(state_.midiFileURL(), state_.show().has_value());
    if (shownDocument_ == document)
        return;
    const bool first = !shownDocument_;
    shownDocument_ = document;
    if (first)
        return;
    // Another document: the keyboard goes to the workspace, where the window's keys are handled,
    // rather than to whichever button follows a page that went away. A field being typed in or a
    // list being walked keeps it.
    QWidget* focus = window()->focusWidget();
    if (focus && focus->isVisible() &&
        (WorkspaceKeyMonitor::isTextFieldOrDescendant(focus) || WorkspaceKeyMonitor::isListFocusOwner(focus)))
        return;
    setFocus(Qt::OtherFocusReason);
}

void ContentView::followEditor()
{
    // The cue timeline while a cue's MIDI file is analysed and the show does not play; the film
    // overview of the show editor takes the band otherwise.
    const auto& parser = state_.midiParser();
    const bool cueTimeline = parser && !state_.isShowPlayback();
    KeyboardHandOver::showPage(editorPages_, cueTimeline ? static_cast<QWidget*>(timeline_) : showEditorHost_);
    timeline_->setVisible(cueTimeline);
    if (cueTimeline)
        timeline_->setTotalDuration(parser->trueDurationInSeconds());
}

void ContentView::followNavigatorLayout()
{
    const bool shown = presentation_->navigatorVisible();
    navigator_->setVisible(shown);
    leadingEdge_->setDivider(shown ? sidebarDivider_ : nullptr);
    sidebarDivider_->setVisible(shown);
    sidebarDivider_->setPreferredWidth(presentation_->navigatorWidth());
    sidebarDivider_->setAvailable(navigatorAvailableWidth());
    sidebarDivider_->setEnabled(!state_.isExporting());
    navigator_->setFixedWidth(
        static_cast<int>(WorkspaceLayout::navigatorWidth(presentation_->navigatorWidth(), navigatorAvailableWidth())));
    const bool toggling = presentation_->canTogglePanels();
    leadingEdge_->toggle()->setPanelVisible(shown);
    leadingEdge_->toggle()->setEnabled(toggling);
    trailingEdge_->toggle()->setPanelVisible(presentation_->inspectorVisible());
    trailingEdge_->toggle()->setEnabled(toggling);
}

double ContentView::navigatorAvailableWidth() const
{
    const double inspector = presentation_->inspectorVisible() ? inspector_->minimumWidth() : 0;
    return width() - inspector - 2.0 * WorkspacePanelEdge::stripWidth;
}

WorkspacePanelActions ContentView::panelActions()
{
    WorkspacePanelActions actions;
    actions.navigatorVisible = presentation_->navigatorVisible();
    actions.inspectorVisible = presentation_->inspectorVisible();
    actions.enabled = presentation_->canTogglePanels();
    QPointer<ContentView> self(this);
    actions.toggleNavigator = [self] {
        if (self)
            self->presentation_->togglePanel(WorkspacePanelSide::leading);
    };
    actions.toggleInspector = [self] {
        if (self)
            self->presentation_->togglePanel(WorkspacePanelSide::trailing);
    };
    return actions;
}

std::optional<WorkspacePanelActions> ContentView::focusedPanelActions()
{
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return std::nullopt;
    auto* content = qobject_cast<ContentView*>(window) ? static_cast<ContentView*>(window) : window->findChild<ContentView*>();
    if (!content || !content->showsWorkspace())
        return std::nullopt;
    return content->panelActions();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followNavigatorLayout();
}

void ContentView::followInspectorVisibility()
{
    followNavigatorLayout();
    const bool shown = presentation_->inspectorVisible();
    inspector_->setVisible(shown);
    if (exportReviewBar_)
        exportReviewBar_->setMaximumWidth(shown ? QWIDGETSIZE_MAX : 0);
}

void ContentView::reconcileInspectorPresentation()
{
    QWidget* window = this->window();
    if (!window || window == this)
        return;
    const bool open = state_.midiFileURL() || state_.show();
    window->setMinimumSize(open ? 1100 : 752, 652);
}

void ContentView::showEvent(QShowEvent* event)
{
    if (!keyMonitor_ && window() != this)
        keyMonitor_ = new WorkspaceKeyMonitor(state_, window());
    followDocument();
    QWidget::showEvent(event);
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
}
