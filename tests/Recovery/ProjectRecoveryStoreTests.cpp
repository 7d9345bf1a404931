/*
 * Runs the recovery store against real folders under the fixture's root() and checks both what its
 * methods return and what stays on disk. A test opens a store, which makes a session folder under
 * Sessions, writes captures into it, and then inspects the document's version files, its
 * index.json and its Assets folder. Several stores can be open on one root at once, and lock files
 * tell a running session from an ended one. Tests that need an ended session therefore keep its
 * store in an inner block, so that it is finished and released before the next one opens.
 */
#include "RecoveryStoreFixture.h"

#include "Platform/FileSystem.h"
#include "Support/WaitLimit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// Binary mode keeps the bytes exactly as stored, which matters where the text is hashed or
// compared. A file that cannot be opened reads as an empty string, so a wrong path shows up in the
// caller's comparison and not here.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the caller's next line reads it.
void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Counts direct entries, subfolders included, without descending into them. A missing folder makes
// the iterator throw, so it cannot pass for a count of zero.
std::size_t fileCount(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

using ProjectRecoveryStoreLayout = RecoveryStoreTest;

TEST_F(ProjectRecoveryStoreLayout, OpeningMakesTheSessionFolderAndOwnerOnlyLocks)
{
    const auto store = openStore(1);
    // Two versions is the lower bound: requests for 0 and 1 both give 2, while 3 is kept as asked.
    EXPECT_EQ(store->maximumVersions(), 2);
    EXPECT_EQ(openStore(0)->maximumVersions(), 2);
    EXPECT_EQ(openStore(3)->maximumVersions(), 3);

    const fs::path session = root() / "Sessions" / store->sessionID().toString();
    EXPECT_TRUE(fs::is_directory(session / "Documents"));
    for (const fs::path& lock : {root() / ".transaction.lock", session / ".session.lock"}) {
        struct stat info {};
        ASSERT_EQ(::stat(lock.c_str(), &info), 0) << lock;
        // The mask drops the file type bits of st_mode, leaving the permissions to compare: read
        // and write for the owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << lock;
    }
    EXPECT_TRUE(store->sessionIsActive(store->sessionID()));
    EXPECT_FALSE(store->sessionIsActive(Uuid::random())) << "a session without a lock file has ended";
}

TEST_F(ProjectRecoveryStoreLayout, ASessionThatKeptNoHistoryLeavesNoFolderBehind)
{
    const fs::path sessions = root() / "Sessions";
    // Declared outside the block because the id is needed after the store that issued it is gone.
    Uuid quitEmpty;
    {
        const auto store = openStore();
        quitEmpty = store->sessionID();
        store->finish();
    }
    EXPECT_FALSE(fs::exists(sessions / quitEmpty.toString())) << "a normal quit with nothing kept";

    // A session that kept the history of a saved file stays; the empty folder of an older launch
    // that ended without quitting goes at the next opening; a running session's stays.
    Uuid saved;
    {
        const auto store = openStore();
        // This write gives the session a version worth keeping, which is the one difference from
        // the first block: the same finish() must now leave the folder in place.
        saved = store->write(cueCapture(Uuid::random(), "kept", std::string("/music/Cue.velmoraproj"), false), 1).sessionID;
        store->finish();
    }
    // Imitates a session that ended without finish(): its lock file exists but nobody holds a lock
    // on it, and Documents is empty, so there is no history to keep.
    const fs::path crashed = sessions / Uuid::random().toString();
    fs::create_directories(crashed / "Documents");
    writeText(crashed / ".session.lock", "");
    // Opened before the last store, so that the last opening meets a session that has no history
    // either but is still held. Its lock is what saves it from the tidying.
    const auto running = openStore();
    const auto store = openStore();
    EXPECT_TRUE(fs::exists(sessions / saved.toString() / "Documents"));
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_TRUE(fs::exists(sessions / running->sessionID().toString() / ".session.lock"));
}

// Another copy of the app may hold the store for any time (stopped in a debugger): opening and release
// never wait for it, and an operation gives up after a short wait with a sentence of its own.
TEST_F(ProjectRecoveryStoreLayout, AStoreHeldByAnotherCopyHangsNeitherOpeningNorOperationsNorRelease)
{
    const fs::path crashed = root() / "Sessions" / Uuid::random().toString();
    fs::create_directories(crashed / "Documents");
    // Locks taken with flock belong to the open file description, so this separate descriptor
    // conflicts with the store's own even within one process and can play the other copy. O_CREAT
    // is needed because no store has made the file yet.
    FileSystem::FileDescriptor other(::open((root() / ".transaction.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    // Where a step would wait for the lock, the lock is let go so the test ends, and the step fails.
    const auto within = [&](std::future<void> step, const char* what) {
        // get() also rethrows whatever the step threw, so an unexpected exception reaches the test
        // instead of being lost with the future.
        if (step.wait_for(velmora::test::waitLimit) == std::future_status::ready)
            return step.get();
        ::flock(other.get(), LOCK_UN);
        // The unlock has to come before this function returns: a future from std::async blocks in
        // its destructor until its task ends, so a step still waiting for the lock would hang the
        // test there.
        ADD_FAILURE() << what << " waited for the other copy";
    };

    std::unique_ptr<ProjectRecoveryStore> store;
    within(std::async(std::launch::async, [&] { store = openStore(); }), "opening");
    // Stops here if opening gave no store, since the steps below dereference it.
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::exists(crashed)) << "tidied up at a later opening";
    within(std::async(std::launch::async, [&] {
               try {
                   store->pendingRecoveries();
                   ADD_FAILURE() << "listed without the lock";
               } catch (const Error& error) {
                   // The code is a general one, so the message compared next is what tells a held
                   // store from other write failures.
                   EXPECT_EQ(error.code(), Error::FileCode::writeUnknown);
                   EXPECT_EQ(error.message(),
                             "The recovery history is in use by another copy of Velmora. Try again in a moment.");
               }
           }),
           "an operation");
    // Taken before the release, because the session id cannot be asked for once the store is
    // reset.
    const fs::path session = root() / "Sessions" / store->sessionID().toString();
    within(std::async(std::launch::async, [&] { store.reset(); }), "release");
    EXPECT_TRUE(fs::exists(session)) << "left for a later opening to remove";

    ::flock(other.get(), LOCK_UN);
    // With the lock free again, one opening clears both leftovers: the crashed folder that the
    // first opening had to skip and the session whose release could not remove it.
    openStore();
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(session));
}

TEST_F(ProjectRecoveryStoreLayout, AnUnusableTransactionLockIsNamedInTheError)
{
    // A folder at the lock's name makes it impossible to open for writing, whatever permissions
    // the test runs with.
    fs::create_directories(root() / ".transaction.lock");
    try {
        openStore();
        FAIL() << "the store opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::FileCode::writeNoPermission);
        EXPECT_NE(std::string(error.what()).find("\u201C.transaction.lock\u201D"), std::string::npos) << error.what();
    }
    // is_empty throws for a missing folder, so this passes when Sessions exists and holds nothing.
    EXPECT_TRUE(fs::is_empty(root() / "Sessions")) << "the failed opening leaves no session behind";
}

TEST_F(ProjectRecoveryStoreLayout, WritingStoresOneVersionFileAndSharedAssetsOnce)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto first = store->write(cueCapture(document, "MThd one"), 100);
    const auto again = store->write(cueCapture(document, "MThd one"), 200);
    // The repeated capture carries date 200, yet the version returned equals the first one, dated
    // 100: the content decides whether a new version is made, not the date.
    EXPECT_EQ(again, first) << "unchanged content returns the earlier version with its date";

    // The MIDI text stays the same and just the end label differs, so the second version needs a
    // file of its own but can share the stored asset.
    auto changed = cueCapture(document, "MThd one");
    changed.snapshot.cue->endLabel = "END";
    const auto second = store->write(changed, 300);
    EXPECT_NE(second.id, first.id);

    const fs::path folder = folderOf(*store, first);
    EXPECT_EQ(fileCount(folder / "Assets"), 1u) << "two versions naming one MIDI file store it once";
    EXPECT_EQ(readText(folder / (first.id.toString() + ".json")).find('\n'), std::string::npos);
    // A version's digest is the hash of its file's exact bytes, computed by the same function that
    // names the assets.
    EXPECT_EQ(ProjectRecoveryStore::assetID(readText(folder / (second.id.toString() + ".json"))), second.digest);
    // A fixed expected value pins the hash. Assets are found on disk by this name, so a different
    // function would no longer match files stored earlier.
    EXPECT_EQ(ProjectRecoveryStore::assetID(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const std::string index = readText(folder / "index.json");
    // rfind with position 0 is a starts-with test. It fixes the order of the keys as well as their
    // presence: documentID first, then entries.
    EXPECT_EQ(index.rfind("{\"documentID\":\"" + document.toString() + "\",\"entries\":[", 0), 0u) << index;
}

TEST_F(ProjectRecoveryStoreLayout, LinksPlantedAtTheStoresOwnNamesAreReplacedNotWrittenThrough)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto first = store->write(cueCapture(document, "MThd one"), 100);
    const fs::path folder = folderOf(*store, first);
    // The link's target holds what the index held, so the store reads on as before.
    const fs::path victim = root() / "victim.txt";
    const std::string victimBytes = readText(folder / "index.json");
    writeText(victim, victimBytes);

    // A link planted at the index's name is replaced by the next write, never followed.
    auto changed = cueCapture(document, "MThd one");
    changed.snapshot.cue->endLabel = "END";
    // The real index has to go first, because create_symlink fails when the name is taken.
    fs::remove(folder / "index.json");
    fs::create_symlink(victim, folder / "index.json");
    const auto second = store->write(changed, 200);

    // Three checks together show a replacement: the link's target kept its bytes, the name is no
    // longer a link, and the new index lists the second version.
    EXPECT_EQ(readText(victim), victimBytes);
    EXPECT_FALSE(fs::is_symlink(folder / "index.json"));
    EXPECT_NE(readText(folder / "index.json").find(second.id.toString()), std::string::npos);
}

TEST_F(ProjectRecoveryStoreLayout, AMissingOrAlteredAssetFailsTheWriteBeforeAnyVersionFile)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    auto capture = cueCapture(document, "MThd");
    // The snapshot still names its MIDI file, but the capture no longer brings the bytes for it.
    capture.assets.clear();
    EXPECT_EQ(errorCode([&] { store->write(capture, 1); }), Error::FileCode::readCorruptFile);
    const fs::path folder = store->documentFolder(store->sessionID(), document);
    EXPECT_FALSE(fs::exists(folder / "index.json"));

    const auto version = store->write(cueCapture(document, "MThd"), 2);
    // The stored asset keeps its name and its length of four bytes, so just a check of the content
    // can tell that it was altered.
    writeText(folder / "Assets" / ProjectRecoveryStore::assetID("MThd"), "MThx");
    auto next = cueCapture(document, "MThd");
    // The next capture has to differ from the stored version, or it could be answered with the
    // earlier version as unchanged. It still names the same MIDI bytes and so depends on the
    // altered asset.
    next.title = "changed";
    next.snapshot.cue->endLabel = "END";
    EXPECT_EQ(errorCode([&] { store->write(next, 3); }), Error::FileCode::readCorruptFile);
    EXPECT_EQ(store->versions(document, std::nullopt), std::vector{version});
}

TEST_F(ProjectRecoveryStoreLayout, AFailedWriteLeavesThePreviousVersionIntact)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto first = store->write(cueCapture(document, "MThd first"), 1);
    const fs::path folder = folderOf(*store, first);
    const std::string indexBefore = readText(folder / "index.json");

    // The first pass fails at the index alone. The second matches any name ending in .json, so it
    // fails at the first such file to be replaced, be it version file or index.
    for (const char* failing : {"index.json", ".json"}) {
        FileSystem::testing::setWriteHook([&](std::string_view step, const fs::path& path) {
            if (step == "replace" && path.filename().string().ends_with(failing))
                throw Error::outOfSpace(path);
        });
        // Both passes try the same capture. If the first failed write had been remembered as
        // stored, the second would return it as unchanged and no error would come.
        EXPECT_EQ(errorCode([&] { store->write(cueCapture(document, "MThd second"), 2); }),
                  Error::FileCode::writeOutOfSpace)
            << failing;
        // The hook refers to the loop variable and applies to later writes too, so it is cleared
        // before the checks and before the next pass.
        FileSystem::testing::setWriteHook({});
        EXPECT_EQ(readText(folder / "index.json"), indexBefore);
        EXPECT_EQ(store->versions(document, std::nullopt), std::vector{first});
        EXPECT_EQ(store->load(first).assets.begin()->second, "MThd first");
    }
}

TEST_F(ProjectRecoveryStoreLayout, TheFirstWriteAfterSavingAdoptsThePathForEarlierEntries)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    store->write(cueCapture(document, "a"), 1);
    store->write(cueCapture(document, "b", "/cues/first.velmora"), 2);
    store->write(cueCapture(document, "c", "/cues/renamed.velmora"), 3);
    const auto history = store->versions(document, std::nullopt);
    // History is newest first, so index 2 is the version written without a path. It took "first"
    // from the second write, and the third write's new name changed neither older entry.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].sourcePath, "/cues/renamed.velmora");
    EXPECT_EQ(history[1].sourcePath, "/cues/first.velmora");
    EXPECT_EQ(history[2].sourcePath, "/cues/first.velmora") << "adopted once, kept after a later rename";
}

using ProjectRecoveryPruning = RecoveryStoreTest;

TEST_F(ProjectRecoveryPruning, KeepsTheNewestVersionsOfASavedFileAcrossEndedSessions)
{
    const std::string saved = "/cues/1M1.velmora";
    ProjectRecoveryVersion oldest;
    {
        const auto earlier = openStore(2);
        // The document id is a fresh one, so the saved path is all that links this version to
        // those written below.
        oldest = earlier->write(cueCapture(Uuid::random(), "v1", saved, false), 10);
        earlier->finish();
    }
    const auto store = openStore(2);
    const Uuid document = Uuid::random();
    const auto second = store->write(cueCapture(document, "v2", saved), 20);
    const auto third = store->write(cueCapture(document, "v3", saved), 30);
    // The limit is 2 and the dates are 10, 20 and 30, so the third write pushes out the version
    // dated 10, although it lies in another session's folder.
    EXPECT_EQ(store->versions(document, fs::path(saved)), (std::vector{third, second}));
    EXPECT_FALSE(fs::exists(folderOf(*store, oldest) / (oldest.id.toString() + ".json")));
    EXPECT_FALSE(fs::exists(folderOf(*store, oldest) / "Assets" / ProjectRecoveryStore::assetID("v1")))
        << "the asset only the pruned version named is swept";
    EXPECT_FALSE(fs::exists(folderOf(*store, second) / "Assets" / ProjectRecoveryStore::assetID("v1")));
}

TEST_F(ProjectRecoveryPruning, NeverTouchesARunningSessionOrAPendingNewestEntry)
{
    const std::string saved = "/cues/2M3.velmora";
    const auto running = openStore(2);
    const auto otherVersion = running->write(cueCapture(Uuid::random(), "r1", saved), 10);

    const auto store = openStore(2);
    const Uuid document = Uuid::random();
    const auto mine1 = store->write(cueCapture(document, "m1", saved), 20);
    const auto mine2 = store->write(cueCapture(document, "m2", saved), 30);
    const auto mine3 = store->write(cueCapture(document, "m3", saved), 40);
    // Four versions share the path, dated 40, 30, 20 and 10, with a limit of 2. The one dated 20
    // is deleted, while the older one dated 10 stays because its session is still running.
    EXPECT_EQ(store->versions(document, fs::path(saved)), (std::vector{mine3, mine2, otherVersion}))
        << "the running instance's version is counted but stays";
    EXPECT_FALSE(fs::exists(folderOf(*store, mine1) / (mine1.id.toString() + ".json")));

    // Settled versions of a running instance are never trimmed either, not only its pending newest one.
    const std::string other = "/cues/2M4.velmora";
    // Passing false makes the capture settled rather than pending. The two have dates 11 and 12,
    // so the three later writes below put both past the limit of 2.
    const auto settled1 = running->write(cueCapture(Uuid::random(), "s1", other, false), 11);
    running->write(cueCapture(Uuid::random(), "s2", other, false), 12);
    const Uuid next = Uuid::random();
    for (const double date : {21.0, 31.0, 41.0})
        store->write(cueCapture(next, "n" + std::to_string(int(date)), other), date);
    EXPECT_TRUE(fs::exists(folderOf(*running, settled1) / (settled1.id.toString() + ".json")));

    // An older capture written last is pruned by its own write unless it is the pending newest entry.
    const auto late = store->write(cueCapture(document, "m0", saved), 5);
    // Dated 5, it is the oldest of all and so comes last in the newest-first list. It stays
    // because it is the latest entry written for its document and is still pending.
    EXPECT_EQ(store->versions(document, fs::path(saved)).back(), late);
    const auto settled = store->write(cueCapture(document, "m-1", saved, false), 1);
    const auto history = store->versions(document, fs::path(saved));
    // write() returned a version, but its own pruning removed it again, so a returned version need
    // not be in the history.
    EXPECT_EQ(std::count(history.begin(), history.end(), settled), 0);
}

TEST_F(ProjectRecoveryPruning, KeepsEveryAssetWhenARemainingVersionIsDamaged)
{
    const auto store = openStore(2);
    const Uuid document = Uuid::random();
    const auto v1 = store->write(cueCapture(document, "one"), 1);
    const auto v2 = store->write(cueCapture(document, "two"), 2);
    const fs::path folder = folderOf(*store, v1);
    writeText(folder / "Assets" / "notes.txt", "kept");
    // The version stays listed, but its file no longer says which assets it needs. Any asset might
    // be one of them, so the next write may prune versions but must not sweep assets.
    writeText(folder / (v2.id.toString() + ".json"), "{}");
    store->write(cueCapture(document, "three"), 3);
    EXPECT_TRUE(fs::exists(folder / "Assets" / ProjectRecoveryStore::assetID("one")));
    EXPECT_FALSE(fs::exists(folder / (v1.id.toString() + ".json")));
    // With a limit of 2 this write prunes the damaged version. The remaining two, "three" and
    // "four", can both be read, so the sweep runs again and removes the assets of "one" and "two".
    store->write(cueCapture(document, "four"), 4);
    EXPECT_FALSE(fs::exists(folder / "Assets" / ProjectRecoveryStore::assetID("one")));
    EXPECT_FALSE(fs::exists(folder / "Assets" / ProjectRecoveryStore::assetID("two")));
    EXPECT_TRUE(fs::exists(folder / "Assets" / "notes.txt")) << "a file not named as an asset is never deleted";
}


TEST_F(ProjectRecoveryStoreLayout, AVersionItsReaderWouldRefuseIsRefusedBeforeAnyFileIsWritten)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto first = store->write(cueCapture(document, "MThd first"), 1);
    const fs::path folder = folderOf(*store, first);
    // Compares the whole folder rather than chosen files, so a leftover asset or temporary file
    // would be noticed too.
    const auto before = snapshotTree(folder);

    // Every entry of the index carries the document's title: one far too long overfills the index.
    ProjectRecoveryCapture capture = cueCapture(document, "MThd second");
    // The title alone is as long as the largest index allowed, so with the keys and the other
    // entry around it the index must exceed the limit.
    capture.title = std::string(ProjectRecoveryFiles::maximumIndexBytes, 'a');
    try {
        store->write(capture, 2);
        ADD_FAILURE() << "an index its reader refuses was written";
    } catch (const EncodingError& error) {
        EXPECT_EQ(std::string(error.what()), "The recovery history of this document is too large to save: it is "
                                             "larger than 8 MB. Save the document under a shorter name to keep its "
                                             "changes.");
    }
    EXPECT_EQ(snapshotTree(folder), before);
    EXPECT_EQ(store->versions(document, std::nullopt), std::vector{first});
    EXPECT_EQ(store->load(first).assets.begin()->second, "MThd first");
}

} // namespace
} // namespace velmora::test
