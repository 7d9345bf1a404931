/*
 * Drives a plain QMainWindow with hand-made drag events and AppState setters, then checks what
 * reaches the state, which alerts come up and when the drop border shows. The fixture attaches one
 * MainWindowDocumentActions to the window, and the tests only see its effects through state, the
 * scripted ui and the highlight widget. Alerts appear on a later turn of the main loop than the
 * change behind them, so a test has to call settle() between causing something and checking it.
 */
#include "Workspace/MainWindowDocumentActions.h"

#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A fixed number of turns with no condition to wait on, so it also suits checks that nothing
// happened, such as an alert that has to stay away.
void settle() { velmora::test::runMainLoopTurns(20); }

class MainWindowDocumentActionsTest : public ::testing::Test {
protected:
    fs::path cue(const std::string& name)
    {
        const auto path = dir.file(name);
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).write(path);
        return path;
    }

    // Sends a drag over the window and drops it; true when the window took the drop.
    bool drop(const QList<QUrl>& urls)
    {
        // The events keep only a pointer to this data, so it has to outlive both sendEvent calls.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        // Qt sends no drop to a widget that refused the enter event, so a refusal ends the gesture
        // here too.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &dropEvent);
        return dropEvent.isAccepted();
    }

    // Members are built top to bottom and destroyed in reverse: state and window have to stand
    // above actions, whose initialiser uses both.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState state{false};
    QMainWindow window;
    MainWindowDocumentActions* actions = new MainWindowDocumentActions(state, window);
};

} // namespace

TEST_F(MainWindowDocumentActionsTest, DroppedFilesReachTheStateAndOtherDragsAreRefused)
{
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(cue("Dropped.mid").string()))}));
    settle();
    EXPECT_EQ(state.midiFileURL(), dir.file("Dropped.mid"));

    // A drag without file locations is not taken.
    QMimeData text;
    // Built by hand because drop() always puts URLs on its data.
    text.setText("hello");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_FALSE(enter.isAccepted());

    // A web address is not a file: alone it is not taken; beside a file it is left out.
    EXPECT_FALSE(drop({QUrl("https://example.invalid/cue.mid")}));
    // Second.mid becoming the state's file below shows that the web address neither spoiled the
    // drop nor took the file's place.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(cue("Second.mid").string())),
                      QUrl("https://example.invalid/cue.mid")}));
    settle();
    EXPECT_EQ(state.midiFileURL(), dir.file("Second.mid"));

    // A broken file is reported in the "Could Not Load" alert, shown and dismissed on the main loop.
    std::ofstream(dir.file("Broken.mid")) << "not a MIDI file";
    // The drop is still accepted: taking it says nothing about whether the file's content will
    // load.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(dir.file("Broken.mid").string()))}));
    settle();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Could Not Load");
    // The message is gone once its alert has been dismissed, and the failed load leaves Second.mid
    // as the current file.
    EXPECT_FALSE(state.loadError());
    EXPECT_EQ(state.midiFileURL(), dir.file("Second.mid"));

    // The same kind of drop was taken above, so the export flag alone makes the difference here.
    state.setIsExporting(true);
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(cue("Third.mid").string()))}));
}

TEST_F(MainWindowDocumentActionsTest, LoadAndSaveMessagesShowAsAlertsThatOKClears)
{
    // Both messages are set before the loop runs, so both are pending at once. They come up as two
    // alerts, load before save, and neither replaces the other.
    state.setLoadError(std::string("The file is damaged."));
    state.setSaveError(std::string("The disk is full."));
    EXPECT_TRUE(ui->alerts.empty()); // shown on the next turn of the main loop, not inside the change
    settle();
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[0].title, "Could Not Load");
    EXPECT_EQ(ui->alerts[0].message, "The file is damaged.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(ui->alerts[1].title, "Could Not Save");
    EXPECT_EQ(ui->alerts[1].message, "The disk is full.");
    EXPECT_FALSE(state.loadError());
    EXPECT_FALSE(state.saveError());

    // Clearing the message before the alert comes up shows nothing.
    state.setLoadError(std::string("Gone before shown"));
    state.setLoadError(std::nullopt);
    settle();
    // Still the two alerts from the first half, since ui keeps its list for the whole test.
    EXPECT_EQ(ui->alerts.size(), 2u);
}

TEST_F(MainWindowDocumentActionsTest, AnExportFailureWaitsForTheExportSheetToClose)
{
    state.setExportSheetPresented(true);
    state.setExportError(std::string("The encoder stopped."));
    settle();
    // The loop has already run, so an empty list means the alert is being held back and is not
    // just a turn late.
    EXPECT_TRUE(ui->alerts.empty());
    // Closing the sheet is enough to release the alert; the error is not set a second time.
    state.setExportSheetPresented(false);
    settle();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Export Failed");
    EXPECT_EQ(ui->alerts[0].message, "The encoder stopped.");
    EXPECT_FALSE(state.exportError());
}

TEST_F(MainWindowDocumentActionsTest, AFileDragOverTheWindowShowsTheAccentBorderUntilItLeaves)
{
    window.setCentralWidget(new QWidget);
    window.resize(400, 300);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(cue("Over.mid").string()))});
    // Sent without drop(), which would go on to drop the file, while the border has to be seen
    // with the drag still over the window.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_NE(actions->dropHighlight(), nullptr);
    // isHidden() gives the widget's own show or hide state. isVisible() would also need the window
    // on screen, and this test never shows it.
    EXPECT_FALSE(actions->dropHighlight()->isHidden());
    EXPECT_EQ(actions->dropHighlight()->geometry(), window.centralWidget()->geometry());
    // With this attribute, mouse events pass through the border to the widgets beneath it.
    EXPECT_TRUE(actions->dropHighlight()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_TRUE(actions->dropHighlight()->isHidden());
}
