#pragma once

#include "Workspace/WorkspacePresentation.h"

#include <QToolButton>
#include <QWidget>

#include <functional>

// The two side panels.
using WorkspacePanelSide = WorkspacePresentation::PanelSide;

// What the key main window offers the menu bar about its panels.
struct WorkspacePanelActions {
    bool navigatorVisible = true;
    bool inspectorVisible = true;
    bool enabled = false;
    std::function<void()> toggleNavigator;
    std::function<void()> toggleInspector;
};

// The show/hide button of a side panel: a chevron only, labelled "Hide <title>" or "Show <title>"
// for tooltips and accessibility. A click never leaves the keyboard on it.
class WorkspacePanelToggle final : public QToolButton {
    Q_OBJECT

public:
    WorkspacePanelToggle(WorkspacePanelSide side, QString title, const QString& identifier, QWidget* parent = nullptr);

    std::function<void()> toggle;

    void setPanelVisible(bool visible);
    bool panelVisible() const { return visible_; }
    // "Hide Inspector", "Show Cue List and Appearance"...
    QString label() const;
    // The chevron it shows: "chevron.left" or "chevron.right".
    QString symbolName() const;
    QSize sizeHint() const override { return {24, 28}; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void activatePanel();
    void follow();

    WorkspacePanelSide side_;
    QString title_;
    bool visible_ = true;
};

// The 24-point strip at a panel's inner edge: the panel's toggle at the top and below it a 1-point
// rule, over which a divider view (the navigator's width handle) may sit. The strip stays while
// its panel is hidden, so the toggle remains reachable.
class WorkspacePanelEdge final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripWidth = 24;

    WorkspacePanelEdge(WorkspacePanelSide side, const QString& title, const QString& identifier, QWidget* parent = nullptr);

    WorkspacePanelToggle* toggle() const { return toggle_; }
    // Places `divider` (or nothing) over the rule, centred, as tall as the rule.
    void setDivider(QWidget* divider);
    QWidget* divider() const { return divider_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDivider();

    WorkspacePanelToggle* toggle_;
    QWidget* divider_ = nullptr;
};
