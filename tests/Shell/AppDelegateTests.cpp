/*
 * Checks how the application delegate answers requests from outside: quitting, opened project
 * files, command URLs and launch arguments, plus the channel by which a second launch reaches the
 * first. The fixture's delegate knows no state until a test calls setAppState, which lets tests
 * look at both sides of that hand-over. Answers to alerts and save panels are scripted before the
 * call that asks for them. After sending URLs, tests turn the main loop before they look at the
 * result.
 */
#include "Shell/AppDelegate.h"

#include "Shell/InstanceChannel.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A fixed number of turns also suits checks that nothing happened, where there is no condition to
// wait for.
void settle() { velmora::test::runMainLoopTurns(10); }

class AppDelegateTest : public ::testing::Test {
protected:
    // The file lands in the fixture's temporary folder, so calling this again with the same name
    // gives the same path.
    fs::path cue(const std::string& name)
    {
        const auto path = dir.file(name);
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 16).write(path);
        return path;
    }
    // A cue saved as a project, then changed again.
    fs::path changedProject()
    {
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a path.
        EXPECT_TRUE(state.loadMIDI(cue("Cue.mid"), false));
        const auto project = dir.file("Cue.velmoraproj");
        EXPECT_TRUE(state.writeProject(project, true));
        // Saving as a project asks for a location, so the answer has to be ready beforehand. The
        // punch comes after the save and is therefore the change that is not yet on disk.
        ui->answerSavePanel(project);
        EXPECT_TRUE(state.saveAsProject());
        state.addPunch(1.0);
        EXPECT_TRUE(state.hasUnsavedChanges());
        return project;
    }

    // The delegate is declared last and so destroyed first, before the state it may have been
    // given.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState state{false};
    AppDelegate delegate;
};

} // namespace

TEST_F(AppDelegateTest, QuittingWithoutChangesOrStateIsImmediate)
{
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
    delegate.setAppState(&state);
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
    EXPECT_TRUE(ui->alerts.empty());

    // An announced update installation holds the quit without asking anything.
    delegate.quitBlockedByUpdate = [] { return true; };
    // The state still has no changes, as the terminateNow above shows, so this cancel can only
    // come from the update hook.
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    EXPECT_TRUE(ui->alerts.empty());
}

// One changed project serves the three answers in turn. Cancel and Quit Without Saving leave the
// changes in place, while Save & Quit clears them and therefore has to come last.
TEST_F(AppDelegateTest, EachAnswerToTheUnsavedChangesQuestion)
{
    delegate.setAppState(&state);
    changedProject();
    const std::size_t punches = state.activePunches().size();

    ui->answerAlert("Cancel");
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Save Changes Before Quitting?");
    EXPECT_EQ(ui->alerts[0].message, "Unsaved changes to \u201CCue\u201D will be lost.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Save & Quit", "Quit Without Saving", "Cancel"}));
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_EQ(state.activePunches().size(), punches);

    ui->answerAlert("Quit Without Saving");
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
    EXPECT_TRUE(state.hasUnsavedChanges()); // nothing written

    // No save panel answer is scripted, because the project already got its location in
    // changedProject.
    ui->answerAlert("Save & Quit");
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
    EXPECT_FALSE(state.hasUnsavedChanges());
    // Reading the file into a second state shows that the added punch reached the disk, not merely
    // that the unsaved flag was cleared.
    AppState reopened{false};
    ASSERT_TRUE(reopened.openProject(dir.file("Cue.velmoraproj")));
    EXPECT_EQ(reopened.activePunches().size(), punches);
}

TEST_F(AppDelegateTest, ASaveThatDoesNotHappenKeepsTheAppAndTheChanges)
{
    delegate.setAppState(&state);
    ASSERT_TRUE(state.loadMIDI(cue("New.mid"), false));
    state.addPunch(1.0);
    // This quit asks twice, first the alert and then the save panel, and both answers must be in
    // place before it starts. An empty panel answer stands for cancelling.
    ui->answerAlert("Save & Quit");
    ui->answerSavePanel(std::nullopt); // a document never saved asks where; the user cancels
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    EXPECT_TRUE(state.hasUnsavedChanges());

    // An editor that cannot commit its entry refuses the quit with a beep, before any question.
    const auto alerts = ui->alerts.size();
    // Returning false is how an observer refuses to commit. The changes are still unsaved, so
    // without the refusal the quit would ask again and the alert count would grow.
    auto refusing = DocumentEditing::observeCommitRequests([] { return false; });
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(ui->alerts.size(), alerts);
}

TEST_F(AppDelegateTest, ProjectsWaitForTheHandOverAndOpenInOrder)
{
    ASSERT_TRUE(state.loadMIDI(cue("A.mid"), false));
    ASSERT_TRUE(state.writeProject(dir.file("A.velmoraproj"), true));
    ASSERT_TRUE(state.loadMIDI(cue("B.mid"), false));
    ASSERT_TRUE(state.writeProject(dir.file("B.velmoraproj"), true));
    // Closing leaves no MIDI file open, so the later check before the hand-over starts from an
    // empty state.
    state.closeProject();

    const QUrl first = QUrl::fromLocalFile(QString::fromStdString(dir.file("A.velmoraproj").string()));
    // The file is still called B.velmoraproj at this point. The URL is queued all the same, so
    // queueing goes by the extension, in whatever letter case, and does not need the file to exist
    // under that name.
    const QUrl second = QUrl::fromLocalFile(QString::fromStdString(dir.file("B.VelmoraProj").string()));
    delegate.openURLs({first, QUrl("velmora://play"), QUrl::fromLocalFile("/tmp/notes.txt")});
    delegate.openURLs({second});
    // Only the two projects are kept, in the order they came. The play command and the text file
    // are not queued.
    EXPECT_EQ(delegate.pendingProjectURLs(), (std::vector<QUrl>{first, second}));
    settle();
    EXPECT_FALSE(state.midiFileURL()); // nothing opens before the hand-over

    // The rename has to come before setAppState, which starts the opening of the queued projects.
    fs::rename(dir.file("B.velmoraproj"), dir.file("B.VelmoraProj"));
    delegate.setAppState(&state);
    // The hand-over itself empties the queue, before the main loop turns.
    EXPECT_TRUE(delegate.pendingProjectURLs().empty());
    settle();
    ASSERT_TRUE(state.midiFileURL());
    EXPECT_EQ(state.midiFileURL()->stem(), "B"); // both opened, the second last
    EXPECT_FALSE(state.isPlaying());             // the command before the hand-over was dropped
    // Deletes the folder that holds the opened project's MIDI file. The state still names that
    // file, so this stays the last step.
    fs::remove_all(state.midiFileURL()->parent_path());
}

TEST_F(AppDelegateTest, CommandURLs)
{
    delegate.setAppState(&state);
    // Sends one URL and lets the main loop turn, so the lines after a call can check its effect
    // directly.
    auto run = [this](const char* url) {
        delegate.openURLs({QUrl(url)});
        settle();
    };

    run("velmora://save");
    EXPECT_EQ(state.loadError(), "Open a MIDI file or Velmora project before using a Stream Deck command.");
    // The error is cleared so that the later check for no error speaks only for the commands in
    // between.
    state.setLoadError(std::nullopt);

    ASSERT_TRUE(state.loadMIDI(cue("Cue.mid"), false));
    state.setColorPalette({PaletteColor("Green", "#00FF00"), PaletteColor("RED", "#FF0000"),
                           PaletteColor("red", "#880000")});

    // QUrl lowers the case of scheme and host when parsing, so this arrives as an ordinary
    // toggleclick.
    run("VELMORA://TOGGLECLICK");
    EXPECT_TRUE(state.isClickMuted());
    run("velmora://togglesnap");
    EXPECT_FALSE(state.isMagneticSnappingEnabled());
    run("velmora://unknown");
    run("velmora:");
    EXPECT_FALSE(state.loadError());

    // Colour names match in any case; the first "color" item counts; an unknown name still adds.
    struct Case {
        const char* url;
        std::string hex;
    };
    // The first case has two colour items: COLOR=red comes first and wins over green. "red" then
    // fits both "RED" and "red" in the palette, and the earlier entry decides, giving #FF0000 and
    // not #880000.
    const Case cases[] = {
        {"velmora://addstreamer?COLOR=red&color=green", "#FF0000"},
        {"velmora://addStreamer?color=Green", "#00FF00"},
    };
    for (const Case& c : cases) {
        // Moving the playhead gives each new streamer a position of its own.
        state.setPlayheadPosition(state.playheadPosition() + 4);
        run(c.url);
        ASSERT_FALSE(state.activeStreamers().empty()) << c.url;
        // Adding a streamer selects it, and that is how the new one is found here. The search
        // relies on the selection no longer holding an older streamer.
        const auto& added = *std::find_if(state.activeStreamers().begin(), state.activeStreamers().end(),
                                          [&](const StreamerConfig& s) { return state.selectedStreamerIDs().count(s.id); });
        EXPECT_EQ(added.color.hex, c.hex) << c.url;
    }
    const auto before = state.activeStreamers().size();
    state.setPlayheadPosition(state.playheadPosition() + 4);
    run("velmora://addstreamer?color=teal");
    EXPECT_EQ(state.activeStreamers().size(), before + 1);

    // During an export every command only says to wait.
    state.setIsExporting(true);
    // Snapping was switched off earlier in this test, so a toggle that ran would turn it on again.
    // The message goes to exportError, not to loadError as for a missing document.
    run("velmora://togglesnap");
    EXPECT_FALSE(state.isMagneticSnappingEnabled());
    EXPECT_EQ(state.exportError(), "Wait for the current export to finish or cancel it before using another command.");
}

TEST_F(AppDelegateTest, ArgumentsBecomeURLs)
{
    // Six arguments give five URLs because the empty one is dropped. A plain path becomes a file
    // URL, with a relative one resolved against the given folder: Cue.velmoraproj becomes
    // /home/u/Cue.velmoraproj. Arguments with a scheme pass through, even a MIDI file, which is
    // not a project.
    const auto urls = AppDelegate::urlsFromArguments(
        {"Cue.velmoraproj", "/abs/Show.velmoraproj", "velmora://play", "VELMORA:stop", "", "file:///x/y.mid"}, "/home/u");
    ASSERT_EQ(urls.size(), 5u);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile("/home/u/Cue.velmoraproj"));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile("/abs/Show.velmoraproj"));
    EXPECT_EQ(urls[2], QUrl("velmora://play"));
    EXPECT_EQ(urls[3].scheme().toLower(), "velmora");
    EXPECT_EQ(urls[4], QUrl::fromLocalFile("/x/y.mid"));
}

TEST(InstanceChannel, ASecondLaunchHandsItsArgumentsToTheFirst)
{
    TempDir dir;
    const QString socket = QString::fromStdString(dir.file("velmora.socket").string());
    // A false result tells the caller that no earlier launch took the arguments.
    EXPECT_FALSE(InstanceChannel::forward({"a"}, socket)); // nobody listens yet

    InstanceChannel running;
    ASSERT_TRUE(running.listen(socket));
    // The socket is for its owner only.
    EXPECT_EQ(fs::status(dir.file("velmora.socket")).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // The spy is connected before anything is sent, so it cannot miss the signal.
    QSignalSpy received(&running, &InstanceChannel::received);
    ASSERT_TRUE(InstanceChannel::forward({"/x/Cue.velmoraproj", "velmora://play"}, socket));
    // The signal arrives while the main loop turns, hence the wait. The two arguments come as one
    // list in a single signal.
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{"/x/Cue.velmoraproj", "velmora://play"}));

}

TEST(InstanceChannel, TheFallbackFolderIsUsedOnlyWhenItIsThisUsersPrivateFolder)
{
    TempDir dir;
    const QString base = QString::fromStdString(dir.path().string());
    // The user's numeric id is part of the folder name, so users sharing the same base folder get
    // different folders.
    const fs::path folder = dir.path() / ("velmora-" + std::to_string(getuid()));
    // A given runtime folder is returned as it is, and the base plays no part.
    EXPECT_EQ(InstanceChannel::socketFolder("/run/user/1000", base), "/run/user/1000");

    // Made where missing, for its owner only.
    EXPECT_EQ(InstanceChannel::socketFolder({}, base), QString::fromStdString(folder.string()));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    // Others may enter it: refused, and no socket path is offered.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The folder now has mode 755 instead of 700. It is refused and not tightened, and the result
    // is an empty string.
    EXPECT_TRUE(InstanceChannel::socketFolder({}, base).isEmpty());
    InstanceChannel channel;
    // Both ends refuse an empty path, so a refused folder ends in a plain failure.
    EXPECT_FALSE(channel.listen(QString()));
    EXPECT_FALSE(InstanceChannel::forward({"a"}, QString()));

    // A link to a private folder, or a file in its place: refused.
    fs::remove(folder);
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // The link's target is private in itself, so the refusal can only be due to the link.
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_TRUE(InstanceChannel::socketFolder({}, base).isEmpty());
    // This removes the link and not the folder it points to, freeing the name for the plain file.
    fs::remove(folder);
    // The temporary stream closes at the end of this statement, so the file exists before the
    // check.
    std::ofstream(folder) << "x";
    EXPECT_TRUE(InstanceChannel::socketFolder({}, base).isEmpty());
}

// A new show counts as unchanged even though it was never saved. Renaming the act is what makes
// the quit ask.
TEST_F(AppDelegateTest, AnUntouchedNewShowQuitsWithoutAskingAndAnEditedOneAsks)
{
    delegate.setAppState(&state);
    state.newShow();
    settle();
    EXPECT_FALSE(state.hasUnsavedChanges());
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
    EXPECT_TRUE(ui->alerts.empty());

    state.renameAct("Act One");
    EXPECT_TRUE(state.hasUnsavedChanges());
    ui->answerAlert("Cancel");
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Save Changes Before Quitting?");
}

TEST_F(AppDelegateTest, EveryOutsideCommandEndsTheEditInProgressFirst)
{
    delegate.setAppState(&state);
    ASSERT_TRUE(state.loadMIDI(cue("Cue.mid"), false));
    // A field with typed text: it commits when asked, and records whether the command had run by then.
    bool refuse = false;
    int commits = 0;
    bool clickMutedAtCommit = false;
    // The observer captures by reference, so setting refuse later changes its answer without
    // registering it again.
    auto field = DocumentEditing::observeCommitRequests([&] {
        ++commits;
        clickMutedAtCommit = state.isClickMuted();
        return !refuse;
    });
    for (const char* verb : {"play", "stop", "returntostart", "stepback", "stepforward", "addstreamer", "toggleclick",
                             "togglesnap", "save"}) {
        commits = 0;
        delegate.openURLs({QUrl(QString("velmora://") + verb)});
        settle();
        // At least one request is enough, since a command may ask more than once. What each verb
        // does is not checked in this loop.
        EXPECT_GE(commits, 1) << verb;
    }
    commits = 0;
    delegate.openURLs({QUrl("velmora://unknown")});
    settle();
    EXPECT_EQ(commits, 0) << "a verb that does nothing leaves the edit alone";

    // The entry is taken before the command acts.
    const bool muted = state.isClickMuted();
    // The loop above already toggled the click once, so the value is read afresh just before this
    // command. If the observer saw that same value, the commit came before the toggle.
    delegate.openURLs({QUrl("velmora://toggleclick")});
    settle();
    EXPECT_EQ(clickMutedAtCommit, muted);
    EXPECT_NE(state.isClickMuted(), muted);

    // A field that cannot take its entry stops the command with a beep.
    refuse = true;
    const int beeps = ui->beeps;
    const bool playing = state.isPlaying();
    delegate.openURLs({QUrl("velmora://play"), QUrl("velmora://toggleclick")});
    settle();
    EXPECT_EQ(state.isPlaying(), playing);
    EXPECT_NE(state.isClickMuted(), muted);
    // The two commands are refused one by one, with a beep each. The click still differs from the
    // value read before the earlier toggle; had this second toggle run, the two would be equal
    // again.
    EXPECT_EQ(ui->beeps, beeps + 2);
    state.stopAndRewind();
}
