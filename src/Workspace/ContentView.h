#pragma once

#include "Platform/Cancellable.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

class AppState;
class FilmOverview;
class ShowToolbar;
class ExportProgressOverlay;
class ExportReviewBar;
class ExportSheetFlow;
class InspectorPanel;
class PictureWorkspace;
class QStackedWidget;
class TimelineView;
class WelcomeWorkspace;
class WorkspaceNavigator;
class WorkspacePanelEdge;
struct WorkspacePanelActions;
class WorkspaceSidebarDivider;
class WorkspacePresentation;
class WorkspaceControlBar;
class WorkspaceKeyMonitor;

// The whole content of the main window: the start page while nothing is open, otherwise the
// workspace of control bar, picture and editor. It keeps the window's title (document or show
// name, " — Edited" while changed) and minimum size, and installs the window's key handling.
class ContentView : public QWidget {
    Q_OBJECT

public:
    ContentView(AppState& state, std::function<void()> onOpenKeyboardShortcuts, QWidget* parent = nullptr);
    ~ContentView() override;

    // "Velmora", the show's name, or the MIDI file's name without its extension, as the user named it.
    static QString documentName(const AppState& state);
    // The document's name, then " — Edited" while it has unsaved changes.
    static QString windowTitle(const AppState& state);
    // The editor band of a centre column `height` high (at most 368), and the picture above it.
    static double editorHeight(double height);
    static double previewHeight(double height);

    bool showsWorkspace() const;
    WorkspaceControlBar* controlBar() const { return controlBar_; }
    PictureWorkspace* picture() const { return picture_; }
    // Where the cue timeline or the film overview goes, below the picture.
    QWidget* editorHost() const { return editorHost_; }
    WorkspaceKeyMonitor* keyMonitor() const { return keyMonitor_; }
    TimelineView* timeline() const { return timeline_; }
    // The show editor's timeline area, in the editor band while the cue timeline is not shown.
    FilmOverview* filmOverview() const { return filmOverview_; }
    // The strip across the top of the workspace.
    ShowToolbar* showToolbar() const { return toolbar_; }
    WorkspacePresentation& presentation() const { return *presentation_; }
    // The start screen shown while no cue or show is open.
    WelcomeWorkspace* welcome() const { return welcome_; }
    // The sidebar at the leading edge, as wide as the layout allows the remembered width.
    WorkspaceNavigator* navigator() const { return navigator_; }
    // The strip beside it that changes its width.
    WorkspaceSidebarDivider* sidebarDivider() const { return sidebarDivider_; }
    // The trailing inspector panel, shown while the presentation says so.
    InspectorPanel* inspector() const { return inspector_; }
    // The strips beside the navigator and before the inspector, with their show/hide toggles.
    WorkspacePanelEdge* leadingEdge() const { return leadingEdge_; }
    WorkspacePanelEdge* trailingEdge() const { return trailingEdge_; }
    // Where the show editor's film overview goes; it takes the editor band from the cue timeline
    // while the show editor is chosen or no MIDI file is analysed.
    QWidget* showEditorHost() const { return showEditorHost_; }
    // The width the navigator may take: the window's, less the inspector and the two panel edges.
    double navigatorAvailableWidth() const;

    // The panel state of this window, for the menu bar.
    WorkspacePanelActions panelActions();
    // The panel state of the active main window; nothing while another window is active.
    static std::optional<WorkspacePanelActions> focusedPanelActions();
    // The export sheet, the reviews that pause an export, and the bar and overlay they show.
    ExportSheetFlow& exportFlow() const { return *exportFlow_; }
    ExportReviewBar* exportReviewBar() const { return exportReviewBar_; }
    ExportProgressOverlay* exportProgressOverlay() const { return exportProgress_; }

    // Sets the window's minimum size from what is open: 1100 x 652 with a document, else 752 x 652.
    void reconcileInspectorPresentation();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followDocument();
    void focusOpenedDocument();
    void followEditor();
    void followInspectorVisibility();
    void followNavigatorLayout();

    AppState& state_;
    std::function<void()> onOpenKeyboardShortcuts_;
    QStackedWidget* root_ = nullptr;
    WelcomeWorkspace* welcome_ = nullptr;
    QWidget* shell_ = nullptr;
    WorkspaceControlBar* controlBar_ = nullptr;
    PictureWorkspace* picture_ = nullptr;
    QWidget* editorHost_ = nullptr;
    TimelineView* timeline_ = nullptr;
    FilmOverview* filmOverview_ = nullptr;
    ShowToolbar* toolbar_ = nullptr;
    InspectorPanel* inspector_ = nullptr;
    WorkspaceNavigator* navigator_ = nullptr;
    WorkspaceSidebarDivider* sidebarDivider_ = nullptr;
    WorkspacePanelEdge* leadingEdge_ = nullptr;
    WorkspacePanelEdge* trailingEdge_ = nullptr;
    QStackedWidget* editorPages_ = nullptr;
    QWidget* showEditorHost_ = nullptr;
    WorkspacePresentation* presentation_ = nullptr; // owned by this view
    WorkspaceKeyMonitor* keyMonitor_ = nullptr; // owned by the window
    ExportSheetFlow* exportFlow_ = nullptr;     // owned by this view
    ExportReviewBar* exportReviewBar_ = nullptr;
    ExportProgressOverlay* exportProgress_ = nullptr;
    Cancellable shortcutsObservation_;
    // The document last shown (its MIDI file, whether a show is open), so another one is noticed.
    std::optional<std::pair<std::optional<std::filesystem::path>, bool>> shownDocument_;
};
