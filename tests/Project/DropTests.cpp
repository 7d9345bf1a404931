/*
 * Feeds lists of dropped files to AppState::handleDrop and checks what becomes of the open cue.
 * The return value says only whether the drop was taken up; the files are read afterwards on the
 * main loop, so a test has to let the loop run before it looks at midiFileURL or loadError. A drop
 * is imported as a whole or not at all, and one still being read gives way to a newer import, an
 * export or a show save. The last test sends files through the open panel of importMIDI instead.
 */
#include "Playback/ReferenceVideo.h"
#include "Project/VelmoraDocument.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/MainLoopWait.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Given when the files were read but do not belong together; the next one is for a drop in which
// an item could not deliver its file.
const std::string mixRefusal = "Drop MIDI cues and up to one reference movie, or open a single Velmora project.";
const std::string readRefusal = "Some dropped files could not be read. No files were imported.";

class DropTest : public ::testing::Test {
protected:
    // Writes real MIDI, since a cue that is accepted gets loaded.
    fs::path cue(const std::string& name)
    {
        const auto path = dir.file(name);
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).write(path);
        return path;
    }

    // One byte of content is enough where a row depends on the file's extension. The temporary
    // stream closes at the end of its statement, so the file is complete before its path is
    // returned.
    fs::path file(const std::string& name)
    {
        std::ofstream(dir.file(name)) << "x";
        return dir.file(name);
    }

    // Wraps each path in an item that answers with that path, keeping the order of the list.
    static std::vector<DropItem> items(const std::vector<fs::path>& paths)
    {
        std::vector<DropItem> result;
        for (const auto& path : paths)
            result.push_back(DropItem::answering(path));
        return result;
    }

    // Lets the drop's reading run on the main loop until nothing is left queued.
    static void settle() { velmora::test::runMainLoopTurns(20); }

    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(DropTest, OneMIDIFileBecomesTheOpenCueInAnyLetterCase)
{
    const auto path = cue("CUE.MID");
    ASSERT_TRUE(app.handleDrop(items({path})));
    EXPECT_FALSE(app.midiFileURL()); // read later, on the main loop
    settle();
    EXPECT_EQ(app.midiFileURL(), path);
    EXPECT_FALSE(app.loadError());
}

TEST_F(DropTest, EachMixOfFilesGivesItsResultOrItsRefusal)
{
    const auto open = cue("open.mid");
    struct Case {
        std::string name;
        std::vector<fs::path> files;
        // Compared as a prefix of the load error, so a row may give just the start of a message.
        std::string message; // the load message afterwards ("" for none)
        bool cueReplaced;
    };
    // Several cues make a show of the open cue and the new ones, the first new one edited.
    const std::vector<Case> cases{
        {"three cues go to the show code", {cue("a.mid"), cue("b.midi"), cue("c.mid")}, "", true},
        {"a film, then two cues", {cue("d.mid"), file("Film.MOV"), cue("e.mid")}, "", true},
        {"a film alone imports nothing", {file("picture.mkv")}, "", false},
        {"two films", {file("a.mov"), file("b.mp4")}, mixRefusal, false},
        {"a text file", {cue("f.mid"), file("notes.txt")}, mixRefusal, false},
        {"a project with a cue", {file("Cue.velmoraproj"), cue("g.mid")}, mixRefusal, false},
        {"a film and a cue", {file("clip.m4v"), cue("h.mid")}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the same cue back before each row, because a row that replaced it would otherwise
        // decide the next row's result.
        ASSERT_TRUE(app.loadMIDI(open, false));
        app.setLoadError(std::nullopt);
        // True even for the mixes that are refused: their refusal arrives later as a load error,
        // once the items have been read.
        ASSERT_TRUE(app.handleDrop(items(c.files)));
        settle();
        // A film is opened on its own thread before the cues are imported.
        velmora::test::runMainLoopUntil(
            [&] { return (app.midiFileURL() != open) == c.cueReplaced && !app.referenceVideo().isLoading(); });
        EXPECT_EQ(app.loadError().value_or("").rfind(c.message, 0), 0u) << app.loadError().value_or("");
        // An empty prefix matches any text, so the check above cannot fail for these rows. This
        // one makes sure there is no error at all.
        if (c.message.empty()) {
            EXPECT_FALSE(app.loadError());
        }
        // The result of the wait above is discarded, so a cue that was not replaced in time fails
        // here.
        EXPECT_EQ(app.midiFileURL() != open, c.cueReplaced);
    }
}

TEST_F(DropTest, OneProjectPackageOpensAsIfChosenInTheOpenPanel)
{
    VelmoraProject project;
    project.schemaVersion = VelmoraProject::currentSchemaVersion;
    project.midiFilePath = cue("Packaged.mid").string();
    project.cueName = "Packaged";
    const std::string track = MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).bytes();
    // The mixed-case extension checks that a package is recognised in any letter case, as the MIDI
    // file is in the first test.
    VelmoraDocument(project, track).buildFileWrapper().write(dir.file("Packaged.VelmoraProj"));

    ASSERT_TRUE(app.handleDrop(items({dir.file("Packaged.VelmoraProj")})));
    settle();
    EXPECT_FALSE(app.loadError());
    EXPECT_EQ(app.cueName(), "Packaged");
    // Stored bookmark data shows that the package became the current project, not merely a source
    // of MIDI to import.
    EXPECT_TRUE(app.currentProjectBookmarkData);
}

TEST_F(DropTest, RefusedAtOnceWithoutFilesOrWhileExportingOrSavingAShow)
{
    EXPECT_FALSE(app.handleDrop({}));
    // An item that has no file and a null reader counts as nothing dropped, just like the empty
    // list.
    EXPECT_FALSE(app.handleDrop({DropItem{false, nullptr}}));
    app.setIsExporting(true);
    EXPECT_FALSE(app.handleDrop(items({cue("a.mid")})));
    app.setIsExporting(false);
    app.setIsSavingShow(true);
    EXPECT_FALSE(app.handleDrop(items({cue("a.mid")})));
    // Gives work queued by mistake a chance to run, so the two checks below cover late imports as
    // well.
    settle();
    EXPECT_FALSE(app.midiFileURL());
    EXPECT_FALSE(app.loadError());
}

TEST_F(DropTest, AnItemThatCannotGiveItsFileCancelsTheWholeDrop)
{
    // The first item does deliver a good cue. It must still be left out, because the second
    // answers with nothing.
    ASSERT_TRUE(app.handleDrop({DropItem::answering(cue("a.mid")), DropItem::answering(std::nullopt)}));
    settle();
    EXPECT_EQ(app.loadError(), readRefusal);
    EXPECT_FALSE(app.midiFileURL());
}

TEST_F(DropTest, ADropStillBeingReadGivesUpWhenAnotherImportOrAnExportStarts)
{
    for (const std::string interruption : {"load", "export", "show save"}) {
        SCOPED_TRACE(interruption);
        // A new state for each interruption, since the exporting and saving flags set below are
        // not reset.
        AppState state{false};
        DropItem::Answer pending;
        // Keeps the callback instead of answering, which holds the drop half read until the test
        // calls it.
        DropItem slow{true, [&pending](DropItem::Answer answer) { pending = std::move(answer); }};
        ASSERT_TRUE(state.handleDrop({DropItem::answering(cue("first.mid")), slow}));
        settle();
        ASSERT_TRUE(pending); // the first item has answered; the second is still being read
        if (interruption == "load")
            ASSERT_TRUE(state.loadMIDI(cue("other.mid"), false));
        else if (interruption == "export")
            state.setIsExporting(true);
        else
            state.setIsSavingShow(true);
        // The late answer completes the drop after the interruption. Both of its files must be
        // dropped without an error: after "load" the open cue is other.mid, and in the other two
        // cases there is none.
        pending(cue("second.mid"));
        settle();
        EXPECT_FALSE(state.loadError());
        EXPECT_NE(state.midiFileURL(), dir.file("first.mid"));
        EXPECT_NE(state.midiFileURL(), dir.file("second.mid"));
    }
}

TEST_F(DropTest, ImportMIDIOffersMIDIFilesAndImportsTheChoice)
{
    ui->answerOpenPanel({cue("Chosen.mid")});
    app.importMIDI();
    settle();
    ASSERT_EQ(ui->openPanels.size(), 1u);
    EXPECT_EQ(ui->openPanels[0].fileExtensions, (std::vector<std::string>{"mid", "midi"}));
    EXPECT_TRUE(ui->openPanels[0].allowsMultipleSelection);
    EXPECT_FALSE(ui->openPanels[0].canChooseDirectories);
    EXPECT_EQ(app.midiFileURL(), dir.file("Chosen.mid"));

    // No second answer was scripted, so this panel comes back without a choice.
    app.importMIDI(); // cancelled: nothing changes
    settle();
    EXPECT_EQ(app.midiFileURL(), dir.file("Chosen.mid"));
}
