// Work survives the app being killed: the next launch offers it and opens it again.

#include "Controls/WorkbenchButtons.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Recovery/ProjectRecoveryView.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/DiskFaults.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// A data, settings and runtime folder of its own for every launch of the test, so the app and the
// second half of the test share the recovery store and nothing else.
class RecoveryRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"data", "config", "run", "tmp"})
            fs::create_directories(dir.path() / folder);
        ::chmod((dir.path() / "run").c_str(), 0700);
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            previousData_ = data;
        previousName_ = QCoreApplication::applicationName();
    }

    void TearDown() override
    {
        if (app_) {
            app_.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::setApplicationName(previousName_);
        if (previousData_)
            setenv("XDG_DATA_HOME", previousData_->c_str(), 1);
    }

    fs::path recoveryRoot() const { return dir.path() / "data" / "Velmora" / "Recovery"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto path = [&](const char* folder) { return QString::fromStdString((dir.path() / folder).string()); };
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // Every version index the store holds, read as text.
    std::string indexes() const { return filesNamed(recoveryRoot(), "index.json"); }

    fs::path writeCue(const std::string& name)
    {
        plainCueMidi().write(dir.file(name));
        return dir.file(name);
    }

    // The next launch, in this process: the app as it starts for the user, over the same folders.
    AppState& relaunch()
    {
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        QCoreApplication::setApplicationName("Velmora");
        app_ = std::make_unique<VelmoraApp>(true);
        app_->launch();
        return app_->state();
    }

    // Waits for the start-up offer and chooses "Recover" on its first row.
    void recoverFirstOffered(AppState& state)
    {
        ASSERT_TRUE(runMainLoopUntil([&] { return state.recoveryBrowser() == ProjectRecoveryBrowser::abandoned; }));
        auto* presenter = app_->contentView()->findChild<ProjectRecoveryPresenter*>();
        ASSERT_NE(presenter, nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return presenter->sheet() != nullptr; }));
        ProjectRecoveryView* sheet = presenter->sheet();
        ASSERT_EQ(sheet->list()->count(), 1);
        EXPECT_EQ(sheet->mainButton()->text(), "Recover");
        QTest::mouseClick(sheet->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(runMainLoopUntil([&] { return !state.recoveryBrowser() && !state.isRestoringRecovery(); }));
    }

    TempDir dir;
    ScopedUserInteraction ui;
    QuietOffscreen quiet;

private:
    std::unique_ptr<VelmoraApp> app_;
    std::optional<std::string> previousData_;
    QString previousName_;
};

TEST_F(RecoveryRestartTest, AnEditedCueIsOfferedAfterTheAppWasKilledAndComesBackEdited)
{
    // A saved cue project to open.
    fs::path project = dir.file("1M1.velmoraproj");
    {
        AppState author(false);
        ASSERT_TRUE(author.loadMIDI(writeCue("1m1.mid"), false));
        ASSERT_TRUE(author.writeProject(project, true));
    }

    QProcess running;
    running.setProcessEnvironment(environment());
    running.setProgram(VELMORA_APP_BINARY);
    running.setArguments({QString::fromStdString(project.string())});
    running.start();
    ASSERT_TRUE(running.waitForStarted(waitLimitMs));
    // Opening the project records its first version.
    ASSERT_TRUE(runMainLoopUntil([&] { return indexes().find("\"opened\"") != std::string::npos; }))
        << running.readAllStandardError().toStdString();

    // A second launch hands the running app a Stream Deck command: a red streamer at the playhead.
    QProcess command;
    command.setProcessEnvironment(environment());
    command.start(VELMORA_APP_BINARY, {"velmora://addstreamer?color=red"});
    ASSERT_TRUE(command.waitForFinished(waitLimitMs));
    EXPECT_EQ(command.exitCode(), 0);
    // Two seconds after the edit the app stores a version of it.
    ASSERT_TRUE(runMainLoopUntil([&] { return indexes().find("\"automatic\"") != std::string::npos; }))
        << running.readAllStandardError().toStdString();

    running.kill(); // SIGKILL: nothing of the app's own shutdown runs
    ASSERT_TRUE(running.waitForFinished(waitLimitMs));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);

    AppState& state = relaunch();
    recoverFirstOffered(state);
    ASSERT_TRUE(state.midiParser());
    EXPECT_EQ(state.activeStreamers().size(), 1u) << "the edit made before the kill is back";
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_FALSE(state.currentProjectBookmarkData) << "an unsaved copy; the saved project is untouched";
}

TEST_F(RecoveryRestartTest, AnEditedShowIsOfferedAfterARunEndedWithoutFinishing)
{
    // The run that ends abnormally: it records a show and an edit of it, and its session lock goes
    // without the store being finished, as when the process is killed.
    Uuid renamed;
    {
        AppState crashed(false);
        crashed.configureProjectRecovery(recoveryRoot(), false);
        ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false));
        crashed.addShowCues({writeCue("1m2.mid")});
        ASSERT_TRUE(crashed.show());
        ASSERT_TRUE(runMainLoopUntil([&] { return !crashed.recoveryCaptureTask; }));
        crashed.modifyShow([](std::optional<ShowProject>& show) { show->name = "Winter Gala"; });
        crashed.setHasUnsavedChanges(true);
        crashed.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return !crashed.recoveryCaptureTask && !crashed.recoveryPendingReason; }));
        crashed.recoveryStore.reset();
    }

    AppState& state = relaunch();
    recoverFirstOffered(state);
    ASSERT_TRUE(state.show());
    EXPECT_EQ(state.show()->name, "Winter Gala");
    EXPECT_EQ(state.show()->allCues().size(), 2u);
    EXPECT_TRUE(state.isShowPlayback());
    EXPECT_TRUE(state.hasUnsavedChanges());
}

} // namespace
