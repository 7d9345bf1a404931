// The app ended by the system (a logout's SIGTERM, Ctrl+C, a closed terminal) cleans up as Quit does.

#include "State/AppState.h"
#include "Support/DiskFaults.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

std::string entriesOf(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

// Each signal ends a launch of the real app that has a project open and edited: its temporary MIDI copy and its
// settings scratch folder are in the temporary folder, and its recovery history holds the unsaved edit, pending.
TEST(TerminationSignals, EndTheAppLeavingNoTemporariesAndTheRecoveryHistoryAsItStands)
{
    QuietOffscreen quiet;
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        for (const char* folder : {"data", "config", "cache", "run", "tmp"})
            fs::create_directories(dir.path() / folder);
        ::chmod((dir.path() / "run").c_str(), 0700);
        const fs::path temporary = dir.path() / "tmp";
        const fs::path recovery = dir.path() / "data" / "Velmora" / "Recovery";
        const fs::path project = dir.file("1M1.velmoraproj");
        {
            plainCueMidi().write(dir.file("1m1.mid"));
            AppState author(false);
            ASSERT_TRUE(author.loadMIDI(dir.file("1m1.mid"), false));
            ASSERT_TRUE(author.writeProject(project, true));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto path = [&](const char* folder) { return QString::fromStdString((dir.path() / folder).string()); };
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", path("run"));
        environment.insert("TMPDIR", path("tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess running;
        running.setProcessEnvironment(environment);
        running.start(VELMORA_APP_BINARY, {QString::fromStdString(project.string())});
        ASSERT_TRUE(running.waitForStarted(waitLimitMs));
        const auto midiCopy = [&] {
            for (const auto& entry : fs::directory_iterator(temporary))
                if (entry.path().filename().string().size() == std::string("Velmora-").size() + 36)
                    return true; // "Velmora-" and a UUID
            return false;
        };
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return midiCopy() && filesNamed(recovery, "index.json").find("\"opened\"") != std::string::npos; }))
            << running.readAllStandardError().toStdString();
        // An unsaved edit, which a second launch hands over as a Stream Deck command, and its version.
        QProcess command;
        command.setProcessEnvironment(environment);
        command.start(VELMORA_APP_BINARY, {"velmora://addstreamer?color=red"});
        ASSERT_TRUE(command.waitForFinished(waitLimitMs));
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return filesNamed(recovery, "index.json").find("\"automatic\"") != std::string::npos; }))
            << running.readAllStandardError().toStdString();
        const std::string history = filesNamed(recovery, "index.json");
        // Finishing the session as Quit does would clear this, and drop the history of unsaved documents.
        std::string compact = history;
        std::erase_if(compact, [](unsigned char c) { return std::isspace(c) != 0; });
        EXPECT_NE(compact.find("\"pending\":true"), std::string::npos) << history;
        EXPECT_GE(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 2)
            << "the MIDI copy and the settings scratch folder: " << entriesOf(temporary);

        ASSERT_EQ(::kill(static_cast<pid_t>(running.processId()), signal), 0);
        ASSERT_TRUE(running.waitForFinished(waitLimitMs));
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.exitCode(), 0);
        EXPECT_TRUE(fs::is_empty(temporary)) << entriesOf(temporary);
        EXPECT_EQ(filesNamed(recovery, "index.json"), history);
    }
}

} // namespace
