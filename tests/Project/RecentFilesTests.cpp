/*
 * Tests the two recent-file lists of AppState, one for MIDI files and one for projects: how
 * entries are added, stored, restored, merged, opened and dropped. The fixture installs an
 * in-memory defaults store as the standard one, so a test can read the JSON the app saved or plant
 * its own text before a restore. Cue files are really written into a temporary directory, because
 * adding a path makes a bookmark and a missing file gets no entry. Hand-made entries go in through
 * the list setters instead, which lets tests choose bookmark bytes and dates.
 */
#include "CueModel/StoredFormat.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Entry = AppState::RecentFileEntry;
using Kind = AppState::RecentFileKind;

class RecentFilesTest : public ::testing::Test {
protected:
    RecentFilesTest()
    {
        // Members are initialised before this body runs, so app is constructed while the previous
        // standard store is still installed.
        UserDefaults::installStandard(defaults);
        // Persistence without the timers and deferred restore of a full start-up.
        app.usesUserEnvironment = true;
    }
    // This body runs before the members are destroyed, so a fresh, empty store is already the
    // standard one when app goes away, and the next test inherits no lists.
    ~RecentFilesTest() override { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }

    // Writes a small playable cue and returns its path. The name may contain a folder, and
    // repeating a name writes to the same path again.
    fs::path writeCue(const std::string& name)
    {
        const auto path = dir.file(name);
        // Needed for names such as "deleted/Cue.mid"; for a plain name the directory already
        // exists and nothing happens.
        fs::create_directories(path.parent_path());
        MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 4).write(path);
        return path;
    }

    // Keeps the list's order, so comparing the result checks positions as well as membership.
    static std::vector<std::string> names(const std::vector<Entry>& list)
    {
        std::vector<std::string> result;
        for (const auto& entry : list)
            result.push_back(entry.displayName);
        return result;
    }

    // Reads the store directly rather than asking app, so a test sees what was persisted and not
    // the list in memory.
    Json stored(const char* key) const
    {
        return StoredFormat::parse(defaults->value(key).toByteArray().toStdString());
    }

    TempDir dir;
    ScopedUserInteraction ui;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Declared last and therefore destroyed first, while the directory, the scripted answers and
    // the store still exist.
    AppState app{false};
};

TEST_F(RecentFilesTest, AddingKeepsOneEntryPerPathNewestFirstAndAtMostTen)
{
    const fs::path first = writeCue("First.mid");
    app.addRecentMIDI(first);
    const double firstDate = app.recentMIDIFiles().front().lastOpenedDate;
    app.addRecentMIDI(writeCue("Second.mid"));
    // Adding the path again moves its entry from second place to the front; a third entry would
    // mean paths are not matched.
    app.addRecentMIDI(first);
    EXPECT_EQ(names(app.recentMIDIFiles()), (std::vector<std::string>{"First.mid", "Second.mid"}));
    // Not strictly greater, because both additions can fall on the same clock reading.
    EXPECT_GE(app.recentMIDIFiles().front().lastOpenedDate, firstDate);
    EXPECT_NEAR(app.recentMIDIFiles().front().lastOpenedDate, StoredFormat::now(), 5);

    // The same file through a link is another path, so another entry.
    fs::create_symlink(first, dir.file("Link.mid"));
    app.addRecentMIDI(dir.file("Link.mid"));
    EXPECT_EQ(names(app.recentMIDIFiles()), (std::vector<std::string>{"Link.mid", "First.mid", "Second.mid"}));

    // A file that does not exist gets no bookmark and changes nothing.
    const auto before = app.recentMIDIFiles();
    app.addRecentMIDI(dir.file("Missing.mid"));
    EXPECT_EQ(app.recentMIDIFiles(), before);

    // Goes into the project list so that the nine MIDI additions below can show that the two lists
    // are capped separately.
    app.addRecentProject(first);
    for (int i = 0; i < 9; ++i)
        app.addRecentMIDI(writeCue("Cue " + std::to_string(i) + ".mid"));
    // Three entries plus nine make twelve, so the two oldest are dropped and "Link.mid" becomes
    // the tenth.
    ASSERT_EQ(app.recentMIDIFiles().size(), 10u);
    EXPECT_EQ(app.recentMIDIFiles().front().displayName, "Cue 8.mid");
    EXPECT_EQ(app.recentMIDIFiles().back().displayName, "Link.mid"); // "First" and "Second" fell off
    EXPECT_EQ(names(app.recentProjectFiles()), (std::vector<std::string>{"First.mid"}));
}

TEST_F(RecentFilesTest, AFileReplacedAtItsPathRefreshesItsEntryAndForeignBytesStayApart)
{
    const fs::path cue = writeCue("Cue.mid");
    // Shares its display name with the real cue, so a match by name instead of by bookmark would
    // wrongly merge the two.
    const Entry foreign{"Cue.mid", "book\x01\x02 made elsewhere", 1};
    app.setRecentMIDIFiles({foreign});
    app.addRecentMIDI(cue);
    const std::string oldBookmark = app.recentMIDIFiles().front().bookmarkData;

    // Saved over by another program: a new file at the same path, so the bookmark reads as stale.
    fs::rename(writeCue("Cue.mid.partial"), cue);
    // Checks the setup: if the rename had not made the old bookmark stale, the refresh expected
    // below would prove nothing.
    ASSERT_TRUE(Bookmark::resolve(QByteArray::fromStdString(oldBookmark))->isStale);
    app.addRecentMIDI(cue);
    // Still two entries: the stale bookmark leads to the same path, so the cue's entry is replaced
    // rather than doubled.
    ASSERT_EQ(app.recentMIDIFiles().size(), 2u);
    EXPECT_NE(app.recentMIDIFiles()[0].bookmarkData, oldBookmark);
    EXPECT_FALSE(Bookmark::resolve(QByteArray::fromStdString(app.recentMIDIFiles()[0].bookmarkData))->isStale);
    EXPECT_EQ(app.recentMIDIFiles()[1], foreign); // bytes we cannot read are only equal to themselves
}

TEST_F(RecentFilesTest, EachAdditionIsStoredAsAJSONListThatALaterLaunchReadsBack)
{
    app.addRecentMIDI(writeCue("Cue.mid"));
    // The parent of the written track is the package folder itself, so a directory is what enters
    // the project list.
    app.addRecentProject(writeCue("Show.velmoraproj/track.mid").parent_path());
    const Json midi = stored("recentMIDIFilesBookmarks");
    ASSERT_TRUE(midi.is_array());
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0]["displayName"], "Cue.mid");
    // Bookmarks are arbitrary bytes, which JSON strings cannot hold as they are, so they are
    // stored as Base64.
    EXPECT_EQ(StoredFormat::base64Decode(midi[0]["bookmarkData"].get<std::string>()),
              app.recentMIDIFiles()[0].bookmarkData);
    // Compared exactly: the date must survive being written as text without rounding, or the
    // restored lists below would differ from the saved ones.
    EXPECT_EQ(midi[0]["lastOpenedDate"].get<double>(), app.recentMIDIFiles()[0].lastOpenedDate);
    EXPECT_EQ(stored("recentProjectFilesBookmarks")[0]["displayName"], "Show.velmoraproj");

    // Plays the next launch: it shares nothing with app but the standard store and fills its lists
    // from there.
    AppState later{false};
    later.usesUserEnvironment = true;
    later.restorePreferencesFromUserDefaults();
    EXPECT_EQ(later.recentMIDIFiles(), app.recentMIDIFiles());
    EXPECT_EQ(later.recentProjectFiles(), app.recentProjectFiles());

    // A state outside the user's environment keeps its lists to itself.
    AppState isolated{false};
    // The key is removed first, so finding it again afterwards would mean that the isolated state
    // had written to the store.
    defaults->remove("recentMIDIFilesBookmarks");
    isolated.addRecentMIDI(dir.file("Cue.mid"));
    EXPECT_EQ(isolated.recentMIDIFiles().size(), 1u);
    EXPECT_FALSE(defaults->contains("recentMIDIFilesBookmarks"));
}

TEST_F(RecentFilesTest, StoredListsSkipEntriesThatDoNotReadAndKeepTheFirstTen)
{
    struct Case {
        std::string stored;
        std::vector<Entry> expected; // after a restore over the list {"Kept.mid"}
    };
    const Entry kept{"Kept.mid", "k", 3};
    // The date given to an entry whose stored date is missing or is not a number; such an entry is
    // kept.
    const double past = StoredFormat::distantPast;
    // Builds entries "0.mid" to "10.mid" dated 100 down to 90. The last one is both last in place
    // and oldest, and is the one left out of the expected list. "YQ==" is Base64 for "a".
    std::string eleven = "[";
    std::vector<Entry> firstTen;
    for (int i = 0; i < 11; ++i) {
        eleven += std::string(i ? "," : "") + R"({"displayName":")" + std::to_string(i)
            + R"(.mid","bookmarkData":"YQ==","lastOpenedDate":)" + std::to_string(100 - i) + "}";
        if (i < 10)
            firstTen.push_back({std::to_string(i) + ".mid", "a", double(100 - i)});
    }
    eleven += "]";
    const std::vector<Case> cases{
        {R"([{"displayName":"a.mid","bookmarkData":"YQ==","lastOpenedDate":5}])", {{"a.mid", "a", 5}}},
        {R"([{"displayName":"a.mid","bookmarkData":"YQ=="},{"displayName":"b.mid","bookmarkData":"Yg==","lastOpenedDate":"x"}])",
         {{"a.mid", "a", past}, {"b.mid", "b", past}}},
        {"[]", {}},
        // An entry without a bookmark, one that is not Base64 and one that is not an object are
        // skipped; the entries around them stay.
        {R"([{"displayName":"a.mid","lastOpenedDate":5},{"displayName":"b.mid","bookmarkData":"Yg==","lastOpenedDate":4},)"
         R"({"displayName":"c.mid","bookmarkData":"@@"},7,{"displayName":"d.mid","bookmarkData":"ZA==","lastOpenedDate":2}])",
         {{"b.mid", "b", 4}, {"d.mid", "d", 2}}},
        {eleven, firstTen},
        {R"({"displayName":"a.mid","bookmarkData":"YQ=="})", {kept}}, // not a list
        {"not JSON", {kept}},
    };
    for (const auto& row : cases) {
        defaults->setValue("recentMIDIFilesBookmarks", QByteArray::fromStdString(row.stored));
        // Starting from a known list tells two outcomes apart: "[]" empties it, while text that is
        // not a list leaves "Kept.mid" in place. The setter must not save, or the restore would
        // read this list instead of the row's text.
        app.setRecentMIDIFiles({kept});
        app.restorePreferencesFromUserDefaults();
        EXPECT_EQ(app.recentMIDIFiles(), row.expected) << row.stored;
    }

    // What was read is what the next save stores: the skipped entry is gone, the rest stay.
    defaults->setValue("recentMIDIFilesBookmarks", QByteArray::fromStdString(cases[3].stored));
    // cases[3] is the row with five elements of which two can be read, so a row inserted before it
    // would change what is tested here.
    app.restorePreferencesFromUserDefaults();
    app.savePreferences();
    EXPECT_EQ(stored("recentMIDIFilesBookmarks").size(), 2u);

    // Undated entries sort after every dated one.
    defaults->setValue("recentMIDIFilesBookmarks",
                       QByteArray(R"([{"displayName":"old.mid","bookmarkData":"YQ=="},)"
                                  R"({"displayName":"new.mid","bookmarkData":"Yg==","lastOpenedDate":-1e9}])"));
    app.restorePreferencesFromUserDefaults();
    // A date of -1e9 is still later than the one given to undated entries, so "new.mid" leads
    // although it is stored second.
    EXPECT_EQ(app.mergedRecentFiles().front().entry.displayName, "new.mid");
    EXPECT_EQ(app.mergedRecentFiles().back().entry.displayName, "old.mid");
}

TEST_F(RecentFilesTest, TheMergedListInterleavesByDateWithMIDIFirstOnATie)
{
    app.setRecentMIDIFiles({{"m3.mid", "3", 30}, {"m1.mid", "1", 10}});
    // "m1.mid" has the same name, bookmark and date in both lists, so its two ids differ just in
    // their kind suffix.
    app.setRecentProjectFiles({{"p3.velmoraproj", "3", 30}, {"p2.velmoraproj", "2", 20}, {"m1.mid", "1", 10}});
    const auto merged = app.mergedRecentFiles();
    std::vector<std::string> ids;
    for (const auto& row : merged)
        ids.push_back(row.id());
    // An id is the display name, "_", the bookmark in Base64 and the kind. For "m1.mid" with
    // bookmark "1" that gives "m1.mid_MQ==_midi".
    const auto prefixed = [](const char* id) { return std::string(1, '_').append(StoredFormat::base64Encode(id)); };
    const std::string b1 = prefixed("1"), b2 = prefixed("2"), b3 = prefixed("3");
    EXPECT_EQ(ids, (std::vector<std::string>{"m3.mid" + b3 + "_midi", "p3.velmoraproj" + b3 + "_project",
                                             "p2.velmoraproj" + b2 + "_project", "m1.mid" + b1 + "_midi",
                                             "m1.mid" + b1 + "_project"}));
    EXPECT_EQ(merged[1].kind, Kind::project);
    EXPECT_EQ(merged[1].entry, app.recentProjectFiles()[0]);
}

TEST_F(RecentFilesTest, OpeningAnEntryLoadsItsFileAndPutsItInFrontAgain)
{
    const fs::path cue = writeCue("Cue.mid");
    app.addRecentMIDI(cue);
    app.addRecentMIDI(writeCue("Other.mid"));
    // A copy, since loading reorders the list. "Cue.mid" is at index 1 because "Other.mid" was
    // added after it.
    const Entry entry = app.recentMIDIFiles()[1];
    app.loadRecentMIDI(entry);
    EXPECT_EQ(app.midiFileURL(), cue);
    EXPECT_FALSE(app.loadError());
    EXPECT_EQ(names(app.recentMIDIFiles()), (std::vector<std::string>{"Cue.mid", "Other.mid"}));
    EXPECT_GE(app.recentMIDIFiles()[0].lastOpenedDate, entry.lastOpenedDate);

    // Unsaved changes are asked about first; "Cancel" keeps the open cue.
    app.setHasUnsavedChanges(true);
    // The answer is queued before the call that raises the alert.
    ui->answerAlert("Cancel");
    app.loadRecentMIDI(app.recentMIDIFiles()[1]);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Save changes before replacing this project?");
    EXPECT_EQ(app.midiFileURL(), cue);
    EXPECT_TRUE(app.hasUnsavedChanges());

    // A project package goes through the project opening.
    const fs::path package = dir.file("Cue.velmoraproj");
    ui->answerSavePanel(package);
    ASSERT_TRUE(app.saveAsProject());
    AppState other{false};
    other.openRecentProject(app.recentProjectFiles().front());
    EXPECT_FALSE(other.loadError());
    EXPECT_EQ(other.cueName(), app.cueName());
    EXPECT_EQ(names(other.recentProjectFiles()), (std::vector<std::string>{"Cue.velmoraproj"}));
    EXPECT_TRUE(other.currentProjectBookmarkData);
}

TEST_F(RecentFilesTest, AnEntryThatCannotOpenShowsWhyAndGoesOnlyWhenItsFileIsGoneForGood)
{
    // An entry is dropped when its file is gone but the folder that held it is still there. If the
    // folder is missing too, the entry stays.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> lose;
        bool dropped;
    };
    const std::vector<Case> cases{
        {"deleted", [](const fs::path& file) { fs::remove(file); }, true},
        {"renamed", [](const fs::path& file) { fs::rename(file, file.parent_path() / "Renamed.mid"); }, true},
        {"folder moved away",
         [](const fs::path& file) { fs::rename(file.parent_path(), file.parent_path().string() + " moved"); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Gives the row its own folder, so moving that folder away does not take "Keep.mid" with
        // it.
        const fs::path cue = writeCue(std::string(row.name) + "/Cue.mid");
        app.setRecentMIDIFiles({});
        app.setRecentProjectFiles({});
        app.addRecentMIDI(writeCue("Keep.mid"));
        app.addRecentMIDI(cue);
        app.addRecentProject(cue); // the same file in the other list is left alone
        // Taken while the file still exists, because a lost file could no longer be added.
        const Entry entry = app.recentMIDIFiles().front();
        row.lose(cue);
        // With the key removed, its presence after the load shows whether the list was saved
        // again, which is expected just when an entry was dropped.
        defaults->remove("recentMIDIFilesBookmarks");

        app.loadRecentMIDI(entry);
        EXPECT_EQ(app.loadError(), Error::noSuchFile(cue).message());
        EXPECT_FALSE(app.midiFileURL());
        const std::vector<std::string> left = row.dropped ? std::vector<std::string>{"Keep.mid"}
                                                          : std::vector<std::string>{"Cue.mid", "Keep.mid"};
        EXPECT_EQ(names(app.recentMIDIFiles()), left);
        EXPECT_EQ(defaults->contains("recentMIDIFilesBookmarks"), row.dropped);
        EXPECT_EQ(app.recentProjectFiles().size(), 1u);
        // Clears the message so that the next row cannot pass on this row's error.
        app.setLoadError(std::nullopt);
    }

    // Bytes made on another computer name no path here: the message names the entry, which stays.
    const Entry foreign{"Theirs.velmoraproj", "book\x01\x02", 4};
    app.setRecentProjectFiles({foreign});
    app.openRecentProject(foreign);
    EXPECT_EQ(app.loadError(), Error::noSuchFile("Theirs.velmoraproj").message());
    EXPECT_EQ(app.recentProjectFiles(), std::vector<Entry>{foreign});
}

} // namespace
