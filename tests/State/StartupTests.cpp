/*
 * Checks what an AppState does with the user defaults while it is built, used and destroyed. The
 * fixture installs a counting in-memory store as the standard one before a test builds its state,
 * so the state's reads and writes show up as counts. Tests fill the inner store directly, which
 * leaves the counts alone, and turn the event loop themselves to let queued start-up work run. The
 * last test leaves the counts aside and takes autosave through its refusals to its first reported
 * failure.
 */
#include "CueModel/PaletteColor.h"
#include "Platform/Bookmark.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

// An in-memory store that counts what is read and written.
class CountingDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key) const override
    {
        ++reads;
        return store.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        ++writes[key];
        store.setValue(key, value);
    }
    void remove(const QString& key) override
    {
        ++writes[key];
        store.remove(key);
    }
    // Listing the keys is not counted as a read.
    QStringList keys() const override { return store.keys(); }

    InMemoryUserDefaults store;
    // Mutable because value() is const in the interface and still has to count.
    mutable int reads = 0;
    // Sets and removals are counted together under their key. Looking up a key that was never
    // written inserts a zero, so tests can compare an entry with 0 directly.
    std::map<QString, int> writes;
};

class StartupTest : public ::testing::Test {
protected:
    // The member initializer below has already run when this body starts, so the store installed
    // here exists.
    StartupTest() { UserDefaults::installStandard(defaults); }
    // A plain store takes over, so that code running after this test no longer reaches its
    // counters.
    ~StartupTest() override { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }

    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
};

TEST_F(StartupTest, AnIsolatedStateWiresNothingAndNeverTouchesUserDefaults)
{
    {
        AppState state(false);
        EXPECT_FALSE(state.autoSaveCancellable);
        EXPECT_EQ(state.autosaveTimer, nullptr);
        EXPECT_EQ(state.findChild<QTimer*>("preferenceSave"), nullptr);
        EXPECT_EQ(state.colorPalette(), defaultApplePalette());
        // The saved value is the opposite of the one set below, so a restore would be noticed.
        // Going through the inner store keeps it out of the counts.
        defaults->store.setValue("pref_autosaveEnabled", true);
        defaults->writes.clear();
        state.setCueName("Cue");
        state.setAutosaveEnabled(false);
        state.savePreferences();
        state.restorePreferencesFromUserDefaults();
        QCoreApplication::processEvents();
        EXPECT_EQ(state.recoveryStore, nullptr);
        EXPECT_FALSE(state.autosaveEnabled()); // nothing was restored over it
    }
    // A second turn, now with the state destroyed, gives work it may have left in the queue its
    // chance to run before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults->reads, 0);
    EXPECT_TRUE(defaults->writes.empty());
}

TEST_F(StartupTest, AStateGoneBeforeTheQueuedBlockReadsNothing)
{
    // The state dies before the event loop has turned once, so whatever its constructor queued can
    // only come up afterwards.
    std::make_unique<AppState>(true).reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults->reads, 0);
    EXPECT_TRUE(defaults->writes.empty());
}

TEST_F(StartupTest, PreferencesComeBackOnTheNextTurnAndABurstIsSavedOnce)
{
    const std::vector<PaletteColor> saved{PaletteColor("Teal", "#008080")};
    defaults->store.setValue("savedStreamerPaletteV3", QByteArray::fromStdString(encodePalette(saved)));
    defaults->store.setValue("pref_autosaveEnabled", false);
    defaults->store.setValue("recentMIDIFilesBookmarks",
                             QByteArray(R"([{"displayName":"a.mid","bookmarkData":"Ynl0ZXM=","lastOpenedDate":5}])"));
    // A damaged entry beside good ones: the others must still be restored.
    defaults->store.setValue("recentProjectFilesBookmarks", QByteArray("not a list"));

    AppState state(true);
    ASSERT_TRUE(state.autoSaveCancellable);
    ASSERT_NE(state.autosaveTimer, nullptr);
    EXPECT_TRUE(state.autosaveTimer->isActive());
    EXPECT_EQ(state.autosaveTimer->interval(), 60'000);
    // The timer is private to the state, so it is found by its object name among the state's
    // children.
    auto* debounce = state.findChild<QTimer*>("preferenceSave");
    ASSERT_NE(debounce, nullptr);
    EXPECT_EQ(state.colorPalette(), defaultApplePalette()); // views are first built from the initial values
    EXPECT_EQ(defaults->reads, 0);

    // One turn is enough for the queued restore; until here the store has not been read.
    QCoreApplication::processEvents();
    EXPECT_EQ(state.colorPalette(), saved);
    EXPECT_FALSE(state.autosaveEnabled());
    EXPECT_EQ(state.recentMIDIFiles(), (std::vector<AppState::RecentFileEntry>{{"a.mid", "bytes", 5}}));
    EXPECT_TRUE(state.recentProjectFiles().empty()); // unreadable: left as it was
    EXPECT_FALSE(state.isRestoringPreferences);
    EXPECT_TRUE(debounce->isActive()); // the restore counts as a change

    // Each change restarts the wait: the main loop does not turn meanwhile, so the wait cannot end, and after
    // the changes it has its whole length again (a coarse timer's 5 % aside), less at most the span the steady
    // clock measures around them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto changed = std::chrono::steady_clock::now();
    state.setCueName("Main Title");
    state.setCounterFontSizePt(80);
    const int remaining = debounce->remainingTime();
    const auto span = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changed).count();
    // With a delay of 1000 ms and changes that took 3 ms, at least 950 - 3 - 1 = 946 ms must
    // remain. Without a restart the sleep above would have left about 800.
    EXPECT_GE(remaining, AppState::preferenceSaveDelayMs * 95 / 100 - span - 1);
    EXPECT_EQ(defaults->writes["pref_autosaveEnabled"], 0);
    // One save follows the last change of the burst, and no other is pending.
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return defaults->writes["pref_autosaveEnabled"] > 0; }));
    EXPECT_EQ(defaults->writes["pref_autosaveEnabled"], 1);
    EXPECT_FALSE(debounce->isActive());
    EXPECT_EQ(defaults->store.value("pref_autosaveEnabled").toBool(), false);
    EXPECT_EQ(defaults->writes["savedStreamerPaletteV3"], 0); // starting up never writes the palette

    // Releasing the subscription ends the saves.
    state.autoSaveCancellable.cancel();
    state.setCueName("Other");
    // Cancelling removes the timer itself, so the change just made has nothing to start.
    EXPECT_EQ(state.findChild<QTimer*>("preferenceSave"), nullptr);
}

TEST_F(StartupTest, AutosaveSkipsUntilItCanWriteAndReportsTheFirstFailureOnly)
{
    AppState state(false);
    state.setHasUnsavedChanges(true);
    EXPECT_FALSE(state.performAutosave()); // never saved: nowhere to write, nothing shown
    EXPECT_EQ(state.saveError(), std::nullopt);

    velmora::test::TempDir folder;
    const auto project = folder.file("Cue.velmoraproj");
    std::ofstream(project) << "x";
    // The file exists while its bookmark is made and is deleted right after, which leaves the
    // state with a project it cannot write to.
    state.currentProjectBookmarkData = Bookmark::make(project)->toStdString();
    std::filesystem::remove(project);

    // Playback is tried with the broken bookmark already in place: an attempt to write would show
    // as an error, so silence means it was skipped.
    state.setIsPlaying(true);
    EXPECT_FALSE(state.performAutosave());
    EXPECT_EQ(state.saveError(), std::nullopt);
    EXPECT_FALSE(state.autosaveNeedsAttention());
    state.setIsPlaying(false);

    EXPECT_FALSE(state.performAutosave());
    ASSERT_TRUE(state.saveError());
    EXPECT_TRUE(state.saveError()->starts_with("Autosave failed. Your edits remain open. Use Save As to save a copy.\n\n"));
    EXPECT_TRUE(state.autosaveNeedsAttention());

    // The message is cleared so that a second report could be told from the first.
    state.setSaveError(std::nullopt);
    EXPECT_FALSE(state.performAutosave());
    EXPECT_EQ(state.saveError(), std::nullopt); // later failures stay quiet
    EXPECT_TRUE(state.hasUnsavedChanges());
}

} // namespace
