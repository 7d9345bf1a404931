#include "Journeys/Journey.h"

#include "Shell/AppDelegate.h"
#include "Shell/VelmoraApp.h"
#include "Support/MainLoopWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

namespace velmora::test {

namespace {

bool onScreenAndActive(const QWidget* widget)
{
    const QWidget* window = widget->window();
    return widget->isVisible() && window->isActiveWindow() && window->windowHandle() &&
           window->windowHandle()->isExposed();
}

} // namespace

Journey::~Journey() = default;

void Journey::TearDown()
{
    delete dialogWatch_.data();
    settle();
    EXPECT_TRUE(input_.failure().isEmpty()) << input_.failure().toStdString();
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

VelmoraApp& Journey::launch()
{
    app_ = std::make_unique<VelmoraApp>();
    app_->launch();
    EXPECT_TRUE(waitFor([&] { return onScreenAndActive(app_->mainWindow()) && app_->delegate().appState(); }))
        << "the main window never came up with the keyboard";
    return *app_;
}

void Journey::quit()
{
    press({"ctrl+q"});
    EXPECT_TRUE(waitFor([&] { return app_->hasQuit(); })) << "Ctrl+Q did not quit";
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool Journey::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return runMainLoopUntil(condition, timeoutMs);
}

bool Journey::settle()
{
    if (!waitFor([&] { return input_.idle(); }))
        return false;
    // The server has the input; a few turns let the app read and handle it.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

void Journey::click(QWidget* widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(waitFor([&] { return onScreenAndActive(widget); }))
        << widget->objectName().toStdString() << " is not on screen in an active window";
    input_.click(widget->mapToGlobal(widget->rect().center()));
}

void Journey::whenDialogShows(std::function<void(QWidget* dialog)> step)
{
    delete dialogWatch_.data();
    auto* watch = new QTimer;
    dialogWatch_ = watch;
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, step = std::move(step)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !onScreenAndActive(dialog))
            return;
        watch->stop();
        watch->deleteLater();
        step(dialog);
    });
    watch->start();
}

void Journey::chooseInNextFileDialog(const std::filesystem::path& file)
{
    whenDialogShows([this, file](QWidget*) {
        // The name field has the keyboard; whatever it proposes is replaced.
        press({"ctrl+a"});
        type(QString::fromStdString(file.string()));
        press({"Return"});
    });
}

QRect Journey::screenRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QImage Journey::onScreen(const QWidget* widget)
{
    const QRect rect = screenRect(widget);
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

} // namespace velmora::test
