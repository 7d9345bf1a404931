#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class AppState;
class MainWindowDocumentActions;
class QMainWindow;
class QWidget;

// The application: owns the one AppState for the life of the process and declares its two windows,
// the main window ("main") and the keyboard-shortcut reference ("shortcuts").
class VelmoraApp : public QObject {
    Q_OBJECT

public:
    VelmoraApp();
    ~VelmoraApp() override;

    AppState& state() { return *state_; }
    QMainWindow* mainWindow() const { return mainWindow_.get(); }
    // The main window's File menu commands, drops and document alerts.
    MainWindowDocumentActions* documentActions() const { return documentActions_; }

    // Shows the main window and brings the app to the front a second later, once the desktop settles.
    void launch();
    // Opens (or raises) the "Keyboard Shortcuts" window.
    QWidget* showKeyboardShortcuts();

    bool isAboutShown() const { return aboutShown_; }
    bool areKeyboardShortcutsShown() const { return keyboardShortcutsShown_; }

private:
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QMainWindow> mainWindow_;
    QPointer<QWidget> shortcutsWindow_;
    MainWindowDocumentActions* documentActions_ = nullptr; // owned by the main window
    bool aboutShown_ = false;
    bool keyboardShortcutsShown_ = false;
};
