// Card artwork from the picker to every copy of the show: newly chosen artwork must decode; stored
// artwork is carried as its bytes by every save, snapshot, restore and collection.

#include "Collect/ShowCollector.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveArtworkChoice.h"
#include "Show/LiveCardArtwork.h"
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

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <set>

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

// Keeps a checkpoint of the app's document in `folder`: the versions kept there afterwards.
std::vector<ProjectRecoveryVersion> checkpointVersions(AppState& app, const fs::path& folder)
{
    app.configureProjectRecovery(folder, false);
    app.setHasUnsavedChanges(true);
    app.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, std::nullopt);
    waitForCapture(app);
    EXPECT_FALSE(app.recoveryNotice()) << *app.recoveryNotice();
    EXPECT_FALSE(app.recoveryError()) << *app.recoveryError();
    return app.recoveryStore->versions(app.documentGeneration, std::nullopt);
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
    const auto versions = checkpointVersions(app, dir.file("Recovery"));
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

// A 16-bit CMYK TIFF, which Qt cannot read, turned upright by its orientation tag: every stored
// pixel lands where the TIFF orientation puts it in the picture shown on the card.
TEST(CardArtworkOrientation, EachTiffOrientationPutsEveryStoredPixelWhereItBelongs)
{
    constexpr int width = 3;
    constexpr int height = 2;
    // Six stored pixels of six different inks: white, cyan, magenta / yellow, blue, black.
    const std::array<std::array<double, 4>, 6> inks{
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {0, 0, 0, 1}}};
    const auto inkAt = [&](int x, int y) { return inks[std::size_t(y * width + x)]; };
    const std::string plain = cmykTiffBytes(width, height, 16, inkAt, 1);
    ASSERT_TRUE(QImage::fromData(QByteArray::fromStdString(plain)).isNull()) << "Qt reads this TIFF itself";
    const QImage stored = LiveCardArtwork::decode(plain);
    ASSERT_EQ(stored.size(), QSize(width, height));
    std::set<QRgb> colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            colours.insert(stored.pixel(x, y));
    ASSERT_EQ(colours.size(), 6u) << "every stored pixel must be told apart";

    struct Row {
        int orientation;
        QSize shownSize;
        std::function<QPoint(int x, int y)> shownAt; // where the stored pixel (x, y) is shown
    };
    const QSize wide(width, height);
    const QSize tall(height, width);
    const std::vector<Row> rows{
        {1, wide, [](int x, int y) { return QPoint(x, y); }},
        {2, wide, [](int x, int y) { return QPoint(width - 1 - x, y); }},
        {3, wide, [](int x, int y) { return QPoint(width - 1 - x, height - 1 - y); }},
        {4, wide, [](int x, int y) { return QPoint(x, height - 1 - y); }},
        // Rows become columns: the first stored row is shown on the left (5, 8) or the right (6, 7).
        {5, tall, [](int x, int y) { return QPoint(y, x); }},
        {6, tall, [](int x, int y) { return QPoint(height - 1 - y, x); }},
        {7, tall, [](int x, int y) { return QPoint(height - 1 - y, width - 1 - x); }},
        {8, tall, [](int x, int y) { return QPoint(y, width - 1 - x); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("orientation " + std::to_string(row.orientation));
        const QImage shown = LiveCardArtwork::decode(cmykTiffBytes(width, height, 16, inkAt, row.orientation));
        ASSERT_EQ(shown.size(), row.shownSize);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(shown.pixel(row.shownAt(x, y)), stored.pixel(x, y)) << "stored pixel " << x << "," << y;
    }
}

// A show from elsewhere whose stored card images are missing, empty or beyond the reader's 32 MiB:
// it opens, and every save, version and collection of it is made, each without those images,
// which are named once by their cards, never by a file inside the package.
TEST(CardArtworkCarried, MissingEmptyAndOversizeCardsAreLeftOutOfEverySaveSnapshotAndCollection)
{
    TempDir dir;
    ScopedUserInteraction ui;
    const std::string good = cmykTiffBytes(8, 8, 16, 0, 1, 1, 0);
    const fs::path other = dir.file("From Elsewhere.velmoraproj");
    const std::vector<std::pair<std::string, std::string>> cards{
        {"Welcome", "Welcome.tif"}, {"Interval", "Interval.png"}, {"Credits", "Credits.png"}, {"Finale", "Finale.heic"}};
    {
        AppState maker(false);
        plainCueMidi({.quarterNotes = 8}).write(dir.file("1m1.mid"));
        ASSERT_TRUE(maker.loadMIDI(dir.file("1m1.mid"), false));
        maker.ensureShow();
        maker.modifyShow([&](std::optional<ShowProject>& show) {
            LiveShowSettings live;
            for (const auto& [card, image] : cards) {
                LiveRunItem item;
                item.name = card;
                item.kind = LiveItemKind::card;
                item.artwork.emplace();
                item.artwork->name = image;
                item.artwork->storage = VideoStorage::embedded;
                item.artwork->importedData = good;
                live.items.push_back(item);
            }
            show->liveSettings = live;
        });
        ASSERT_TRUE(maker.writeShow(other, true)) << maker.saveError().value_or("");
    }
    // The second image went missing, the third was emptied, the fourth grew past the limit.
    const ShowProject stored = ShowPackage::read(other);
    auto imageFile = [&](std::size_t card) {
        return ShowPackage::assetURL(*stored.liveSettings->items[card].artwork->relativePath, other);
    };
    fs::remove(imageFile(1));
    writeFile(imageFile(2), "");
    writeFile(imageFile(3), std::string(LiveCardArtwork::maximumBytes + 1, 'x'));

    const std::string named = "The images of the cards \u201CInterval\u201D (\u201CInterval.png\u201D), \u201CCredits\u201D "
                              "(\u201CCredits.png\u201D) and \u201CFinale\u201D (\u201CFinale.heic\u201D) could not be read, "
                              "so they were left out: these cards show no image now. Choose the images again to show them.";
    // What a copy of the show keeps: the first card's image, and no image on the three others.
    auto expectOnlyTheFirstImage = [&](const ShowProject& show, const std::function<std::string(const LiveCardArtwork&)>& bytes) {
        ASSERT_TRUE(show.liveSettings);
        ASSERT_EQ(show.liveSettings->items.size(), 4u);
        ASSERT_TRUE(show.liveSettings->items[0].artwork);
        EXPECT_EQ(bytes(*show.liveSettings->items[0].artwork), good);
        for (std::size_t card = 1; card < 4; ++card)
            EXPECT_FALSE(show.liveSettings->items[card].artwork) << cards[card].first;
    };

    // Save As, and Save in place, each open a copy freshly opened from the damaged package.
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "Save" : "Save As");
        const fs::path from = dir.file(inPlace ? "In Place.velmoraproj" : "Source.velmoraproj");
        fs::copy(other, from, fs::copy_options::recursive);
        AppState app(false);
        ASSERT_TRUE(app.openProject(from)) << app.loadError().value_or("");
        const fs::path target = inPlace ? from : dir.file("Saved As.velmoraproj");
        ASSERT_TRUE(app.writeShow(target, true)) << app.saveError().value_or("");
        EXPECT_FALSE(app.saveError());
        EXPECT_EQ(app.showMediaMessage(), named);
        expectOnlyTheFirstImage(ShowPackage::read(target), [&](const LiveCardArtwork& artwork) {
            return readFile(ShowPackage::assetURL(*artwork.relativePath, target));
        });
        // The open show has no image for those cards any more: the next save has nothing to name.
        expectOnlyTheFirstImage(*app.show(), [&](const LiveCardArtwork& artwork) {
            return readFile(ShowPackage::assetURL(*artwork.relativePath, target));
        });
        app.setShowMediaMessage(std::nullopt);
        app.setHasUnsavedChanges(true);
        ASSERT_TRUE(app.writeShow(target, true)) << app.saveError().value_or("");
        EXPECT_FALSE(app.showMediaMessage());
        AppState reopened(false);
        ASSERT_TRUE(reopened.openProject(target)) << reopened.loadError().value_or("");
    }

    // A version of the opened show is made, and restores, without those images.
    AppState app(false);
    ASSERT_TRUE(app.openProject(other)) << app.loadError().value_or("");
    const auto versions = checkpointVersions(app, dir.file("Recovery"));
    ASSERT_EQ(versions.size(), 1u);
    const LoadedProjectRecovery loaded = app.recoveryStore->load(versions.front());
    ASSERT_TRUE(loaded.snapshot.show);
    expectOnlyTheFirstImage(ShowProject::fromJSON(*loaded.snapshot.show), [&](const LiveCardArtwork& artwork) {
        return loaded.assets.at(loaded.snapshot.artworkAssets.at(artwork.id));
    });

    // Collect Show plans, says so once, and collects the rest.
    const ShowCollectionPlan plan = ShowCollector::plan(app.collectionInput(), ShowCollectionOptions{});
    EXPECT_TRUE(plan.canCollect());
    ASSERT_EQ(plan.issues.size(), 1u);
    EXPECT_EQ(plan.issues[0].message, named);
    EXPECT_FALSE(plan.issues[0].blocking);
    ShowCollectionCancellation cancellation;
    const fs::path collected = dir.file("Collected.velmoraproj");
    ShowCollector::collect(plan, collected, cancellation, [](const fs::path&) { return std::int64_t(1) << 40; }, {});
    expectOnlyTheFirstImage(ShowPackage::read(collected), [&](const LiveCardArtwork& artwork) {
        return readFile(ShowPackage::assetURL(*artwork.relativePath, collected));
    });
}
