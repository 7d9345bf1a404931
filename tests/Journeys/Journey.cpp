#include "Journeys/Journey.h"

#include "Shell/AppDelegate.h"
#include "Shell/VelmoraApp.h"
#include "Support/MainLoopWait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace velmora::test {

namespace {

bool isOnScreen(const QWidget* widget)
{
    const QWidget* window = widget->window();
    return widget->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

bool onScreenAndActive(const QWidget* widget)
{
    return isOnScreen(widget) && widget->window()->isActiveWindow();
}

QString described(const QWidget* widget)
{
    if (!widget)
        return "nothing";
    return QString("%1 '%2'").arg(widget->metaObject()->className(), widget->objectName());
}

// Where the keys go now, for a journey's log when a press changed nothing.
QString keyboardWhereabouts()
{
    return QString("the keyboard is in %1 of window %2; popup %3; modal %4")
        .arg(described(QApplication::focusWidget()), described(QApplication::activeWindow()),
             described(QApplication::activePopupWidget()), described(QApplication::activeModalWidget()));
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
    QObject::connect(app_.get(), &VelmoraApp::quitApproved, qApp, &QApplication::quit, Qt::QueuedConnection);
    app_->launch();
    EXPECT_TRUE(waitFor([&] { return onScreenAndActive(app_->mainWindow()) && app_->delegate().appState(); }))
        << "the main window never came up with the keyboard";
    return *app_;
}

void Journey::quit()
{
    // The main loop as main() runs it, until the app approves quitting; its end tells the app it
    // is quitting (what it stores then, the next launch finds).
    bool stuck = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::quit();
    });
    limit.start(waitLimitMs);
    press({"ctrl+q"});
    QApplication::exec();
    EXPECT_FALSE(stuck) << "Ctrl+Q did not quit";
    EXPECT_TRUE(app_->hasQuit());
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool Journey::waitFor(const std::function<bool()>& condition, std::source_location where)
{
    return runMainLoopUntil(condition, where);
}

bool Journey::pressUntil(const QStringList& chords, const std::function<bool()>& condition)
{
    // How long a press is given before it counts as lost decides only how often the key is pressed, never
    // whether the journey passes: each pause is twice the one before up to eight seconds, all within the shared
    // wait limit, so a press lost on a busy machine is pressed again within seconds, never minutes.
    QElapsedTimer waited;
    waited.start();
    for (qint64 pause = 1000; !condition(); pause = std::min<qint64>(pause * 2, 8000)) {
        if (waited.elapsed() > waitLimitMs)
            return false;
        press(chords);
        QElapsedTimer pressed;
        pressed.start();
        runMainLoopUntil([&] { return condition() || (input_.idle() && pressed.elapsed() > pause); });
        // Every event the server made of this press is read and handled before the press counts as lost,
        // so a toggled setting is never pressed a second time while its first press is still on its way.
        if (!condition()) {
            QGuiApplication::sync();
            runMainLoopTurns(10);
            if (!condition())
                std::fprintf(stderr, "a press of %s changed nothing after %lld ms: %s\n", qPrintable(chords.join(' ')),
                             static_cast<long long>(pressed.elapsed()), qPrintable(keyboardWhereabouts()));
        }
    }
    return true;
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
    click(widget, widget->rect().center());
}

void Journey::click(QWidget* widget, QPoint point)
{
    ASSERT_TRUE(widget);
    // Where the widget is once the earlier steps are taken in and laid out.
    ASSERT_TRUE(settle());
    // A click on a window without the keyboard gives it the keyboard, and goes through.
    ASSERT_TRUE(waitFor([&] { return isOnScreen(widget); })) << widget->objectName().toStdString() << " is not on screen";
    input_.click(widget->mapToGlobal(point));
}

void Journey::pressMouse(QWidget* widget, QPoint point)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitFor([&] { return isOnScreen(widget); })) << widget->objectName().toStdString() << " is not on screen";
    input_.pressButton(widget->mapToGlobal(point));
}

void Journey::moveMouse(QWidget* widget, QPoint point)
{
    ASSERT_TRUE(widget);
    input_.moveTo(widget->mapToGlobal(point));
}

void Journey::doubleClick(QWidget* widget, QPoint point)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitFor([&] { return isOnScreen(widget); })) << widget->objectName().toStdString() << " is not on screen";
    input_.doubleClick(widget->mapToGlobal(point));
}

void Journey::drag(QPoint from, QWidget* to)
{
    ASSERT_TRUE(to);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitFor([&] { return isOnScreen(to); })) << to->objectName().toStdString() << " is not on screen";
    input_.drag(from, to->mapToGlobal(to->rect().center()));
}

void Journey::drag(QPoint from, QPoint to)
{
    ASSERT_TRUE(settle());
    input_.drag(from, to);
}

void Journey::doubleClickOnScreen(QPoint at)
{
    ASSERT_TRUE(settle());
    input_.doubleClick(at);
}

void Journey::chooseFromMenuBar(const QStringList& path)
{
    ASSERT_FALSE(path.isEmpty());
    QMenuBar* bar = app_->mainWindow()->menuBar();
    QAction* title = nullptr;
    for (QAction* action : bar->actions())
        if (QString(action->text()).remove('&') == path.front()) // the title without its mnemonic mark
            title = action;
    ASSERT_TRUE(title) << "no menu " << path.front().toStdString();
    click(bar, bar->actionGeometry(title).center());
    QMenu* menu = title->menu();
    for (const QString& item : path.mid(1)) {
        ASSERT_TRUE(waitFor([&] { return menu->isVisible() && QApplication::activePopupWidget() == menu; }))
            << "the menu holding " << item.toStdString() << " did not open";
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == item)
                chosen = action;
        ASSERT_TRUE(chosen) << "no menu item " << item.toStdString();
        click(menu, menu->actionGeometry(chosen).center());
        if (!chosen->menu())
            return;
        menu = chosen->menu();
    }
}

void Journey::chooseInComboBox(QComboBox* box, const QString& entry)
{
    const int index = box->findText(entry);
    ASSERT_GE(index, 0) << "no entry " << entry.toStdString();
    click(box);
    ASSERT_TRUE(waitFor([&] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup->isVisible() && popup->findChild<QAbstractItemView*>();
    })) << "the list did not open";
    // The entry is picked with the keyboard: Home, Down to it, Return.
    QStringList keys{"Home"};
    for (int row = 0; row < index; ++row)
        keys << "Down";
    press(keys << "Return");
}

void Journey::chooseInNextFileDialog(const std::filesystem::path& file)
{
    // Watched from whichever main loop runs when the dialog comes: its own, typically.
    delete dialogWatch_.data();
    auto* watch = new QTimer;
    dialogWatch_ = watch;
    watch->setInterval(20);
    static constexpr int maxReturns = 8;
    struct Answer {
        QPointer<QFileDialog> dialog;
        int typed = 0;
        bool synced = false;
        int returns = 0;
        QElapsedTimer quiet; // since the last key reached the server
    };
    auto answer = std::make_shared<Answer>();
    QObject::connect(watch, &QTimer::timeout, watch, [this, watch, file, answer] {
        auto finish = [watch] {
            watch->stop();
            watch->deleteLater();
        };
        if (!answer->dialog) {
            if (answer->returns > 0)
                return finish(); // answered and gone
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !onScreenAndActive(dialog))
                return;
            answer->dialog = dialog;
            // The completion list a path typed into the name field opens is a window of its own: on a
            // busy machine the keys typed while it comes up are lost. The journey types the whole path,
            // so it does without the list.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setCompleter(nullptr);
            // The name field has the keyboard; whatever it proposes is replaced.
            press({"ctrl+a"});
            type(QString::fromStdString(file.string()));
            answer->typed = 1;
            answer->quiet.start();
            return;
        }
        if (!answer->dialog->isVisible())
            return finish();
        if (!input_.idle()) {
            answer->quiet.restart();
            return;
        }
        const QString path = QString::fromStdString(file.string());
        auto* name = answer->dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (answer->returns == 0) {
            // Return only once the field holds the whole path: a key lost on a busy machine would
            // otherwise send the dialog somewhere else (a folder that does not exist) and it would take it.
            if (answer->quiet.elapsed() < 200)
                return;
            // What the server made of the keys is read by the next turns of the loop, before the next look.
            if (!answer->synced) {
                QGuiApplication::sync();
                answer->synced = true;
                return;
            }
            answer->synced = false;
            if (name && name->text() != path) {
                name->clear();
                if (answer->typed < 3)
                    type(path);
                else
                    name->setText(path);
                ++answer->typed;
                answer->quiet.restart();
                return;
            }
            press({"Return"});
            answer->returns = 1;
            answer->quiet.restart();
            return;
        }
        // The pause before an answer counts as lost doubles with each answer: it decides how often the
        // dialog is answered, not whether the journey passes on a busy machine.
        if (answer->quiet.elapsed() < (qint64(1500) << (answer->returns - 1)))
            return;
        // On a busy machine a key of the path can be lost on its way through the X server: a name
        // field that does not hold the path is emptied and typed into again, and after two tries
        // the path is put there as it should have arrived.
        if (name && name->text() != path && answer->returns < maxReturns) {
            // The wrong path may have been refused in a message over the dialog ("File not found").
            if (QWidget* above = QApplication::activeModalWidget(); above && above != answer->dialog)
                above->close();
            name->clear();
            if (answer->returns < 3)
                type(path);
            else
                name->setText(path);
            press({"Return"});
            ++answer->returns;
            answer->quiet.restart();
            return;
        }
        // The dialog can also miss Return itself; the next Return reaches it.
        if (answer->returns < maxReturns) {
            press({"Return"});
            ++answer->returns;
            answer->quiet.restart();
            return;
        }
        ADD_FAILURE() << "the file dialog did not take " << file;
        // A message the dialog raised over itself ("File not found") goes first, or the dialog cannot close.
        if (QWidget* above = QApplication::activeModalWidget(); above && above != answer->dialog)
            above->close();
        answer->dialog->reject();
        finish();
    });
    watch->start();
}

QImage Journey::onScreen(const QWidget* widget)
{
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

} // namespace velmora::test
