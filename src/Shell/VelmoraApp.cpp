#include "Shell/VelmoraApp.h"

#include "State/AppState.h"
#include "Workspace/MainWindowDocumentActions.h"

#include <QMainWindow>
#include <QTimer>

VelmoraApp::VelmoraApp()
    : state_(std::make_unique<AppState>(true)), mainWindow_(std::make_unique<QMainWindow>())
{
    mainWindow_->setObjectName("main");
    mainWindow_->setWindowTitle("Velmora");
    mainWindow_->resize(1280, 820);
    documentActions_ = new MainWindowDocumentActions(*state_, *mainWindow_);
}

VelmoraApp::~VelmoraApp()
{
    delete shortcutsWindow_.data();
}

void VelmoraApp::launch()
{
    mainWindow_->show();
    QTimer::singleShot(1000, mainWindow_.get(), [window = mainWindow_.get()] {
        window->raise();
        window->activateWindow();
    });
}

QWidget* VelmoraApp::showKeyboardShortcuts()
{
    if (!shortcutsWindow_) {
        shortcutsWindow_ = new QWidget(nullptr, Qt::Window);
        shortcutsWindow_->setObjectName("shortcuts");
        shortcutsWindow_->setWindowTitle("Keyboard Shortcuts");
        shortcutsWindow_->setAttribute(Qt::WA_DeleteOnClose);
        shortcutsWindow_->resize(560, 680);
        connect(shortcutsWindow_, &QObject::destroyed, this, [this] { keyboardShortcutsShown_ = false; });
    }
    keyboardShortcutsShown_ = true;
    shortcutsWindow_->show();
    shortcutsWindow_->raise();
    shortcutsWindow_->activateWindow();
    return shortcutsWindow_;
}
