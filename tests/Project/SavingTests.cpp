#include "CueModel/MIDIUpdatePlan.h"
#include "CueModel/StoredFormat.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/NotificationCenter.h"
#include "Project/ProjectFileNames.h"
#include "Project/TemporaryMIDICopy.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Workspace/ContentView.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::ScopedWriteFailure;
using velmora::test::snapshotTree;
using velmora::test::TempDir;
using velmora::test::readFile;
using velmora::test::writeFile;
namespace fs = std::filesystem;

namespace {

StreamerConfig streamer(double punchTime)
{
    return velmora::test::drawnStreamerAt(punchTime, 2);
}

// Each way the temporary folder can refuse a copy, and how its state is told.
struct TemporaryFolderRefusal {
    int error;
    const char* state;
};
constexpr TemporaryFolderRefusal temporaryFolderRefusals[] = {
    {ENOSPC, " is full."}, {EROFS, " is on a read-only disk."}, {EACCES, " cannot be written."}};

// Collects the messages of the project log category while it exists.
class ProjectLogCapture {
public:
    ProjectLogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (context.category && QByteArray(context.category) == "com.qorvane.Velmora.project")
                lines().push_back({type, text.toStdString()});
        });
    }
    ~ProjectLogCapture() { qInstallMessageHandler(previous_); }

    struct Line {
        QtMsgType type;
        std::string text;
    };
    static std::vector<Line>& lines()
    {
        static std::vector<Line> captured;
        return captured;
    }

private:
    QtMessageHandler previous_;
};

class SavingTest : public ::testing::Test {
protected:
    fs::path writeCue(const std::string& name)
    {
        const auto path = dir.file(name);
        MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 16).marker("Hit", 4).write(path);
        return path;
    }

    // An open cue with one streamer and unsaved changes.
    void openEditedCue(const std::string& name = "1M1 Opening.mid")
    {
        ASSERT_TRUE(app.loadMIDI(writeCue(name), false));
        app.setActiveStreamers({streamer(6)});
        app.setHasUnsavedChanges(true);
    }

    // Kills a save of `edited` over `package` between its two renames, on a drive that cannot
    // exchange names: nothing is then under the name.
    static void cutOffBetweenTheRenames(const VelmoraDocument& edited, const fs::path& package)
    {
        auto child = velmora::test::stopAtStep(
            [replaces = 0](std::string_view step, const fs::path& path) mutable {
                if (step == "exchange")
                    throw Error::fromErrno(EINVAL, path);
                return step == "replace" && ++replaces == 2;
            },
            [&] { edited.buildFileWrapper().write(package); });
        ASSERT_TRUE(child->stopped());
        child->kill();
    }

    // Saves through Save As into `package`.
    void saveAs(const fs::path& package)
    {
        ui->answerSavePanel(package);
        ASSERT_TRUE(app.saveAsProject());
    }

    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(SavingTest, SaveAsksForALocationOnceThenSavesInPlaceAndTheProjectReopens)
{
    openEditedCue();
    const fs::path package = dir.file("Opening.velmoraproj");
    ui->answerSavePanel(package);
    ASSERT_TRUE(app.saveProject()); // no location yet: Save behaves as Save As
    ASSERT_EQ(ui->savePanels.size(), 1u);
    EXPECT_EQ(ui->savePanels[0].suggestedName, "1M1 Opening.velmoraproj");
    EXPECT_EQ(ui->savePanels[0].fileExtensions, (std::vector<std::string>{"velmoraproj"}));
    EXPECT_EQ(ui->savePanels[0].packageExtensions, (std::vector<std::string>{"velmoraproj"}));
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.saveError());
    ASSERT_TRUE(app.currentProjectBookmarkData);
    EXPECT_EQ(Bookmark::storedPath(QByteArray::fromStdString(*app.currentProjectBookmarkData)),
              package);
    ASSERT_FALSE(app.recentProjectFiles().empty());
    EXPECT_EQ(app.recentProjectFiles().front().displayName, "Opening.velmoraproj");
    EXPECT_EQ(readFile(package / "track.mid"), readFile(dir.file("1M1 Opening.mid")));

    // The second Save writes in place without a panel; the replaced package is a new folder, so the
    // remembered location reads as stale and is still used as it is.
    const auto remembered = Bookmark::resolve(QByteArray::fromStdString(*app.currentProjectBookmarkData));
    ASSERT_TRUE(remembered);
    EXPECT_FALSE(remembered->isStale);
    app.setActiveStreamers({streamer(6), streamer(9)});
    app.setHasUnsavedChanges(true);
    ASSERT_TRUE(app.saveProject());
    EXPECT_EQ(ui->savePanels.size(), 1u);
    EXPECT_TRUE(Bookmark::resolve(QByteArray::fromStdString(*app.currentProjectBookmarkData))->isStale);
    app.setHasUnsavedChanges(true);
    ASSERT_TRUE(app.saveProject());
    EXPECT_EQ(ui->savePanels.size(), 1u);

    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(package));
    EXPECT_EQ(reopened.activeStreamers(), app.activeStreamers());
    EXPECT_EQ(reopened.cueName(), "1M1 Opening");
    EXPECT_FALSE(reopened.hasUnsavedChanges());
    EXPECT_TRUE(reopened.currentProjectBookmarkData);
    EXPECT_FALSE(reopened.loadError());
    // The cue plays from the embedded copy, in a private "Velmora-" folder named after the cue.
    ASSERT_TRUE(reopened.midiFileURL());
    EXPECT_EQ(reopened.midiFileURL()->filename(), "1M1 Opening.mid");
    EXPECT_EQ(reopened.midiFileURL()->parent_path().filename().string().rfind("Velmora-", 0), 0u);
    EXPECT_EQ(readFile(*reopened.midiFileURL()), readFile(dir.file("1M1 Opening.mid")));
    fs::remove_all(reopened.midiFileURL()->parent_path());
}

TEST_F(SavingTest, SaveAsWritesANewPlaceAndRemembersIt)
{
    openEditedCue();
    saveAs(dir.file("First.velmoraproj"));
    const auto firstTree = snapshotTree(dir.file("First.velmoraproj"));

    app.setCueName("Renamed");
    saveAs(dir.file("Second.velmoraproj"));
    EXPECT_EQ(Bookmark::storedPath(QByteArray::fromStdString(*app.currentProjectBookmarkData)),
              dir.file("Second.velmoraproj"));
    EXPECT_EQ(snapshotTree(dir.file("First.velmoraproj")), firstTree);
    const VelmoraDocument second(FileWrapper::read(dir.file("Second.velmoraproj"), VelmoraDocument::maximumProjectBytes));
    EXPECT_EQ(second.project.cueName, "Renamed");
    EXPECT_EQ(app.recentProjectFiles().front().displayName, "Second.velmoraproj");
    EXPECT_EQ(app.recentProjectFiles().size(), 2u);

    // A cancelled panel changes nothing.
    ui->answerSavePanel(std::nullopt);
    EXPECT_FALSE(app.saveAsProject());
    EXPECT_EQ(Bookmark::storedPath(QByteArray::fromStdString(*app.currentProjectBookmarkData)),
              dir.file("Second.velmoraproj"));
}

TEST_F(SavingTest, SuggestedNamesDropTheMIDIExtensionAndNothingIsSavedWithoutACue)
{
    EXPECT_FALSE(app.saveProject());
    EXPECT_FALSE(app.saveAsProject());
    EXPECT_TRUE(ui->savePanels.empty());

    for (const std::string name : {"Cue 12.MIDI", "Cue 12.mid", "Cue 12.midi"}) {
        ASSERT_TRUE(app.loadMIDI(writeCue(name), false));
        ui->answerSavePanel(std::nullopt);
        EXPECT_FALSE(app.saveAsProject());
        EXPECT_EQ(ui->savePanels.back().suggestedName, "Cue 12.velmoraproj") << name;
    }
    EXPECT_EQ(ProjectFileNames::suggestedProjectName("Untitled"), "Untitled.velmoraproj");
    EXPECT_EQ(ProjectFileNames::suggestedProjectName("Act 1/2.Mid"), "Act 1-2.velmoraproj");

    app.setShow(ShowProject("Finale Show"));
    ui->answerSavePanel(std::nullopt);
    EXPECT_FALSE(app.saveAsProject());
    EXPECT_EQ(ui->savePanels.back().suggestedName, "Finale Show.velmoraproj");
}

TEST_F(SavingTest, AFailedWriteReportsLogsAndLeavesTheOldPackageByteIdentical)
{
    openEditedCue();
    const fs::path package = dir.file("Cue.velmoraproj");
    saveAs(package);
    const auto before = snapshotTree(package);
    const auto bookmark = app.currentProjectBookmarkData;

    app.setActiveStreamers({streamer(1), streamer(2), streamer(3)});
    app.setHasUnsavedChanges(true);
    ProjectLogCapture log;
    {
        ScopedWriteFailure failure("write", 2); // "track.mid", after the new "project.json" was written
        EXPECT_FALSE(app.saveProject());
    }
    ASSERT_TRUE(app.saveError());
    EXPECT_EQ(app.saveError()->rfind("The project could not be saved. ", 0), 0u) << *app.saveError();
    EXPECT_NE(app.saveError()->find("disk is full"), std::string::npos);
    ASSERT_EQ(ProjectLogCapture::lines().size(), 1u);
    EXPECT_EQ(ProjectLogCapture::lines()[0].type, QtCriticalMsg);
    EXPECT_EQ(ProjectLogCapture::lines()[0].text.rfind("Failed to save project document package: ", 0), 0u);
    EXPECT_EQ(snapshotTree(package), before);
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_EQ(app.currentProjectBookmarkData, bookmark);
    EXPECT_TRUE(ui->savePanels.size() == 1u); // a failed Save with a location does not fall back to Save As

    // Autosave's quiet write logs too but leaves no message.
    app.setSaveError(std::nullopt);
    {
        ScopedWriteFailure failure("replace");
        EXPECT_FALSE(app.saveProjectToCurrentURL(false));
    }
    EXPECT_FALSE(app.saveError());
    EXPECT_EQ(ProjectLogCapture::lines().size(), 2u);
    EXPECT_EQ(snapshotTree(package), before);
}

TEST_F(SavingTest, ASaveCutOffOnADriveThatCannotExchangeNamesLeavesAProjectThatReopens)
{
    openEditedCue();
    const fs::path package = dir.file("Cue.velmoraproj");
    saveAs(package);
    app.setActiveStreamers({streamer(1), streamer(2), streamer(3)});
    app.setHasUnsavedChanges(true);
    {
        // Such drives refuse the exchange; the save is killed with the old package moved aside and
        // the new one not yet in place.
        auto child = velmora::test::stopAtStep(
            [replaces = 0](std::string_view step, const fs::path& path) mutable {
                if (step == "exchange")
                    throw Error::fromErrno(EINVAL, path);
                return step == "replace" && ++replaces == 2;
            },
            [&] { app.saveProject(); });
        ASSERT_TRUE(child->stopped());
        child->kill();
    }
    ASSERT_FALSE(fs::exists(package));

    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(package)) << reopened.loadError().value_or("");
    EXPECT_EQ(reopened.activeStreamers(), app.activeStreamers());
    EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());
    fs::remove_all(reopened.midiFileURL()->parent_path());
}

TEST_F(SavingTest, WritingWithoutAMIDIFileOrToAVanishedLocationIsRefusedWithItsMessage)
{
    EXPECT_FALSE(app.writeProject(dir.file("None.velmoraproj"), true));
    EXPECT_EQ(app.saveError(), "The project could not be saved because no MIDI file is open.");
    EXPECT_FALSE(fs::exists(dir.file("None.velmoraproj")));

    openEditedCue();
    saveAs(dir.file("Moved.velmoraproj"));
    fs::rename(dir.file("Moved.velmoraproj"), dir.file("Elsewhere.velmoraproj"));
    app.setHasUnsavedChanges(true);
    EXPECT_FALSE(app.saveProject());
    ASSERT_TRUE(app.saveError());
    EXPECT_EQ(app.saveError()->rfind("The saved project location is no longer available. ", 0), 0u);
    EXPECT_EQ(ui->savePanels.size(), 1u);
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(SavingTest, TheEmbeddedCopyIsNamedAfterTheCueAndSavedBackUnchanged)
{
    openEditedCue();
    app.setCueName("1M1 / Opening: A");
    saveAs(dir.file("Named.velmoraproj"));

    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(dir.file("Named.velmoraproj")));
    ASSERT_TRUE(reopened.midiFileURL());
    EXPECT_EQ(reopened.midiFileURL()->filename(), "1M1 - Opening- A.mid");
    EXPECT_EQ(reopened.cueName(), "1M1 / Opening: A");

    ui->answerSavePanel(dir.file("Again.velmoraproj"));
    ASSERT_TRUE(reopened.saveAsProject());
    EXPECT_EQ(readFile(dir.file("Again.velmoraproj/track.mid")), readFile(dir.file("1M1 Opening.mid")));
    fs::remove_all(reopened.midiFileURL()->parent_path());

    struct Case {
        std::optional<std::string> cueName;
        std::string file;
    };
    const std::string longName(250, 'x');
    const std::string accented = std::string(199, 'a') + "\xC3\xA9"; // the two-byte letter would pass 200 bytes
    for (const Case& c : std::vector<Case>{{std::nullopt, "track.mid"},
                                           {"  \n\t ", "track.mid"},
                                           {"\xC2\xA0 Cue 3 \xE2\x80\xA8", "Cue 3.mid"},
                                           {"a\x01" "b\x7F" "c", "a-b-c.mid"},
                                           {longName, std::string(200, 'x') + ".mid"},
                                           {accented, std::string(199, 'a') + ".mid"},
                                           {"..", "...mid"}}) {
        EXPECT_EQ(ProjectFileNames::temporaryMIDIFileName(c.cueName), c.file);
    }
}

// A temporary folder that is full, read-only or not writable keeps no project from opening: the
// package's own MIDI file is loaded where it is, and the project saves in place as before.
TEST_F(SavingTest, AProjectOpensWhenTheTemporaryFolderTakesNoCopy)
{
    openEditedCue();
    app.setCueName("1M1");
    const fs::path package = dir.file("Tight.velmoraproj");
    saveAs(package);
    const std::string track = readFile(package / "track.mid");

    for (const int error : {ENOSPC, EROFS, EACCES}) {
        SCOPED_TRACE(error);
        AppState reopened{false};
        {
            ScopedWriteFailure refused("write", 1, error);
            ASSERT_TRUE(reopened.openProject(package)) << reopened.loadError().value_or("");
        }
        EXPECT_FALSE(reopened.loadError());
        EXPECT_EQ(reopened.midiFileURL(), package / "track.mid");
        EXPECT_EQ(reopened.cueName(), "1M1");
        auto streamers = reopened.activeStreamers();
        ASSERT_FALSE(streamers.empty()) << "the record was applied";

        streamers.push_back(streamer(8 + double(streamers.size())));
        reopened.setActiveStreamers(streamers);
        reopened.setHasUnsavedChanges(true);
        ASSERT_TRUE(reopened.saveProject()) << reopened.saveError().value_or("");
        EXPECT_EQ(readFile(package / "track.mid"), track);
        AppState again{false};
        ASSERT_TRUE(again.openProject(package));
        EXPECT_EQ(again.activeStreamers().size(), streamers.size());
        EXPECT_TRUE(TemporaryMIDICopy::isTemporaryCopy(*again.midiFileURL()));
    }
}

// Where no copy can be made, the message names the temporary folder and what to do, never a file of ours.
TEST_F(SavingTest, ACopyTheTemporaryFolderRefusesNamesThatFolder)
{
    const std::string folder = "\u201C" + fs::temp_directory_path().string() + "\u201D";
    for (const TemporaryFolderRefusal& c : temporaryFolderRefusals) {
        SCOPED_TRACE(c.state);
        ScopedWriteFailure refused("write", 1, c.error);
        try {
            TemporaryMIDICopy::write(readFile(writeCue("1M1.mid")), std::string("1M1"));
            ADD_FAILURE() << "the copy was written";
        } catch (const Error& failure) {
            EXPECT_EQ(failure.message(), "The temporary folder " + folder + c.state
                                             + " Free space or allow writing there, or set TMPDIR to a folder "
                                               "that can be written, then open the project again.");
        }
    }
}

TEST_F(SavingTest, TheEmbeddedCopyGoesWithItsDocumentAndIsNeverARecentFile)
{
    openEditedCue();
    saveAs(dir.file("Copy.velmoraproj"));
    const fs::path original = dir.file("1M1 Opening.mid");

    auto openedCopyFolder = [](AppState& state) {
        EXPECT_TRUE(state.midiFileURL() && TemporaryMIDICopy::isTemporaryCopy(*state.midiFileURL()));
        return state.midiFileURL()->parent_path();
    };
    std::vector<fs::path> folders;
    {
        AppState reopened{false};
        ASSERT_TRUE(reopened.openProject(dir.file("Copy.velmoraproj")));
        folders.push_back(openedCopyFolder(reopened));
        EXPECT_TRUE(reopened.recentMIDIFiles().empty());
        EXPECT_EQ(reopened.recentProjectFiles().size(), 1u);

        // Loading another MIDI file replaces the document: its copy goes.
        ASSERT_TRUE(reopened.loadMIDI(original, false));
        EXPECT_FALSE(fs::exists(folders.back()));

        ASSERT_TRUE(reopened.openProject(dir.file("Copy.velmoraproj")));
        folders.push_back(openedCopyFolder(reopened));
        reopened.closeProject();
        EXPECT_FALSE(fs::exists(folders.back()));

        ASSERT_TRUE(reopened.openProject(dir.file("Copy.velmoraproj")));
        folders.push_back(openedCopyFolder(reopened));
        ASSERT_TRUE(reopened.openProject(dir.file("Copy.velmoraproj"))); // the same project again
        EXPECT_FALSE(fs::exists(folders.back()));
        folders.push_back(openedCopyFolder(reopened));
        EXPECT_TRUE(fs::exists(folders.back()));
    } // quitting takes the last one
    EXPECT_FALSE(fs::exists(folders.back()));

    // A launch removes the copies of processes that ended without quitting, and only those.
    const fs::path abandoned = fs::temp_directory_path() / ("Velmora-" + Uuid::random().toString());
    fs::create_directory(abandoned);
    writeFile(abandoned / ".owner.lock", "");
    writeFile(abandoned / "Cue.mid", "MThd");
    const fs::path foreign = fs::temp_directory_path() / ("Velmora-" + Uuid::random().toString());
    fs::create_directory(foreign);
    writeFile(foreign / "notes.txt", "not made by a copy");
    const auto live = TemporaryMIDICopy::write("MThd", std::string("Live"));
    TemporaryMIDICopy::removeAbandoned();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live->file()));
    EXPECT_TRUE(fs::exists(foreign / "notes.txt"));
    fs::remove_all(foreign);
}

// The files of cues added to a show live in one folder of the temporary folder for as long as the
// show is open: closing it or quitting takes the folder.
TEST_F(SavingTest, TheFilesOfAddedCuesGoWithTheirShow)
{
    auto addedFolders = [](const AppState& state) {
        std::vector<fs::path> folders;
        for (const auto& [id, url] : state.cueMIDIURLs)
            if (TemporaryMIDICopy::isTemporaryCopy(url))
                folders.push_back(url.parent_path());
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        return folders;
    };
    fs::path kept;
    {
        AppState state{false};
        ASSERT_TRUE(state.loadMIDI(writeCue("A.mid"), false));
        state.addShowCues({writeCue("B.mid"), writeCue("C.mid")});
        ASSERT_TRUE(state.show());
        ASSERT_EQ(state.show()->activeAct()->cues.size(), 3u);
        std::vector<fs::path> folders = addedFolders(state);
        ASSERT_EQ(folders.size(), 1u) << "B and C are copied into one folder";
        EXPECT_TRUE(folders[0].filename().string().starts_with("Velmora-Cues-"));
        EXPECT_EQ(state.cueMIDIURLs.size(), 3u);
        for (const auto& [id, url] : state.cueMIDIURLs) {
            if (url.parent_path() == folders[0]) {
                EXPECT_EQ(readFile(url), readFile(dir.file("B.mid")));
            }
        }
        state.closeProject();
        EXPECT_FALSE(fs::exists(folders[0]));

        ASSERT_TRUE(state.loadMIDI(writeCue("D.mid"), false));
        state.addShowCues({writeCue("E.mid")});
        folders = addedFolders(state);
        ASSERT_EQ(folders.size(), 1u);
        kept = folders[0];
        EXPECT_TRUE(fs::exists(kept));
    } // quitting takes it
    EXPECT_FALSE(fs::exists(kept));
}

// Cues the temporary folder takes no copy of are not added, and the message tells that folder's state
// once, whatever the number of files; nothing is left in it and the open cue stays as it was.
TEST_F(SavingTest, CuesTheTemporaryFolderRefusesAreNotAddedAndItsStateIsTold)
{
    const fs::path temporary = dir.file("tmp");
    const velmora::test::ScopedTemporaryDirectory private_(temporary);
    ASSERT_TRUE(app.loadMIDI(writeCue("A.mid"), false));
    const std::vector<fs::path> cues = {writeCue("B.mid"), writeCue("C.mid")};
    for (const TemporaryFolderRefusal& c : temporaryFolderRefusals) {
        SCOPED_TRACE(c.state);
        {
            ScopedWriteFailure refused("write", 1, c.error);
            app.addShowCues(cues);
        }
        EXPECT_EQ(app.loadError(), "No cues were added. The temporary folder \u201C" + temporary.string() + "\u201D"
                                       + c.state
                                       + " Free space or allow writing there, or set TMPDIR to a folder that can be "
                                         "written, then add the cues again.");
        EXPECT_FALSE(app.show());
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    // Once the folder takes copies again, the same cues are added.
    app.addShowCues(cues);
    ASSERT_TRUE(app.show());
    EXPECT_EQ(app.show()->activeAct()->cues.size(), 3u);
}

// Every kind of folder of MIDI files an open document loads is found again by the next launch when
// the process that made it was killed, and removed; a running process keeps its own, and a folder
// of that shape not made by one stays.
TEST_F(SavingTest, ALaunchRemovesTheMIDIFoldersOfKilledProcessesOfEveryKind)
{
    const fs::path temporary = dir.file("tmp");
    const velmora::test::ScopedTemporaryDirectory private_(temporary);

    struct Kind {
        const char* name;
        std::string prefix;
        std::function<fs::path(std::vector<std::shared_ptr<void>>&)> make; // returns the folder
    };
    const std::vector<Kind> kinds = {
        {"an opened project's copy", "Velmora-",
         [](auto& keep) {
             auto copy = TemporaryMIDICopy::write("MThd", std::string("1M1"));
             keep.push_back(copy);
             return copy->folder();
         }},
        {"cues added to a show", "Velmora-Cues-",
         [](auto& keep) {
             auto copy = TemporaryMIDICopy::makeFolder("Cues");
             copy->add("MThd", "one.mid");
             keep.push_back(copy);
             return copy->folder();
         }},
        {"a restored version", "Velmora-Recovered-",
         [](auto& keep) {
             auto copy = TemporaryMIDICopy::makeFolder("Recovered");
             copy->add("MThd", "track.mid");
             keep.push_back(copy);
             return copy->folder();
         }},
        {"a MIDI update's revision", "Velmora-MIDI-",
         [](auto& keep) {
             auto revision = std::make_shared<MIDIRevisionFile>("MThd", "/Music/1M1 v2.mid");
             keep.push_back(revision);
             return revision->url().parent_path();
         }},
    };
    std::vector<std::shared_ptr<void>> live;
    std::vector<std::pair<std::string, fs::path>> killed, running;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const fs::path made = velmora::test::resultOfChild(
            [&] {
                static std::vector<std::shared_ptr<void>> keep; // held until the kill
                return kind.make(keep).string();
            },
            true);
        ASSERT_FALSE(made.empty());
        killed.emplace_back(kind.name, made);
        EXPECT_TRUE(fs::exists(made)) << "the kill left it";
        EXPECT_TRUE(fs::path(made).filename().string().starts_with(kind.prefix));
        running.emplace_back(kind.name, kind.make(live));
    }
    // Shapes alike that no copy made: no lock file, or a name of another shape.
    std::vector<fs::path> foreign = {temporary / ("Velmora-Cues-" + Uuid::random().toString()),
                                     temporary / ("Velmora-2-" + Uuid::random().toString()),
                                     temporary / ("Velmora-Cues-" + Uuid::random().toString() + "x"),
                                     temporary / ("Velmora-" + Uuid::random().toString().substr(1))};
    for (std::size_t i = 0; i < foreign.size(); ++i) {
        fs::create_directory(foreign[i]);
        writeFile(foreign[i] / "notes.txt", "not made by a copy");
        if (i > 0)
            writeFile(foreign[i] / ".owner.lock", "");
    }

    TemporaryMIDICopy::removeAbandoned();
    for (const auto& [name, folder] : killed)
        EXPECT_FALSE(fs::exists(folder)) << name;
    for (const auto& [name, folder] : running)
        EXPECT_TRUE(fs::exists(folder)) << name;
    for (const fs::path& folder : foreign)
        EXPECT_TRUE(fs::exists(folder / "notes.txt")) << folder;
    live.clear();
    for (const auto& [name, folder] : running)
        EXPECT_FALSE(fs::exists(folder)) << name << " goes with its owner";
}

TEST_F(SavingTest, APackageWhoseOwnTrackCannotBeReadDoesNotOpenAndStaysAsItWas)
{
    // The record still names the original MIDI file, which exists: falling back to it would open
    // "successfully" and the next save would put it in place of the package's own track.
    openEditedCue();
    const fs::path saved = dir.file("Saved.velmoraproj");
    saveAs(saved);
    const std::string projectJSON = readFile(saved / "project.json");

    AppState other{false};
    const fs::path otherCue = writeCue("Other.mid");
    ASSERT_TRUE(other.loadMIDI(otherCue, false));

    struct Damage {
        std::string name;
        std::function<void(const fs::path& track)> apply;
        std::string problem;
    };
    const std::vector<Damage> damages{
        {"missing", [](const fs::path& track) { fs::remove(track); }, "is missing"},
        {"over the cap",
         [](const fs::path& track) {
             fs::resize_file(track, VelmoraDocument::maximumMIDIBytes + 1); // sparse: costs no disk
         },
         "is too large"},
        {"a folder",
         [](const fs::path& track) {
             fs::remove(track);
             fs::create_directory(track);
         },
         "is not a regular file"},
        {"a pipe",
         [](const fs::path& track) {
             fs::remove(track);
             ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"a link to a device",
         [](const fs::path& track) {
             fs::remove(track);
             fs::create_symlink("/dev/zero", track);
         },
         "is not a regular file"},
        {"a dangling link",
         [&](const fs::path& track) {
             fs::remove(track);
             fs::create_symlink(dir.file("nowhere.mid"), track);
         },
         "is missing"},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const fs::path package = dir.file("Damaged " + std::to_string(++index) + ".velmoraproj");
        fs::create_directory(package);
        writeFile(package / "project.json", projectJSON);
        fs::copy_file(saved / "track.mid", package / "track.mid");
        damage.apply(package / "track.mid");
        const auto before = snapshotTree(package);

        other.setLoadError(std::nullopt);
        EXPECT_FALSE(other.openProject(package));
        ASSERT_TRUE(other.loadError());
        EXPECT_EQ(*other.loadError(), "The project " + Error::quotedName(package) + " could not be opened. The MIDI file "
                                      "\u201Ctrack.mid\u201D inside this project " + damage.problem
                                          + ". The project was not opened and nothing in it was changed. "
                                            "Restore the project from a backup copy, then try again.");
        EXPECT_EQ(other.midiFileURL(), otherCue); // the open cue stays, so a save cannot reach the package
        EXPECT_FALSE(other.currentProjectBookmarkData);
        EXPECT_TRUE(other.recentProjectFiles().empty());
        EXPECT_EQ(snapshotTree(package), before);
    }

    // A package from before the track was kept inside (a record without a version) never held
    // one: it opens the MIDI file its record names.
    const fs::path legacy = dir.file("Legacy.velmoraproj");
    VelmoraProject record = VelmoraProject::fromJSON(StoredFormat::parse(projectJSON));
    record.schemaVersion.reset();
    VelmoraDocument(record).buildFileWrapper().write(legacy);
    ASSERT_TRUE(other.openProject(legacy));
    EXPECT_EQ(other.midiFileURL(), dir.file("1M1 Opening.mid"));
}

TEST_F(SavingTest, FlatProjectFilesOpenAndFaultyProjectsSayWhy)
{
    const fs::path cue = writeCue("Flat Cue.mid");
    VelmoraProject project;
    project.schemaVersion = VelmoraProject::currentSchemaVersion;
    project.midiFilePath = cue.string();
    project.smpteTimecode = "01:00:00:00";
    project.cueName = "Flat";
    project.activeStreamers = {streamer(3)};
    writeFile(dir.file("flat.json"), VelmoraDocument::encodeProject(project));
    ASSERT_TRUE(app.openProject(dir.file("flat.json")));
    EXPECT_EQ(app.midiFileURL(), cue);
    EXPECT_EQ(app.cueName(), "Flat");
    EXPECT_EQ(app.activeStreamers().size(), 1u);

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string messageStart;
    };
    // A project that does not open is named, and a damaged one is told in our words.
    const auto readFailure = [](const std::string& name) { return "The project \u201C" + name + "\u201D could not be opened"; };
    const auto damaged = [&](const std::string& name) {
        return readFailure(name) + " because it is damaged or not in the right format. Choose another copy of the project, then try again.";
    };
    const std::vector<Case> cases{
        {"nomidi.json",
         [&](const fs::path& path) {
             VelmoraProject bare = project;
             bare.midiFilePath.reset();
             writeFile(path, VelmoraDocument::encodeProject(bare));
         },
         "This project does not contain a MIDI file. Ask the sender to save it again from Velmora 1.1."},
        {"Missing.velmoraproj",
         [&](const fs::path& path) {
             VelmoraProject missing = project; // a package from before the track was kept inside
             missing.schemaVersion.reset();
             missing.midiFilePath = dir.file("gone.mid").string();
             VelmoraDocument(missing).buildFileWrapper().write(path);
         },
         "MIDI file not found at saved path."},
        {"Empty.velmoraproj", [](const fs::path& path) { fs::create_directory(path); }, damaged("Empty.velmoraproj")},
        {"Newer.velmoraproj",
         [&](const fs::path& path) {
             VelmoraProject newer = project;
             newer.schemaVersion = 9;
             VelmoraDocument(newer).buildFileWrapper().write(path);
         },
         readFailure("Newer.velmoraproj") + ". This project requires a newer version of Velmora."},
        {"Broken.json", [](const fs::path& path) { writeFile(path, "{\"schemaVersion\": "); }, damaged("Broken.json")},
        {"Show.velmoraproj",
         [](const fs::path& path) {
             fs::create_directory(path);
             writeFile(path / "show.json", "{}");
         },
         "The show could not be opened. "},
        {"absent.velmoraproj", [](const fs::path&) {}, "The file \u201Cabsent.velmoraproj\u201D could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(dir.file(c.name));
        app.setLoadError(std::nullopt);
        EXPECT_FALSE(app.openProject(dir.file(c.name)));
        ASSERT_TRUE(app.loadError());
        EXPECT_EQ(app.loadError()->rfind(c.messageStart, 0), 0u) << *app.loadError();
        EXPECT_FALSE(app.isOpeningProject);
    }
    // Failures before the state is reset leave the open cue in place.
    EXPECT_EQ(app.midiFileURL(), cue);
    EXPECT_EQ(app.activeStreamers().size(), 1u);
}

TEST_F(SavingTest, OpeningOverUnsavedChangesAsksFirst)
{
    openEditedCue();
    saveAs(dir.file("Saved.velmoraproj"));
    ASSERT_TRUE(app.loadMIDI(writeCue("Other.mid"), false));
    app.setHasUnsavedChanges(true);

    ui->answerAlert("Cancel");
    EXPECT_FALSE(app.openProject(dir.file("Saved.velmoraproj")));
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Save changes before replacing this project?");
    EXPECT_EQ(app.midiFileURL(), dir.file("Other.mid"));
    EXPECT_TRUE(app.hasUnsavedChanges());

    ui->answerAlert("Discard Changes");
    ASSERT_TRUE(app.openProject(dir.file("Saved.velmoraproj")));
    EXPECT_EQ(app.cueName(), "1M1 Opening");
    EXPECT_FALSE(app.hasUnsavedChanges());
    fs::remove_all(app.midiFileURL()->parent_path());
}

TEST_F(SavingTest, AnEditorThatRefusesToCommitStopsSaveAndSaveAsWithABeep)
{
    openEditedCue();
    const auto refusal = NotificationCenter::defaultCenter().observe(DocumentEditing::notification, [](const Notification& notice) {
        std::any_cast<std::shared_ptr<DocumentEditing::Request>>(notice.object)->accepted = false;
    });
    EXPECT_FALSE(app.saveProject());
    EXPECT_FALSE(app.saveAsProject());
    EXPECT_EQ(ui->beeps, 2);
    EXPECT_TRUE(ui->savePanels.empty());
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(SavingTest, AProjectAtTheReadersLimitSavesAndReopensAndOneByteOverIsRefusedKeepingTheOldPackage)
{
    openEditedCue();
    const fs::path package = dir.file("Cue.velmoraproj");
    saveAs(package);
    const auto before = snapshotTree(package);

    // One long label brings "project.json" to exactly the reader's limit, then one byte past it.
    const Uuid id = app.activeStreamers()[0].id;
    app.setStreamerLabel(id, std::string("a"));
    const std::size_t base = VelmoraDocument::encodeProject(VelmoraProject(app)).size();
    const std::string atLimit(1 + VelmoraDocument::maximumProjectBytes - base, 'a');
    app.setStreamerLabel(id, atLimit + "b");
    app.setHasUnsavedChanges(true);
    ProjectLogCapture log;
    EXPECT_FALSE(app.saveProject());
    EXPECT_EQ(ProjectLogCapture::lines().size(), 1u);
    ASSERT_TRUE(app.saveError());
    EXPECT_EQ(*app.saveError(), "The project could not be saved. The project is too large to save: it is larger "
                                "than 64 MB. Remove some events or shorten their labels, then save again.");
    EXPECT_EQ(snapshotTree(package), before);
    EXPECT_TRUE(app.hasUnsavedChanges());

    app.setStreamerLabel(id, atLimit);
    ASSERT_TRUE(app.saveProject());
    EXPECT_EQ(fs::file_size(package / "project.json"), VelmoraDocument::maximumProjectBytes);
    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(package)) << reopened.loadError().value_or("");
    EXPECT_EQ(reopened.activeStreamers()[0].label, atLimit);
}

TEST_F(SavingTest, TextsThatAreNotUTF8AreStoredAsShownWhateverTheirWayIn)
{
    // A MIDI file whose name is Latin-1, as an old disk or archive gives it.
    const fs::path latin1 = dir.file("Caf\xE9.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 16).write(latin1);
    ASSERT_TRUE(app.loadMIDI(latin1, false));
    EXPECT_EQ(app.cueName(), "Caf\uFFFD");

    app.setActiveStreamers({streamer(2)});
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = 3;
    app.setActivePunches(std::vector<PunchConfig>{punch});
    app.setStreamerLabel(app.activeStreamers()[0].id, std::string("\x93Hit\x94"));
    app.setPunchLabel(punch.id, "Bo\xEEte");
    app.setEndLabel("Fin\xC3");
    app.setCountInLabel("\xFF\xFEI");
    app.setTextFontName("Ari\xE1l");
    ASSERT_TRUE(app.addPaletteColor("Cr\xE8me", RGBColor{1, 1, 0.8}));
    const std::string r = "\uFFFD";
    EXPECT_EQ(app.activeStreamers()[0].label, r + "Hit" + r);
    EXPECT_EQ(app.activePunches()[0].label, "Bo" + r + "te");
    EXPECT_EQ(app.endLabel(), "Fin" + r);
    EXPECT_EQ(app.countInLabel(), r + r + "I");
    EXPECT_EQ(app.textFontName(), "Ari" + r + "l");
    EXPECT_EQ(app.colorPalette().back().name, "Cr" + r + "me");

    // What is shown is what is stored, and what is stored opens as it was.
    const fs::path package = dir.file("Cue.velmoraproj");
    saveAs(package);
    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(package)) << reopened.loadError().value_or("");
    EXPECT_EQ(reopened.cueName(), app.cueName());
    EXPECT_EQ(reopened.activeStreamers(), app.activeStreamers());
    EXPECT_EQ(reopened.activePunches(), app.activePunches());
    EXPECT_EQ(reopened.endLabel(), app.endLabel());
    EXPECT_EQ(reopened.countInLabel(), app.countInLabel());
    EXPECT_EQ(reopened.textFontName(), app.textFontName());
    EXPECT_EQ(reopened.colorPalette(), app.colorPalette());
}

// The window title, the Save As suggestion and the recent MIDI files speak of the user's own files,
// never of a copy or a member of ours.
TEST_F(SavingTest, TitleSaveAsAndRecentsUseTheUsersNamesAfterAnUpdateAndInTheFallback)
{
    const auto suggested = [&] {
        ui->answerSavePanel(std::nullopt);
        app.saveAsProject();
        return ui->savePanels.back().suggestedName;
    };
    const auto recentNames = [&] {
        std::vector<std::string> names;
        for (const auto& entry : app.recentMIDIFiles())
            names.push_back(entry.displayName);
        return names;
    };

    // After Update Cue MIDI the cue plays the file the user chose, under its own name.
    openEditedCue("1M1.mid");
    MidiBuilder().tempo(100).timeSignature(4, 4).track(1).note(60, 0, 16).write(dir.file("1M1 v2.mid"));
    app.applyMIDIUpdate(app.previewMIDIUpdate(dir.file("1M1 v2.mid")));
    ASSERT_NE(app.midiFileURL(), dir.file("1M1.mid"));
    EXPECT_EQ(ContentView::windowTitle(app), QString::fromUtf8("1M1 v2 \u2014 Edited"));
    EXPECT_EQ(suggested(), "1M1 v2.velmoraproj");
    EXPECT_EQ(recentNames(), std::vector<std::string>{"1M1.mid"});

    // A project opened where the temporary folder takes no copy loads its own "track.mid" in place.
    app.setCueName("Main Title");
    const fs::path package = dir.file("Score.velmoraproj");
    saveAs(package);
    AppState reopened{false};
    {
        ScopedWriteFailure refused("write", 1, ENOSPC);
        ASSERT_TRUE(reopened.openProject(package)) << reopened.loadError().value_or("");
    }
    ASSERT_EQ(reopened.midiFileURL(), package / "track.mid");
    EXPECT_EQ(ContentView::windowTitle(reopened), "Main Title");
    ui->answerSavePanel(std::nullopt);
    reopened.saveAsProject();
    EXPECT_EQ(ui->savePanels.back().suggestedName, "Main Title.velmoraproj");
    for (const auto& entry : reopened.recentMIDIFiles())
        EXPECT_NE(entry.displayName, "track.mid");
}

// Folders named in Latin-1 and in Shift-JIS, as drives formatted on other systems hold them: the
// project's place is kept to the byte, so Save writes there without asking, autosave runs, and Open
// Recent and reopening find it.
TEST_F(SavingTest, AProjectAtAPathThatIsNotUTF8KeepsItsPlaceForSaveAutosaveAndOpenRecent)
{
    for (const std::string& folder : {std::string("Caf\xE9"), std::string("\x83\x65\x83\x58\x83\x67")}) {
        SCOPED_TRACE(folder.size() == 4 ? "Latin-1" : "Shift-JIS");
        fs::create_directories(dir.file(folder));
        const fs::path package = dir.file(folder) / "Cue.velmoraproj";
        openEditedCue();
        saveAs(package);
        ASSERT_TRUE(app.currentProjectBookmarkData);
        EXPECT_EQ(Bookmark::storedPath(QByteArray::fromStdString(*app.currentProjectBookmarkData)), package);
        const auto panels = ui->savePanels.size();

        app.setActiveStreamers({streamer(6), streamer(9)});
        app.setHasUnsavedChanges(true);
        ASSERT_TRUE(app.performAutosave());
        EXPECT_FALSE(app.hasUnsavedChanges());
        app.setActiveStreamers({streamer(6), streamer(9), streamer(12)});
        app.setHasUnsavedChanges(true);
        ASSERT_TRUE(app.saveProject());
        EXPECT_EQ(ui->savePanels.size(), panels);

        ASSERT_FALSE(app.recentProjectFiles().empty());
        AppState reopened{false};
        reopened.openRecentProject(app.recentProjectFiles().front());
        EXPECT_FALSE(reopened.loadError());
        EXPECT_EQ(reopened.activeStreamers(), app.activeStreamers());
        ASSERT_TRUE(reopened.currentProjectBookmarkData);
        EXPECT_EQ(Bookmark::storedPath(QByteArray::fromStdString(*reopened.currentProjectBookmarkData)), package);
        if (reopened.midiFileURL())
            fs::remove_all(reopened.midiFileURL()->parent_path());
    }
}

// A save cut off between its two renames, on a drive that cannot exchange names, leaves nothing
// under the project's name; Open Recent puts it back and opens it, a name too long for the hidden
// names to carry included.
TEST_F(SavingTest, OpenRecentPutsBackAProjectWhoseSaveWasCutOffBetweenItsTwoRenames)
{
    for (const std::size_t length : {20u, 240u}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const std::string extension = ".velmoraproj";
        const fs::path package = dir.file(std::string(length - extension.size(), 'c') + extension);
        openEditedCue();
        saveAs(package);
        const AppState::RecentFileEntry entry = app.recentProjectFiles().front();
        app.setActiveStreamers({streamer(6), streamer(9)});
        const VelmoraDocument edited(VelmoraProject(app), readFile(dir.file("1M1 Opening.mid")));
        ASSERT_NO_FATAL_FAILURE(cutOffBetweenTheRenames(edited, package));
        ASSERT_FALSE(fs::exists(package));

        AppState reopened{false};
        reopened.openRecentProject(entry);
        EXPECT_FALSE(reopened.loadError()) << reopened.loadError().value_or("");
        EXPECT_EQ(reopened.activeStreamers().size(), 2u);
        if (reopened.midiFileURL())
            fs::remove_all(reopened.midiFileURL()->parent_path());
    }
}

// A save cut off between its two renames on another computer (or on this one before its host name
// or machine id changed) is never settled here on its own: opening the project, or Open Recent, says
// what it found and, while that writer's lock is free, offers to put the newest complete copy back.
// The user decides; nothing is removed, and a Cancel changes nothing.
TEST_F(SavingTest, AProjectWhoseSaveAnotherComputerCutOffIsPutBackOnlyWhenTheUserSaysSo)
{
    struct Case {
        const char* name;
        bool recent;          // Open Recent, else Open
        const char* answer;   // the button chosen; "" when nothing should be offered
        bool onlyOldLeft;     // the new copy is gone, the old one is all there is
        bool writerLocked;    // the other computer's save still holds its lock
        int expectedStreamers; // 0: nothing opens
    };
    const std::vector<Case> cases{
        {"Open, put back", false, "Put Back", false, false, 2},
        {"Open Recent, put back", true, "Put Back", false, false, 2},
        {"Open, cancelled", false, "Cancel", false, false, 0},
        {"Open Recent, cancelled", true, "Cancel", false, false, 0},
        {"only the old copy left, put back", false, "Put Back", true, false, 1},
        {"the writer still holds its lock", false, "", false, true, 0},
    };
    const std::string mine = "h" + FileSystem::testing::hostIdentity() + "-";
    const std::string theirs = mine == "h0badcafe-" ? "h0badcaff-" : "h0badcafe-";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path package = folder.file("Cue.velmoraproj");
        openEditedCue();
        saveAs(package);
        const AppState::RecentFileEntry entry = app.recentProjectFiles().front();
        app.setActiveStreamers({streamer(6), streamer(9)});
        const VelmoraDocument edited(VelmoraProject(app), readFile(dir.file("1M1 Opening.mid")));
        ASSERT_NO_FATAL_FAILURE(cutOffBetweenTheRenames(edited, package));
        // What that save left, as another computer's save names it.
        for (const std::string& name : velmora::test::hiddenEntries(folder.path())) {
            std::string renamed = name;
            renamed.replace(renamed.find(mine), mine.size(), theirs);
            fs::rename(folder.file(name), folder.file(renamed));
            if (c.onlyOldLeft && renamed.starts_with(".velmora-save-"))
                fs::remove_all(folder.file(renamed));
        }
        std::vector<std::string> left = velmora::test::hiddenEntries(folder.path());
        std::sort(left.begin(), left.end());
        ASSERT_EQ(left.size(), c.onlyOldLeft ? 1u : 2u);
        int lock = -1;
        if (c.writerLocked) {
            lock = ::open(folder.file(left.back()).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }

        AppState reopened{false};
        const std::size_t alertsBefore = ui->alerts.size();
        if (*c.answer)
            ui->answerAlert(c.answer);
        const bool opened = c.recent ? (reopened.openRecentProject(entry), reopened.midiFileURL().has_value())
                                     : reopened.openProject(package);
        if (lock >= 0)
            ::close(lock);
        EXPECT_EQ(opened, c.expectedStreamers > 0) << reopened.loadError().value_or("");
        if (*c.answer) {
            EXPECT_EQ(ui->alerts.size(), alertsBefore + 1);
        }
        if (*c.answer && ui->alerts.size() == alertsBefore + 1) {
            EXPECT_EQ(ui->alerts.back().title, "Put Back the Last Complete Copy of \u201CCue.velmoraproj\u201D?");
            EXPECT_NE(ui->alerts.back().message.find("by another computer was interrupted"), std::string::npos);
            EXPECT_EQ(ui->alerts.back().buttons, (std::vector<std::string>{"Cancel", "Put Back"}));
            // Return, a first Space and Escape all answer "Cancel", which the "Cancel" case shows changes nothing.
            EXPECT_EQ(UserInteraction::defaultChoice(ui->alerts.back()), 0u);
            EXPECT_EQ(UserInteraction::cancelChoice(ui->alerts.back()), 0u);
        } else if (!*c.answer) {
            EXPECT_EQ(ui->alerts.size(), alertsBefore);
            EXPECT_EQ(reopened.loadError().value_or(""),
                      "The project \u201CCue.velmoraproj\u201D is being saved by another computer. Wait for that save to "
                      "finish, then open the project again.");
        }
        if (opened) {
            EXPECT_EQ(reopened.activeStreamers().size(), std::size_t(c.expectedStreamers));
            // The copy not put back stays hidden, for its own computer to settle.
            EXPECT_EQ(velmora::test::hiddenEntries(folder.path()).size(), left.size() - 1);
            fs::remove_all(reopened.midiFileURL()->parent_path());
        } else {
            EXPECT_FALSE(fs::exists(package));
            std::vector<std::string> after = velmora::test::hiddenEntries(folder.path());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, left);
            if (std::string(c.answer) == "Cancel") {
                EXPECT_FALSE(reopened.loadError()) << *reopened.loadError(); // the user's choice needs no message
            }
        }
    }
}

// Opening a show, through the Open command's own path, while another process saves it in place over
// and over: on a drive that cannot exchange names the opener can meet "show.json" missing while it is
// replaced; it waits for that save and opens the show, never calling it damaged or a cue project.
TEST_F(SavingTest, AShowOpensWhileAnotherProcessSavesItInPlace)
{
    for (const bool onFuse : {false, true}) {
        SCOPED_TRACE(onFuse ? "on a FUSE drive" : "on the local disk");
        TempDir root;
        const auto fuse = onFuse ? std::make_unique<velmora::test::FuseDrive>(root) : nullptr;
        if (fuse && !fuse->mounted())
            continue; // no FUSE drive can be mounted here
        const fs::path package = (fuse ? fuse->path() : root.path()) / "Live.velmoraproj";
        ShowProject shows[2] = {velmora::test::twoActShowProject("A"), velmora::test::twoActShowProject("B")};
        ShowPackage::Sources sources[2];
        for (int i = 0; i < 2; ++i)
            for (const ShowCue& c : shows[i].allCues())
                sources[i].midiData[c.id] = velmora::test::plainCueMidi().bytes();
        ShowPackage::write(shows[0], sources[0], package);
        const velmora::test::SavingLoop saver(
            [&](int save) { ShowPackage::write(shows[save % 2], sources[save % 2], package); });
        for (int open = 0; open < 60; ++open) {
            AppState opening{false};
            ASSERT_TRUE(opening.openProject(package)) << "open " << open << ": " << opening.loadError().value_or("");
            ASSERT_TRUE(opening.show());
            EXPECT_TRUE(opening.show()->name == "A" || opening.show()->name == "B");
        }
        EXPECT_TRUE(saver.running()) << "the saving process stopped";
    }
}
