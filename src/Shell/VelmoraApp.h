#pragma once

#include "Platform/Cancellable.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AboutView;
class AppDelegate;
class AppState;
class ContentView;
class InstanceChannel;
class MainWindowDocumentActions;
class MenuCommands;
class QMainWindow;
class QWidget;
class WindowFrameRestorer;

// The application: owns the one AppState for the life of the process and declares its two windows,
// the main window ("main") and the keyboard-shortcut reference ("shortcuts"). Closing the main
// window quits the app, after the delegate's guard for unsaved changes.
class VelmoraApp : public QObject {
    Q_OBJECT

public:
    // The app's own state uses the user's environment; tests make one without it (no defaults, no sound device).
    explicit VelmoraApp(bool loadUserEnvironment = true);
    ~VelmoraApp() override;

    AppState& state() { return *state_; }
    AppDelegate& delegate() { return *delegate_; }
    QMainWindow* mainWindow() const { return mainWindow_.get(); }
    ContentView* contentView() const { return contentView_; }
    MenuCommands* menus() const { return menus_; }
    // The main window's drops and document alerts.
    MainWindowDocumentActions* documentActions() const { return documentActions_; }

    // Shows the main window, hands the state to the delegate on the next turn of the main loop
    // and brings the app to the front a second later, once the desktop settles.
    void launch();
    // Opens (or raises) the "Keyboard Shortcuts" window.
    QWidget* showKeyboardShortcuts();
    // Presents the About sheet over the main window (or raises the one shown).
    AboutView* showAbout();

    // Becomes the running instance: files and command URLs of later launches reach the delegate.
    bool listenForLaunches(InstanceChannel& channel);

    // Ends the app for the system (a logout, a terminal's Ctrl+C or hang-up): nothing is asked, the main loop
    // ends and the temporaries go with their owners as at Quit, while the recovery history stays as it is, so
    // work that was not saved is offered at the next launch.
    void endForSystem();

    bool isAboutShown() const { return aboutShown_; }
    bool areKeyboardShortcutsShown() const { return keyboardShortcutsShown_; }
    bool hasQuit() const { return quit_; }

    // The user chose to quit and nothing holds the app any more.
    Q_SIGNAL void quitApproved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The close of the main window: true when it may close (and the app quit).
    bool approveQuit();

    std::unique_ptr<AppState> state_;
    AppDelegate* delegate_ = nullptr; // owned by this object
    std::unique_ptr<QMainWindow> mainWindow_;
    ContentView* contentView_ = nullptr;                // owned by the main window
    MainWindowDocumentActions* documentActions_ = nullptr; // owned by the main window
    MenuCommands* menus_ = nullptr;                     // owned by the main window
    WindowFrameRestorer* frameRestorer_ = nullptr;      // owned by the main window
    QPointer<QWidget> shortcutsWindow_;
    QPointer<AboutView> about_;
    Cancellable aboutObservation_;
    bool aboutShown_ = false;
    bool keyboardShortcutsShown_ = false;
    bool quit_ = false;
    bool quitWaitsForShowSave_ = false;
};
