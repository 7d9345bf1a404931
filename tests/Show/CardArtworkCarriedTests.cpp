// Card artwork from the picker to every copy of the show: newly chosen artwork must decode; stored
// artwork is carried as its bytes by every save, snapshot, restore and collection.

#include "Collect/ShowCollector.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveArtworkChoice.h"
#include "Show/LiveFailure.h"
#include "Show/LiveShowSettings.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "Support/DiskFaults.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/StillImageFixtures.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The bytes of each card of a saved show, in run order.
std::vector<std::string> cardBytes(const fs::path& package)
{
    std::vector<std::string> bytes;
    const ShowProject show = ShowPackage::read(package);
    for (const LiveRunItem& item : show.liveSettings->items)
        bytes.push_back(readFile(ShowPackage::assetURL(*item.artwork->relativePath, package)));
    return bytes;
}

std::vector<std::string> importedBytes(const AppState& app)
{
    std::vector<std::string> bytes;
    for (const LiveRunItem& item : app.show()->liveSettings->items)
        bytes.push_back(item.artwork->importedData.value_or("none"));
    return bytes;
}

void waitForCapture(AppState& app)
{
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask && !app.recoveryPendingReason; }));
}

} // namespace

TEST(CardArtworkCarried, HeicCmykAndUndrawableCardsGoThroughEverySaveSnapshotRestoreAndCollection)
{
    TempDir dir;
    ScopedUserInteraction ui;
    const std::string heic = heicBytes(64, 36, Qt::red);
    const std::string cmyk = cmykTiffBytes(48, 32, 16, 0, 1, 1, 0);
    const std::string damaged = heic.substr(0, heic.size() / 2);
    writeFile(dir.file("Card.heic"), heic);
    writeFile(dir.file("Card.tif"), cmyk);
    writeFile(dir.file("Damaged.heic"), damaged);

    // The picker takes what decodes and refuses only what does not.
    const LiveCardArtwork chosenHeic = LiveArtworkChoice::chosen(dir.file("Card.heic"));
    EXPECT_EQ(chosenHeic.importedData, heic);
    EXPECT_EQ(chosenHeic.storage, VideoStorage::embedded);
    EXPECT_EQ(chosenHeic.name, "Card.heic");
    const LiveCardArtwork chosenCmyk = LiveArtworkChoice::chosen(dir.file("Card.tif"));
    EXPECT_EQ(chosenCmyk.importedData, cmyk);
    try {
        LiveArtworkChoice::chosen(dir.file("Damaged.heic"));
        ADD_FAILURE() << "a damaged HEIC was chosen";
    } catch (const LiveFailure& failure) {
        EXPECT_EQ(failure.message, "Choose a PNG, JPEG, TIFF or HEIC still image, up to 100 megapixels.");
    }

    // A show made elsewhere whose package also holds a card this build cannot draw.
    const fs::path other = dir.file("From Another Machine.velmoraproj");
    {
        AppState maker(false);
        plainCueMidi({.quarterNotes = 8}).write(dir.file("1m1.mid"));
        ASSERT_TRUE(maker.loadMIDI(dir.file("1m1.mid"), false));
        maker.ensureShow();
        LiveCardArtwork undrawable;
        undrawable.storage = VideoStorage::embedded;
        undrawable.importedData = damaged;
        maker.modifyShow([&](std::optional<ShowProject>& show) {
            LiveShowSettings live;
            for (const LiveCardArtwork& artwork : {chosenHeic, chosenCmyk, undrawable}) {
                LiveRunItem card;
                card.kind = LiveItemKind::card;
                card.artwork = artwork;
                live.items.push_back(card);
            }
            show->liveSettings = live;
        });
        ASSERT_TRUE(maker.writeShow(other, true)) << maker.saveError().value_or("");
    }
    const std::vector<std::string> expected{heic, cmyk, damaged};
    EXPECT_EQ(cardBytes(other), expected);

    // Opened here: Save As, reopen.
    AppState app(false);
    ASSERT_TRUE(app.openProject(other)) << app.loadError().value_or("");
    const fs::path copy = dir.file("Copy.velmoraproj");
    ASSERT_TRUE(app.writeShow(copy, true)) << app.saveError().value_or("");
    EXPECT_EQ(cardBytes(copy), expected);
    {
        AppState reopened(false);
        ASSERT_TRUE(reopened.openProject(copy)) << reopened.loadError().value_or("");
        EXPECT_EQ(reopened.show()->liveSettings->items.size(), 3u);
        // Collect Show from the package.
        const ShowCollectionPlan plan = ShowCollector::plan(reopened.collectionInput(), ShowCollectionOptions{});
        ShowCollectionCancellation cancellation;
        ShowCollector::collect(plan, dir.file("Collected.velmoraproj"), cancellation,
                               [](const fs::path&) { return std::int64_t(1) << 40; }, {});
        EXPECT_EQ(cardBytes(dir.file("Collected.velmoraproj")), expected);
    }

    // A recovery snapshot keeps them, and a restore brings the same bytes back.
    app.configureProjectRecovery(dir.file("Recovery"), false);
    app.setHasUnsavedChanges(true);
    app.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, std::nullopt);
    waitForCapture(app);
    EXPECT_FALSE(app.recoveryNotice()) << *app.recoveryNotice();
    EXPECT_FALSE(app.recoveryError()) << *app.recoveryError();
    const auto versions = app.recoveryStore->versions(app.documentGeneration, std::nullopt);
    ASSERT_FALSE(versions.empty());
    std::optional<bool> restored;
    app.restoreRecoveryVersion(versions.front(), true, [&](bool done) { restored = done; });
    ASSERT_TRUE(runMainLoopUntil([&] { return restored.has_value(); }));
    ASSERT_EQ(restored, true) << app.loadError().value_or("") << app.recoveryError().value_or("");
    EXPECT_EQ(importedBytes(app), expected);

    // The restored show saves and collects its cards from memory as well.
    const fs::path again = dir.file("Restored.velmoraproj");
    ASSERT_TRUE(app.writeShow(again, true)) << app.saveError().value_or("");
    EXPECT_EQ(cardBytes(again), expected);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}
