/*
 * Builds the main window over one AppState and decides when the app may end. The constructor wires
 * content, menus, delegate and notifications together; launch shows the window first and then
 * queues the hand-over to the delegate and the updater's attach. A close of the main window passes
 * through eventFilter to approveQuit, which waits for a show being saved and then asks the
 * delegate. quit_ records the approval and makes later closes pass unasked; endForSystem sets it
 * directly to skip the questions.
 */
#include "Shell/VelmoraApp.h"

#include "Controls/KeyboardHandOver.h"
#include "Platform/MainQueue.h"
#include "Shell/UpdateController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserInteraction.h"
#include "Shell/AboutView.h"
#include "Shell/AppDelegate.h"
#include "Shell/InstanceChannel.h"
#include "Shell/KeyboardShortcutsView.h"
#include "Shell/MenuCommands.h"
#include "Shell/WindowFrameRestorer.h"
#include "State/AppState.h"
#include "Workspace/ContentView.h"
#include "Workspace/MainWindowDocumentActions.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

// state_ is declared before mainWindow_, so it is destroyed after it: the content view inside the
// window is built on a reference to the state and has to go first.
VelmoraApp::VelmoraApp(bool loadUserEnvironment)
    : state_(std::make_unique<AppState>(loadUserEnvironment)), delegate_(new AppDelegate(this)),
      mainWindow_(std::make_unique<KeyboardHandOver::Window>())
{
    mainWindow_->setObjectName("main");
    mainWindow_->setWindowTitle("Velmora");
    mainWindow_->resize(1280, 820);
    contentView_ = new ContentView(*state_, [this] { showKeyboardShortcuts(); }, mainWindow_.get());
    mainWindow_->setCentralWidget(contentView_);
    // With no control focused the keyboard rests on the workspace, where the window's keys are handled.
    mainWindow_->setFocusProxy(contentView_);
    documentActions_ = new MainWindowDocumentActions(*state_, *mainWindow_);
    // Open and save panels start where the open document lies.
    UserInteraction::setDocumentFolder([state = QPointer<AppState>(state_.get())]() -> std::optional<std::filesystem::path> {
        return state ? state->documentFolder() : std::nullopt;
    });
    menus_ = new MenuCommands(*state_, *delegate_, *mainWindow_);
    mainWindow_->installEventFilter(this);
    aboutObservation_ = NotificationCenter::defaultCenter().observe(MenuCommands::showAboutNotification,
                                                                    [this](const Notification&) { showAbout(); });
    // Quitting waits while an announced update installation would meet a busy app.
    delegate_->quitBlockedByUpdate = [] {
        const UpdateController& updater = UpdateController::shared();
        return updater.installationRequested() && updater.availability().isBusy();
    };
    delegate_->openWindowAction = [this](const std::string& identifier) {
        if (identifier == "shortcuts") {
            showKeyboardShortcuts();
        } else if (identifier == "main" && mainWindow_) {
            mainWindow_->showNormal();
            mainWindow_->raise();
            mainWindow_->activateWindow();
        }
    };
}

VelmoraApp::~VelmoraApp()
{
    // The shortcuts window has no parent to delete it if it is still open. Doing it here lets its
    // destroyed handler run while this object is whole.
    delete shortcutsWindow_.data();
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
}

void VelmoraApp::launch()
{
    if (!frameRestorer_)
        frameRestorer_ = new WindowFrameRestorer(*mainWindow_);
    mainWindow_->show();
    contentView_->setFocus(Qt::ActiveWindowFocusReason);
    // The hand-over opens the projects that arrived before the window showed.
    MainQueue::deliver(QPointer<VelmoraApp>(this), [](VelmoraApp& app) { app.delegate_->setAppState(app.state_.get()); });
    // The updater starts with the window, in a configured build only.
    MainQueue::deliver(QPointer<VelmoraApp>(this), [](VelmoraApp& app) { UpdateController::shared().attach(*app.state_); });
    // The window is also the timer's context object, so the shot is dropped if the window is
    // destroyed within that second.
    QTimer::singleShot(1000, mainWindow_.get(), [window = mainWindow_.get()] {
        window->raise();
        window->activateWindow();
    });
}

bool VelmoraApp::listenForLaunches(InstanceChannel& channel)
{
    // Connected before listening starts, so no launch can arrive unheard.
    connect(&channel, &InstanceChannel::received, this, [this](const QStringList& arguments) {
        delegate_->openURLs(AppDelegate::urlsFromForwardedArguments(arguments));
        delegate_->openWindowAction("main");
    });
    return channel.listen();
}

void VelmoraApp::endForSystem()
{
    quit_ = true; // a window closed from here on closes without asking
    // Finishing the recovery session would take the unsaved work off the next launch's offer.
    state_->recoveryTermination.cancel();
    // Every running event loop ends, a modal alert's too; closing the windows would ask about changes.
    QCoreApplication::exit(0);
}

QWidget* VelmoraApp::showKeyboardShortcuts()
{
    // Closing deletes the window and nulls the QPointer, so the next call builds a new one; while
    // one is open it is raised instead.
    if (!shortcutsWindow_) {
        shortcutsWindow_ = new QWidget(nullptr, Qt::Window);
        shortcutsWindow_->setObjectName("shortcuts");
        shortcutsWindow_->setWindowTitle("Keyboard Shortcuts");
        shortcutsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        shortcutsWindow_->resize(560, 680);
        auto* layout = new QVBoxLayout(shortcutsWindow_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new KeyboardShortcutsView(shortcutsWindow_));
        connect(shortcutsWindow_, &QObject::destroyed, this, [this] { keyboardShortcutsShown_ = false; });
    }
    keyboardShortcutsShown_ = true;
    shortcutsWindow_->show();
    shortcutsWindow_->raise();
    shortcutsWindow_->activateWindow();
    return shortcutsWindow_;
}

AboutView* VelmoraApp::showAbout()
{
    if (!about_) {
        about_ = new AboutView(mainWindow_.get());
        about_->setAttribute(Qt::WA_DeleteOnClose);
        connect(about_, &QObject::destroyed, this, [this] { aboutShown_ = false; });
        // finished clears the flag as soon as the sheet is dismissed, and destroyed covers a
        // deletion without that signal.
        connect(about_, &QDialog::finished, this, [this] { aboutShown_ = false; });
    }
    aboutShown_ = true;
    about_->open();
    about_->raise();
    return about_;
}

bool VelmoraApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_.get() && event->type() == QEvent::Close) {
        if (approveQuit()) {
            event->accept();
            // quit_ is set before the other window closes and quitApproved goes out, so a further
            // close is accepted without asking and the signal is not sent again.
            if (!quit_) {
                quit_ = true;
                if (shortcutsWindow_)
                    shortcutsWindow_->close();
                emit quitApproved();
            }
        } else {
            event->ignore();
        }
        // Returning true keeps the event from the window's own close handler; Qt then closes or
        // keeps the window by the accepted flag set above.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool VelmoraApp::approveQuit()
{
    if (quit_)
        return true;
    // A show being written is finished first; the close is asked again when the write ends.
    if (state_->isSavingShow()) {
        // Closing again during the same save returns false without adding a second connection.
        if (!quitWaitsForShowSave_) {
            quitWaitsForShowSave_ = true;
            // The handler has to disconnect itself, but its connection exists only after connect
            // returns; the shared pointer lets it look the handle up later.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(state_.get(), &AppState::isSavingShowChanged, this, [this, connection](bool saving) {
                if (saving)
                    return;
                disconnect(*connection);
                quitWaitsForShowSave_ = false;
                // The new close is queued for the main loop instead of running inside the signal,
                // and goes through approveQuit from the start, so the delegate is still asked.
                MainQueue::deliver(QPointer<VelmoraApp>(this), [](VelmoraApp& app) {
                    if (app.mainWindow_)
                        app.mainWindow_->close();
                });
            });
        }
        return false;
    }
    return delegate_->applicationShouldTerminate() == AppDelegate::TerminateReply::terminateNow;
}
