/*
 * Exercises the scripted replacement for alerts, file panels, beeps and desktop requests, and the
 * rule that picks a panel's starting folder. A typical test makes a ScopedUserInteraction, queues
 * answers on it, calls through UserInteraction::current() and then reads the calls back from the
 * scripted object's records. An answer serves one call, so the order of queueing matters, and a
 * call with no answer left gets a fixed default.
 */
#include "Platform/UserInteraction.h"
#include "Support/ScriptedUserInteraction.h"

#include "Support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

using velmora::test::ScopedUserInteraction;

TEST(ScriptedUserInteraction, RecordsAlertsAndAnswersByButtonTitle)
{
    ScopedUserInteraction scripted;
    scripted->answerAlert("Quit Without Saving");
    UserInteraction::Alert alert{"Save Changes Before Quitting?", "Unsaved changes will be lost.",
                                 {"Save & Quit", "Quit Without Saving", "Cancel"}};
    // Fetched after the scoped interaction is made, so that the reference is to the scripted one.
    UserInteraction& ui = UserInteraction::current();
    // The result is the position in the button list: "Quit Without Saving" is the second title,
    // hence 1.
    EXPECT_EQ(ui.runAlert(alert), 1);
    EXPECT_EQ(ui.runAlert(alert), 0); // unscripted: the first (default) button
    ASSERT_EQ(scripted->alerts.size(), 2u);
    EXPECT_EQ(scripted->alerts[0].title, "Save Changes Before Quitting?");
    EXPECT_EQ(scripted->alerts[0].message, "Unsaved changes will be lost.");
    // The default choice is recorded as well, by title and in the order of the calls.
    EXPECT_EQ(scripted->alertChoices, (std::vector<std::string>{"Quit Without Saving", "Save & Quit"}));
}

TEST(ScriptedUserInteraction, AnswersPanelsInOrderAndCancelsUnscriptedOnes)
{
    ScopedUserInteraction scripted;
    scripted->answerOpenPanel({"/tmp/a.mid", "/tmp/b.mid"});
    scripted->answerSavePanel(std::filesystem::path("/tmp/cue.velmoraproj"));
    UserInteraction& ui = UserInteraction::current();

    UserInteraction::OpenPanel open;
    open.title = "Import MIDI";
    open.fileExtensions = {"mid", "midi"};
    open.allowsMultipleSelection = true;
    EXPECT_EQ(ui.runOpenPanel(open), (std::vector<std::filesystem::path>{"/tmp/a.mid", "/tmp/b.mid"}));
    // A cancelled open panel gives an empty list, while a cancelled save panel gives nullopt.
    EXPECT_TRUE(ui.runOpenPanel(open).empty());

    UserInteraction::SavePanel save;
    save.suggestedName = "Untitled";
    EXPECT_EQ(ui.runSavePanel(save), std::filesystem::path("/tmp/cue.velmoraproj"));
    EXPECT_EQ(ui.runSavePanel(save), std::nullopt);

    ASSERT_EQ(scripted->openPanels.size(), 2u);
    EXPECT_EQ(scripted->openPanels[0].fileExtensions, (std::vector<std::string>{"mid", "midi"}));
    ASSERT_EQ(scripted->savePanels.size(), 2u);
    EXPECT_EQ(scripted->savePanels[0].suggestedName, "Untitled");
}

TEST(ScriptedUserInteraction, CountsBeepsAndRecordsDesktopRequests)
{
    ScopedUserInteraction scripted;
    UserInteraction& ui = UserInteraction::current();
    ui.beep();
    ui.beep();
    ui.revealInFileManager({"/tmp/out.mov"});
    ui.openURL("https://example.org/help");
    ui.postNotification("Export Complete", "Cue 1.mov is ready.");
    EXPECT_EQ(scripted->beeps, 2);
    // One call may name several files, so the record is a list of lists: here one call with one
    // path.
    EXPECT_EQ(scripted->revealed, (std::vector<std::vector<std::filesystem::path>>{{"/tmp/out.mov"}}));
    EXPECT_EQ(scripted->openedURLs, (std::vector<std::string>{"https://example.org/help"}));
    ASSERT_EQ(scripted->notifications.size(), 1u);
    EXPECT_EQ(scripted->notifications[0].body, "Cue 1.mov is ready.");
}

TEST(ScriptedUserInteraction, TheTestRunNeverFallsThroughToRealDialogs)
{
    // The test entry installs a scripted interaction before any test runs.
    EXPECT_NE(dynamic_cast<velmora::test::ScriptedUserInteraction*>(&UserInteraction::current()), nullptr);
    { ScopedUserInteraction scripted; }
    // Ending a scoped interaction must leave a scripted one in charge again. The cast gives null
    // for an object of any other type.
    EXPECT_NE(dynamic_cast<velmora::test::ScriptedUserInteraction*>(&UserInteraction::current()), nullptr);
}

TEST(UserInteractionPanels, StartInTheDocumentFolderElseTheLastOfTheirKindElseHome)
{
    ScopedUserInteraction scripted;
    velmora::test::TempDir dir;
    const auto document = dir.file("Score");
    const auto exports = dir.file("Deliveries");
    std::filesystem::create_directories(document);
    std::filesystem::create_directories(exports);
    UserInteraction& ui = UserInteraction::current();
    // Runs a save panel that names no folder of its own and returns the folder it was handed. The
    // call also uses up a queued answer if there is one.
    auto startOf = [&](const std::string& kind) {
        UserInteraction::SavePanel panel;
        panel.folderKind = kind;
        ui.runSavePanel(panel);
        return scripted->savePanels.back().directory;
    };
    // The document folder is shared state, so it is cleared before the fallback to the home folder
    // is checked.
    UserInteraction::setDocumentFolder({});
    EXPECT_EQ(startOf("a kind never used"), std::filesystem::path(QDir::homePath().toStdString()));

    // A chosen file's folder is remembered for its kind only.
    scripted->answerSavePanel(exports / "1M3.mov");
    // This call takes the queued answer, which makes `exports` the last folder of its kind. The
    // next one is cancelled, and a cancelled panel must not wipe that memory.
    startOf("export test");
    EXPECT_EQ(startOf("export test"), exports);
    EXPECT_EQ(UserInteraction::lastFolder("export test"), exports);
    EXPECT_EQ(startOf("another kind"), std::filesystem::path(QDir::homePath().toStdString()));

    // The open document's folder comes first; a panel's own folder above all.
    UserInteraction::setDocumentFolder([&] { return std::optional<std::filesystem::path>(document); });
    // The kind still has `exports` remembered, so this shows that the document's folder outranks
    // it.
    EXPECT_EQ(startOf("export test"), document);
    UserInteraction::OpenPanel open;
    open.directory = exports;
    ui.runOpenPanel(open);
    EXPECT_EQ(scripted->openPanels.back().directory, exports);
    // The function set above refers to the local `document`, so it must be taken out before the
    // test returns.
    UserInteraction::setDocumentFolder({});
}
