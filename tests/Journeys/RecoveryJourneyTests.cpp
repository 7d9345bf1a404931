// Work survives the app being killed: the person edits a cue, the app is killed, and the next
// launch offers the edit back.
#include "Journeys/Journey.h"

#include "Controls/WorkbenchButtons.h"
#include "Recovery/ProjectRecoveryView.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/DiskFaults.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"

#include <QListWidget>
#include <QMainWindow>
#include <QProcess>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// The recovery store's version indexes, read as text: where the running app records its versions.
std::string recoveryIndexes()
{
    return filesNamed(fs::path(std::getenv("XDG_DATA_HOME")) / "Velmora" / "Recovery", "index.json");
}

// The process whose window has the keyboard, as the window manager says; 0 when none.
qint64 activeWindowProcess()
{
    QProcess query;
    query.start("xdotool", {"getactivewindow", "getwindowpid"});
    if (!query.waitForFinished(waitLimitMs) || query.exitCode() != 0)
        return 0;
    return query.readAllStandardOutput().trimmed().toLongLong();
}

TEST_F(Journey, AnEditSurvivesTheAppBeingKilledAndIsRecoveredAtTheNextLaunch)
{
    // Yesterday's saved cue.
    const fs::path project = files.file("1M1.velmoraproj");
    {
        plainCueMidi().write(files.file("1m1.mid"));
        AppState author(false);
        ASSERT_TRUE(author.loadMIDI(files.file("1m1.mid"), false));
        ASSERT_TRUE(author.writeProject(project, true));
    }

    // The person opens it from the file manager: the app starts with the project.
    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(VELMORA_APP_BINARY, {QString::fromStdString(project.string())});
    ASSERT_TRUE(running.waitForStarted(waitLimitMs));
    ASSERT_TRUE(waitFor([&] {
        return recoveryIndexes().find("\"opened\"") != std::string::npos && activeWindowProcess() == running.processId();
    })) << "the app never showed the opened cue with the keyboard";

    // W: a white streamer at the playhead. Two seconds later the app keeps a version of the edit.
    press({"w"});
    ASSERT_TRUE(waitFor([&] { return recoveryIndexes().find("\"automatic\"") != std::string::npos; }))
        << "the edit was never recorded";

    running.kill(); // SIGKILL: nothing of the app's own shutdown runs
    ASSERT_TRUE(running.waitForFinished(waitLimitMs));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);

    // The next launch offers the abandoned work.
    VelmoraApp& app = launch();
    ProjectRecoveryView* offer = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* presenter = app.contentView()->findChild<ProjectRecoveryPresenter*>();
        offer = presenter ? presenter->sheet() : nullptr;
        return offer && offer->isVisible();
    })) << "no recovery offer";
    ASSERT_EQ(offer->list()->count(), 1);
    EXPECT_EQ(offer->mainButton()->text(), "Recover");

    click(offer->mainButton());
    ASSERT_TRUE(waitFor([&] { return app.state().midiParser() && !app.state().isRestoringRecovery(); }))
        << "Recover did not open the cue";
    ASSERT_EQ(app.state().activeStreamers().size(), 1u) << "the streamer added before the kill is back";
    EXPECT_TRUE(app.mainWindow()->windowTitle().endsWith(QString::fromUtf8("\u2014 Edited")))
        << app.mainWindow()->windowTitle().toStdString();
}

} // namespace
} // namespace velmora::test
