/*
 * Runs the recovery store against real folders and checks what it lists, discards, loads and
 * reports as unreadable. Many tests write through a store in an inner scope; destroying it there
 * ends the session without finish(), so a second store sees the versions as abandoned work.
 * Whether a session still runs depends on its .session.lock file, which tests hold from a child
 * process, delete or replace. Others damage index, version or asset files directly and expect a
 * particular error code or warning.
 */
#include "RecoveryStoreFixture.h"

#include "Show/ShowProject.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a store call on the next line reads the whole text.
void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Another process that holds a session's lock until it is killed.
class LockHolder {
public:
    // Forks a child that opens the lock file, tries to lock it and reports one byte through a
    // pipe. The parent blocks on that byte, so locked() is settled when the constructor returns.
    // The open has no O_CREAT, so the file must already exist; otherwise the child answers 'n'.
    explicit LockHolder(const fs::path& lockFile)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls in the child.
            const int fd = ::open(lockFile.c_str(), O_RDWR);
            // LOCK_NB makes the child answer 'n' at once if the lock is held elsewhere. Without it
            // the child would wait for the lock and the parent would wait for the child.
            const char result = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            [[maybe_unused]] auto written = ::write(ready[1], &result, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // The parent has closed its own write end by now, so if the child dies before reporting,
        // read returns 0 instead of blocking and locked_ stays false.
        char result = 'n';
        locked_ = ::read(ready[0], &result, 1) == 1 && result == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { kill(); }
    bool locked() const { return locked_; }
    void kill()
    {
        // Covers a failed pipe or fork and the destructor's call after a test has already killed
        // the child. It must stay ahead of the signal, because a pid of -1 would address every
        // process the user may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        // Waiting matters beyond reaping the child: once waitpid returns, the child has exited and
        // its descriptors are closed, so the lock is free when kill() returns.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

using ProjectRecoveryListing = RecoveryStoreTest;

// One abandoned session is seen twice by the same store: first while a child holds its lock, when
// its work is hidden and cannot be discarded, then after the child is killed, when it is offered.
TEST_F(ProjectRecoveryListing, ASessionHeldByAnotherProcessRunsUntilThatProcessIsKilled)
{
    ProjectRecoveryVersion crashed;
    Uuid crashedSession;
    {
        const auto earlier = openStore();
        crashedSession = earlier->sessionID();
        earlier->write(cueCapture(Uuid::random(), "old"), 1);
        crashed = earlier->write(cueCapture(Uuid::random(), "newest"), 2);
    } // released without finishing, as a run that ends abnormally leaves it
    // Taken only after the earlier store is gone, and before the second store looks at the
    // session.
    LockHolder holder(root() / "Sessions" / crashedSession.toString() / ".session.lock");
    ASSERT_TRUE(holder.locked());

    const auto store = openStore();
    store->write(cueCapture(Uuid::random(), "mine"), 3);
    EXPECT_TRUE(store->sessionIsActive(crashedSession));
    EXPECT_TRUE(store->pendingRecoveries().empty()) << "neither a running instance's work nor our own is offered";
    EXPECT_EQ(errorCode([&] { store->discardRecovery(crashed); }), Error::FileCode::writeNoPermission);

    holder.kill();
    EXPECT_FALSE(store->sessionIsActive(crashedSession));
    const auto pending = store->pendingRecoveries();
    // Only the two versions dated 1 and 2 count. The store's own version, dated 3, would come
    // first if it were listed.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], crashed) << "newest first, one per document";
    EXPECT_EQ(pending[0].title, "1M1");
}

TEST_F(ProjectRecoveryListing, AMissingSessionLockMeansTheSessionEnded)
{
    const auto store = openStore();
    ProjectRecoveryVersion left;
    {
        const auto earlier = openStore();
        left = earlier->write(cueCapture(Uuid::random(), "left"), 5);
    }
    // The inner scope has closed the session by now, so the deleted file leaves nothing that could
    // show it as running.
    fs::remove(root() / "Sessions" / left.sessionID.toString() / ".session.lock");
    EXPECT_EQ(store->pendingRecoveries(), std::vector{left});
    store->discardRecovery(left);
    EXPECT_TRUE(store->pendingRecoveries().empty());
    EXPECT_FALSE(fs::exists(folderOf(*store, left))) << "a never-saved document's folder goes";
}

// Each case ends a session normally held by a lock, then puts nothing, or something other than a
// regular file, at the lock path. The session must count as ended and its version must be both
// listed and discardable. A plain read-only open of the pipe would wait for a writer, so the check
// must not hang there.
TEST_F(ProjectRecoveryListing, ALockFileThatIsGoneOrThatNoProcessCanHoldEndsItsSession)
{
    const auto store = openStore();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases{
        {"missing", [](const fs::path& lock) { fs::remove(lock); }},
        {"a folder",
         [](const fs::path& lock) {
             fs::remove(lock);
             fs::create_directory(lock);
         }},
        {"a pipe",
         [](const fs::path& lock) {
             fs::remove(lock);
             ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
         }},
        {"a link to a device",
         [](const fs::path& lock) {
             fs::remove(lock);
             fs::create_symlink("/dev/zero", lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectRecoveryVersion left;
        {
            const auto earlier = openStore();
            left = earlier->write(cueCapture(Uuid::random(), c.name), 5);
            EXPECT_TRUE(store->sessionIsActive(left.sessionID)); // its lock is held while it runs
        }
        c.damage(root() / "Sessions" / left.sessionID.toString() / ".session.lock");
        EXPECT_FALSE(store->sessionIsActive(left.sessionID));
        const auto pending = store->pendingRecoveries();
        // Searches for this case's version instead of comparing the whole list, so the check does
        // not depend on what other cases left behind.
        EXPECT_TRUE(std::find(pending.begin(), pending.end(), left) != pending.end());
        EXPECT_EQ(errorCode([&] { store->discardRecovery(left); }), 0);
    }
}

// Three versions share date 7, so the date cannot order them; the listing must keep the order in
// which the folders were scanned.
TEST_F(ProjectRecoveryListing, EqualDatesKeepScanOrder)
{
    std::vector<ProjectRecoveryVersion> written;
    {
        const auto earlier = openStore();
        for (int i = 0; i < 3; ++i)
            written.push_back(earlier->write(cueCapture(Uuid::random(), "same date " + std::to_string(i)), 7));
    }
    const auto store = openStore();
    std::vector<ProjectRecoveryVersion> listingOrder;
    // Directory iteration order is unspecified, so the expected list is built by walking the same
    // folder and mapping each folder name back to its version.
    for (const auto& folder : fs::directory_iterator(root() / "Sessions" / written[0].sessionID.toString() / "Documents"))
        for (const auto& version : written)
            if (folder.path().filename() == version.documentID.toString())
                listingOrder.push_back(version);
    EXPECT_EQ(store->pendingRecoveries(), listingOrder);
}

TEST_F(ProjectRecoveryListing, DiscardingASavedDocumentKeepsItsHistory)
{
    const auto store = openStore();
    ProjectRecoveryVersion saved;
    {
        const auto earlier = openStore();
        // The path marks the document as saved once, which is why discarding drops it from the
        // pending list but keeps its stored versions.
        saved = earlier->write(cueCapture(Uuid::random(), "s", "/cues/kept.velmora"), 1);
    }
    ASSERT_EQ(store->pendingRecoveries(), std::vector{saved});
    store->discardRecovery(saved);
    EXPECT_TRUE(store->pendingRecoveries().empty());
    // The random document ID matches nothing, so the version can be found only through its path.
    EXPECT_EQ(store->versions(Uuid::random(), fs::path("/cues/kept.velmora")), std::vector{saved});
    EXPECT_EQ(store->load(saved).assets.size(), 1u);
}

TEST_F(ProjectRecoveryListing, ClosingAndFinishingSettleThisSessionsDocuments)
{
    const auto store = openStore();
    store->close(Uuid::random()); // no index: only recorded as closed

    const Uuid unsaved = Uuid::random(), saved = Uuid::random();
    const auto unsavedVersion = store->write(cueCapture(unsaved, "u"), 1);
    const auto savedVersion = store->write(cueCapture(saved, "s", "/cues/s.velmora"), 2);
    store->close(unsaved);
    EXPECT_FALSE(fs::exists(folderOf(*store, unsavedVersion)));
    // The ID was closed above. The write still returns a usable version with its title, but leaves
    // no folder.
    const auto reopened = store->write(cueCapture(unsaved, "u2"), 3);
    EXPECT_FALSE(fs::exists(folderOf(*store, reopened))) << "a closed, never-saved document keeps no folder";
    EXPECT_EQ(reopened.title, "1M1");

    // This session is still active, so its own document is refused just like one of another
    // running session.
    EXPECT_EQ(errorCode([&] { store->discardRecovery(savedVersion); }), Error::FileCode::writeNoPermission);
    store->finish();
    EXPECT_TRUE(store->pendingRecoveries().empty());
    // Finishing clears what is pending, yet a document with a saved path keeps its index as
    // history.
    EXPECT_TRUE(fs::exists(folderOf(*store, savedVersion) / "index.json"));
    EXPECT_FALSE(store->sessionIsActive(store->sessionID()));
    const auto later = store->write(cueCapture(Uuid::random(), "after"), 4);
    EXPECT_FALSE(fs::exists(folderOf(*store, later))) << "after finishing nothing stays pending";
}

TEST_F(ProjectRecoveryListing, VersionsFollowTheSavedFileAcrossSessions)
{
    const fs::path savedFile = temp.path() / "Cue.velmora";
    writeText(savedFile, "saved");
    ProjectRecoveryVersion earlierLaunch, moved;
    {
        const auto earlier = openStore();
        earlierLaunch = earlier->write(cueCapture(Uuid::random(), "e", savedFile.string(), false), 1);
        auto capture = cueCapture(Uuid::random(), "m", std::nullopt, false);
        // The reference is taken from the real file and only then given another path, so the match
        // below has to come from what else it carries, such as the bookmark.
        capture.snapshot.sourceProject = recoveryFileReference(savedFile);
        capture.snapshot.sourceProject->path = "/elsewhere/Cue.velmora"; // saved under a path since moved
        moved = earlier->write(capture, 2);
        earlier->finish();
    }
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto mine = store->write(cueCapture(document, "n"), 3);
    // Without a file, only the document's own version is found; with it, versions of two other
    // documents join in, newest first by dates 3, 2 and 1.
    EXPECT_EQ(store->versions(document, std::nullopt), std::vector{mine});
    EXPECT_EQ(store->versions(document, savedFile), (std::vector{mine, moved, earlierLaunch}));
}

TEST_F(ProjectRecoveryListing, EarlierVersionsAndLookupsNeedTheVersionInItsIndex)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto v1 = store->write(cueCapture(document, "1"), 1);
    const auto v2 = store->write(cueCapture(document, "2"), 2);
    EXPECT_TRUE(store->earlierVersions(v1).empty());
    EXPECT_EQ(store->earlierVersions(v2), std::vector{v1});
    // Same ID as v2 but another digest: the whole entry must be in the index, not just its ID.
    auto stranger = v2;
    stranger.digest = std::string(64, '0');
    EXPECT_EQ(errorCode([&] { store->earlierVersions(stranger); }), Error::FileCode::readCorruptFile);
    EXPECT_EQ(errorCode([&] { store->load(stranger); }), Error::FileCode::readCorruptFile);
}

TEST_F(ProjectRecoveryListing, LoadingChecksEveryDigest)
{
    const auto store = openStore();
    const Uuid document = Uuid::random();
    const auto version = store->write(cueCapture(document, "MThd track"), 1);
    const fs::path folder = folderOf(*store, version);
    const fs::path versionFile = folder / (version.id.toString() + ".json");
    const fs::path asset = folder / "Assets" / ProjectRecoveryStore::assetID("MThd track");

    const auto loaded = store->load(version);
    ASSERT_EQ(loaded.assets.size(), 1u);
    EXPECT_EQ(loaded.assets.at(ProjectRecoveryStore::assetID("MThd track")), "MThd track");

    const std::string original = ProjectRecoveryFiles::read(versionFile);
    std::string altered = original;
    altered.back() = ' ';
    writeText(versionFile, altered);
    EXPECT_EQ(errorCode([&] { store->load(version); }), Error::FileCode::readCorruptFile);
    // Restored first, so that the next failure can come only from the asset.
    writeText(versionFile, original);

    // One letter differs and the length stays the same, so a size check would not notice; the
    // content no longer fits the ID that names the file.
    writeText(asset, "MThd trick");
    EXPECT_EQ(errorCode([&] { store->load(version); }), Error::FileCode::readCorruptFile);
    fs::remove(asset);
    EXPECT_EQ(errorCode([&] { store->load(version); }), Error::FileCode::noSuchFile);
}

TEST_F(ProjectRecoveryListing, AShowWhoseCuesShareAMIDIFileStoresAndLoadsItOnce)
{
    const auto store = openStore();
    const Uuid act = Uuid::random(), cueA = Uuid::random(), cueB = Uuid::random();
    const std::string midi = "MThd shared", artwork = "PNG card";
    ProjectRecoveryCapture capture;
    ShowProject show("Reel 1");
    show.acts.front().id = act;
    show.acts.front().frameRate = 23.976;
    // Both cues refer to one MIDI asset, so three references in the snapshot need only two entries
    // in capture.assets.
    for (const Uuid& id : {cueA, cueB}) {
        ShowCue cue;
        cue.id = id;
        cue.project.smpteTimecode = "01:00:00:00";
        cue.duration = 30;
        show.acts.front().cues.push_back(cue);
    }
    capture.snapshot.show = show.toJSON();
    capture.snapshot.midiAssets = {{cueA.toString(), ProjectRecoveryStore::assetID(midi)},
                                   {cueB.toString(), ProjectRecoveryStore::assetID(midi)}};
    capture.snapshot.artworkAssets[Uuid::random()] = ProjectRecoveryStore::assetID(artwork);
    capture.assets = {{ProjectRecoveryStore::assetID(midi), midi}, {ProjectRecoveryStore::assetID(artwork), artwork}};
    capture.documentID = Uuid::random();
    capture.title = "Reel 1";
    const auto version = store->write(capture, 1);
    EXPECT_TRUE(version.isShow);

    const auto loaded = store->load(version);
    EXPECT_EQ(loaded.assets, capture.assets);
    EXPECT_EQ(StoredFormat::dumpSorted(*loaded.snapshot.show), StoredFormat::dumpSorted(*capture.snapshot.show));
    EXPECT_EQ(loaded.snapshot.artworkAssets, capture.snapshot.artworkAssets);
    // Writing unchanged content at date 2 gives back the version dated 1 instead of adding
    // another.
    EXPECT_EQ(store->write(capture, 2), version) << "a show reads back to the same bytes";

    EXPECT_EQ(recoveryFileReference(temp.path() / "missing.mov").bookmark, std::nullopt);
}

TEST_F(ProjectRecoveryListing, ACorruptIndexIsReportedAndLosesNothingElse)
{
    const auto store = openStore();
    const auto good = store->write(cueCapture(Uuid::random(), "good"), 2);
    const auto bad = store->write(cueCapture(Uuid::random(), "bad"), 1);
    const fs::path badIndex = folderOf(*store, bad) / "index.json";
    const std::string original = ProjectRecoveryFiles::read(badIndex);

    // Apart from the first and last, each damage is well-formed JSON with one broken rule, so
    // parsing alone would accept it.
    const std::vector<std::pair<const char*, std::string>> damages{
        {"not JSON", "{"},
        {"version 0", StoredFormat::dumpSorted([&] {
             auto json = StoredFormat::parse(original);
             json["version"] = 0;
             return json;
         }())},
        {"another document", StoredFormat::dumpSorted([&] {
             auto json = StoredFormat::parse(original);
             json["documentID"] = Uuid::random().toString();
             return json;
         }())},
        {"duplicate entry", StoredFormat::dumpSorted([&] {
             auto json = StoredFormat::parse(original);
             json["entries"].push_back(json["entries"][0]);
             return json;
         }())},
        // Valid JSON, but larger than any index retention leaves: refused without being read.
        {"too large", original + std::string(ProjectRecoveryFiles::maximumIndexBytes, ' ')},
    };
    for (const auto& [name, text] : damages) {
        writeText(badIndex, text);
        // The random ID finds nothing, but the call makes the store scan its folders, which sets
        // the warning checked next.
        EXPECT_EQ(store->versions(Uuid::random(), std::nullopt).size(), 0u);
        EXPECT_EQ(store->unreadableHistoryWarning(), std::string(ProjectRecoveryStore::unreadableHistoryText))
            << name;
        EXPECT_EQ(store->versions(good.documentID, std::nullopt), std::vector{good}) << name;
        EXPECT_EQ(ProjectRecoveryFiles::read(badIndex), text) << "the damaged file is preserved: " << name;
        EXPECT_TRUE(fs::exists(folderOf(*store, bad) / (bad.id.toString() + ".json"))) << name;
    }
    // The last damage of the loop is still on disk, hence the size error and not the one for
    // corrupt content.
    EXPECT_EQ(errorCode([&] { store->earlierVersions(bad); }), Error::FileCode::readTooLarge);
    // Neither a folder whose name is no session ID nor a loose file may raise the warning.
    fs::create_directories(root() / "Sessions" / "not-a-session" / "Documents");
    writeText(root() / "Sessions" / "stray.txt", "x");
    fs::remove(badIndex);
    store->versions(good.documentID, std::nullopt);
    EXPECT_EQ(store->unreadableHistoryWarning(), std::nullopt) << "the next listing clears the warning";
}

TEST_F(ProjectRecoveryListing, EntriesCopiedIntoAnotherSessionAreRefused)
{
    const auto store = openStore();
    const auto version = store->write(cueCapture(Uuid::random(), "x"), 1);
    // The copied entries still name the original session, which no longer agrees with the folder
    // they lie in. The new session has no lock file, so it counts as ended and the listing looks
    // into it.
    const fs::path copy = store->documentFolder(Uuid::random(), version.documentID);
    fs::create_directories(copy.parent_path());
    fs::copy(folderOf(*store, version), copy, fs::copy_options::recursive);
    store->pendingRecoveries();
    EXPECT_TRUE(store->unreadableHistoryWarning().has_value());
}

} // namespace
} // namespace velmora::test
