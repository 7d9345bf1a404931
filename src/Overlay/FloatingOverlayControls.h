#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class FloatingOverlayController;
class InspectorMenu;
class InspectorNumberField;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QVBoxLayout;
class WorkbenchButton;
class WorkbenchInlineButton;

// The placement editor: show and lock switches, the display, position and width of the overlay,
// Center and Fit to Display, the first field error and the controller's notice. It acts only
// through the controller and rebuilds its fields whenever the controller discards their entries.
class FloatingOverlayControls : public QWidget {
    Q_OBJECT
public:
    FloatingOverlayControls(FloatingOverlayController& controller, AppState& app, QWidget* parent = nullptr);

    QCheckBox* showSwitch() const { return show_; }
    QCheckBox* lockSwitch() const { return lock_; }
    QWidget* fieldGroup() const { return fields_; }
    InspectorMenu* displayMenu() const { return displayMenu_; }
    InspectorNumberField* xField() const { return x_; }
    InspectorNumberField* yField() const { return y_; }
    InspectorNumberField* widthField() const { return width_; }
    WorkbenchInlineButton* centerButton() const { return center_; }
    WorkbenchInlineButton* fitButton() const { return fit_; }
    QLabel* errorLine() const { return error_; }
    QLabel* noticeLine() const { return notice_; }
    WorkbenchButton* closeButton() const { return close_; }

    // The first field error in the order X, Y, Width as "<key>: <message>"; none without errors.
    static std::optional<QString> errorText(const FloatingOverlayController& controller);

private:
    void buildFields();
    void refresh();
    QString rangeKey() const;

    QPointer<FloatingOverlayController> controller_;
    QPointer<AppState> app_;
    bool rebuildPending_ = false;
    QString fieldsRange_;
    QVBoxLayout* column_;
    QCheckBox* show_;
    QCheckBox* lock_;
    QWidget* fields_ = nullptr;
    InspectorMenu* displayMenu_ = nullptr;
    InspectorNumberField* x_ = nullptr;
    InspectorNumberField* y_ = nullptr;
    InspectorNumberField* width_ = nullptr;
    WorkbenchInlineButton* center_ = nullptr;
    WorkbenchInlineButton* fit_ = nullptr;
    QLabel* error_;
    QLabel* notice_;
    WorkbenchButton* close_;
    QString fieldsGeneration_;
};

// The two menu commands: Show/Hide Floating Overlay and Edit Overlay Placement…, kept up to date.
// Their ids are `idPrefix` + ".toggleFloatingOverlay" and ".editOverlayPlacement"; the Window
// menu's pair owns the keys, copies elsewhere show them.
class FloatingOverlayActions : public QObject {
    Q_OBJECT
public:
    static constexpr const char* windowMenu = "window";
    FloatingOverlayActions(FloatingOverlayController& controller, QMenu& menu, const QString& idPrefix = windowMenu);

    QAction* toggleAction() const { return toggle_; }
    QAction* editAction() const { return edit_; }
    void refresh();

private:
    QPointer<FloatingOverlayController> controller_;
    QAction* toggle_;
    QAction* edit_;
};

// The warning line the main window shows while the overlay needs attention and its editor is closed.
class FloatingOverlayRecoveryBar : public QWidget {
    Q_OBJECT
public:
    explicit FloatingOverlayRecoveryBar(FloatingOverlayController& controller, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    WorkbenchInlineButton* chooseButton() const { return choose_; }
    WorkbenchInlineButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<FloatingOverlayController> controller_;
    QLabel* message_;
    WorkbenchInlineButton* choose_;
    WorkbenchInlineButton* dismiss_;
};
