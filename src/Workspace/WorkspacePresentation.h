#pragma once

// moc needs none of the value types.
#ifndef Q_MOC_RUN
#include "Overlay/AppearanceElement.h"
#include "Platform/Uuid.h"
#endif
#include "Platform/Cancellable.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class AppState;

// What the main window presents around the document: which side panels are shown (remembered
// between launches), which inspector and navigator pages are up, the overlay element being styled
// and where the inspector should scroll. It keeps the inspector and navigator in step with what
// the user does elsewhere: a timeline selection brings up its document page, a click-event edit
// request the click-event inspector, a review request its setting, an undone appearance change
// its element, another act or document a fresh navigator. Main thread only.
class WorkspacePresentation : public QObject {
    Q_OBJECT

public:
    enum class PanelSide { leading, trailing }; // navigator, inspector

    explicit WorkspacePresentation(AppState& state, QObject* parent = nullptr);
    ~WorkspacePresentation() override;

    // Remembered under "workspaceNavigatorVisible", "workspaceInspectorVisible",
    // "workspaceNavigatorWidth" (default 220) and "inspectorSectionExpandedTimeline".
    bool navigatorVisible() const;
    void setNavigatorVisible(bool visible);
    bool inspectorVisible() const;
    void setInspectorVisible(bool visible);
    double navigatorWidth() const;
    void setNavigatorWidth(double width);
    bool inspectorSectionExpandedTimeline() const;
    void setInspectorSectionExpandedTimeline(bool expanded);

    // 0: the document page (cue or show), 1: the appearance pages.
    int inspectorTab() const { return inspectorTab_; }
    void setInspectorTab(int tab);
    // 0: the cue list, 1: the appearance list.
    int navigatorTab() const { return navigatorTab_; }
    void setNavigatorTab(int tab);
    bool inspectingClick() const { return inspectingClick_; }
    void setInspectingClick(bool inspecting);
    const std::optional<std::string>& inspectorScrollTarget() const { return inspectorScrollTarget_; }
    void setInspectorScrollTarget(std::optional<std::string> target);
    AppearanceElement appearanceElement() const { return appearanceElement_; }
    void setAppearanceElement(AppearanceElement element);
    // An export sheet holds an editing snapshot; selection changes then leave the inspector alone.
    bool exportContextHeld = false;

    // A document or show is open and no export runs.
    bool canTogglePanels() const;
    void togglePanel(PanelSide side);
    // The appearance pages and list; false when an editor refused to commit (after the beep).
    bool showAppearance(bool preservingFocus);
    bool showDocumentInspector(bool reveal, bool preservingFocus);
    void followEventSelection();
    void followClickSelection();

    // True while a text field of the window has the keyboard; the window sets it.
    std::function<bool()> textFieldActive;

    Q_SIGNAL void changed();
    // Another document replaced the open one (also the same show opened again, or a recovered
    // version restored): exports paused for a review are dropped. Sent before the navigator reset.
    Q_SIGNAL void documentReplaced();
    // The navigator's search, scroll position and revealed cue start over (another act or document).
    Q_SIGNAL void navigatorResetRequested();
    // A new export request: the export sheet opens.
    Q_SIGNAL void exportSheetRequested();

private:
    void releaseKeyboard(bool preservingFocus);
    void stateChanged();

    AppState& state_;
    int inspectorTab_ = 0;
    int navigatorTab_ = 0;
    bool inspectingClick_ = false;
    std::optional<std::string> inspectorScrollTarget_;
    AppearanceElement appearanceElement_ = AppearanceElement::counter;
    // The watched values as last seen, so each handler runs once per change.
    bool showOpen_ = false;
    std::optional<Uuid> selectedCueID_;
    std::optional<Uuid> activeActID_;
    Uuid documentGeneration_;
    Cancellable historyAppearance_;
};
