#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Project/VelmoraProject.h"
#include "Show/LiveFailure.h"
#include "Show/ShowPackage.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/ImageBytes.h"
#include "Support/StillImageFixtures.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"
#include "Support/WavFile.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>



namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

std::string midiBytes(double bpm)
{
    return plainCueMidi({.quarterNotes = 8, .bpm = bpm}).bytes();
}

// A two-act show with three cues; the first act's film is embedded.
ShowProject twoActShow()
{
    ShowProject show = twoActShowProject("Premiere");
    show.acts[0].selectedCueID = show.acts[0].cues[1].id;
    ShowVideo film;
    film.id = Uuid::random();
    film.name = "reel.mov";
    film.storage = VideoStorage::embedded;
    film.sourcePath = "/elsewhere/reel.mov";
    film.duration = 3.84;
    show.acts[0].video = film;
    return show;
}

ShowPackage::Sources sourcesFor(const ShowProject& show, const fs::path& film)
{
    ShowPackage::Sources sources;
    double bpm = 100;
    for (const ShowCue& c : show.allCues())
        sources.midiData[c.id] = midiBytes(bpm += 10);
    sources.videoURLs[show.acts[0].id] = film;
    return sources;
}

fs::path film() { return filmFixture(standardFilm({25, 1})); }

std::vector<std::string> partialFiles(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".partial")
            found.push_back(entry.path().string());
    return found;
}

int code(const std::function<void()>& action) { return errorCode(action); }

} // namespace

TEST(ShowPackageTest, AssetPathsStayInsideThePackage)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    fs::create_directories(package);
    for (const std::string& bad : std::vector<std::string>{"../x", "/etc/passwd", "Media//a.mov", "./show.json", "Media/..", std::string("a\0b", 3),
                                  "", "Cues/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(code([&] { ShowPackage::assetURL(bad, package); }), Error::FileCode::readCorruptFile);
    }
    // A missing folder is fine; one that is a link or a file is not.
    EXPECT_EQ(ShowPackage::assetURL("Media/a.mov", package), package / "Media" / "a.mov");
    fs::create_directory_symlink(dir.path(), package / "Media");
    EXPECT_EQ(code([&] { ShowPackage::assetURL("Media/a.mov", package); }), Error::FileCode::readCorruptFile);
    fs::remove(package / "Media");
    writeFile(package / "Media", "x");
    EXPECT_EQ(code([&] { ShowPackage::assetURL("Media/a.mov", package); }), Error::FileCode::readCorruptFile);
    EXPECT_EQ(ShowPackage::assetURL("Media", package), package / "Media"); // the last level may be a file
}

TEST(ShowPackageTest, ASavedShowReadsBackWithEveryRecordAndNothingPartial)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    const ShowProject show = twoActShow();
    const ShowPackage::Sources sources = sourcesFor(show, film());
    const ShowProject saved = ShowPackage::write(show, sources, package);

    const ShowVideo& video = *saved.acts[0].video;
    EXPECT_EQ(video.relativePath, "Media/" + video.id.toString() + ".mov");
    EXPECT_EQ(readFile(package / *video.relativePath), readFile(film()));
    for (const ShowCue& c : saved.allCues())
        EXPECT_EQ(readFile(package / "Cues" / c.midiFilename()), sources.midiData.at(c.id));
    EXPECT_TRUE(partialFiles(package).empty());
    const ShowProject read = ShowPackage::read(package);
    EXPECT_EQ(read, saved);

    // A second save writes no MIDI and keeps the revisions; show.json comes out byte for byte the same.
    const std::string first = readFile(package / "show.json");
    const auto cueFile = package / "Cues" / saved.allCues()[0].midiFilename();
    const auto stamp = fs::last_write_time(cueFile);
    ShowPackage::Sources fromPackage;
    for (const ShowCue& c : read.allCues())
        fromPackage.midiURLs[c.id] = package / "Cues" / c.midiFilename();
    EXPECT_EQ(ShowPackage::write(read, fromPackage, package), saved);
    EXPECT_EQ(readFile(package / "show.json"), first);
    EXPECT_EQ(fs::last_write_time(cueFile), stamp);
}

TEST(ShowPackageTest, ChangedMIDIGetsANewRevisionAndTheOldFileStays)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    show.acts[0].video.reset();
    ShowPackage::Sources sources = sourcesFor(show, {});
    const ShowProject saved = ShowPackage::write(show, sources, package);
    const ShowCue before = saved.acts[0].cues[0];

    sources.midiData[before.id] = midiBytes(77);
    const ShowProject resaved = ShowPackage::write(saved, sources, package);
    const ShowCue after = resaved.acts[0].cues[0];
    ASSERT_TRUE(after.midiRevision);
    EXPECT_NE(after.midiFilename(), before.midiFilename());
    EXPECT_EQ(readFile(package / "Cues" / after.midiFilename()), midiBytes(77));
    EXPECT_NE(readFile(package / "Cues" / before.midiFilename()), ""); // the earlier revision is kept
    EXPECT_EQ(resaved.acts[0].cues[1].midiRevision, saved.acts[0].cues[1].midiRevision);

    // Two cues naming one revision share its file when the bytes agree, else the second moves on.
    ShowProject shared = resaved;
    shared.acts[1].cues[0].midiRevision = after.midiRevision;
    sources.midiData[shared.acts[1].cues[0].id] = midiBytes(77);
    EXPECT_EQ(ShowPackage::write(shared, sources, package).acts[1].cues[0].midiFilename(), after.midiFilename());
    sources.midiData[shared.acts[1].cues[0].id] = midiBytes(78);
    EXPECT_NE(ShowPackage::write(shared, sources, package).acts[1].cues[0].midiFilename(), after.midiFilename());
}

TEST(ShowPackageTest, ShowsThatCannotBeSavedFailBeforeAnythingIsWritten)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    ShowPackage::Sources sources = sourcesFor(show, film());

    ShowProject badRate = show;
    badRate.acts[1].frameRate = 23.98;
    try {
        ShowPackage::write(badRate, sources, package);
        ADD_FAILURE() << "an act at 23.98 fps was saved";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), Error::Domain::show);
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), ShowPackage::invalidShowError().message());
    }
    ShowPackage::Sources noFilm = sources;
    noFilm.videoURLs.clear();
    EXPECT_EQ(code([&] { ShowPackage::write(show, noFilm, package); }), Error::FileCode::noSuchFile);
    ShowPackage::Sources noMIDI = sources;
    noMIDI.midiData.erase(show.acts[1].cues[0].id);
    EXPECT_EQ(code([&] { ShowPackage::write(show, noMIDI, package); }), Error::FileCode::noSuchFile);
    // A film source that is not a film (here a private text file) is never copied into the package.
    writeFile(dir.file("id_rsa"), "-----BEGIN PRIVATE KEY-----\n");
    ShowPackage::Sources notAFilm = sources;
    notAFilm.videoURLs[show.acts[0].id] = dir.file("id_rsa");
    EXPECT_EQ(code([&] { ShowPackage::write(show, notAFilm, package); }), Error::FileCode::readCorruptFile);
    EXPECT_FALSE(fs::exists(package));

    // A source without an extension gives a name ending in a lone point.
    fs::copy_file(film(), dir.file("reel"));
    sources.videoURLs[show.acts[0].id] = dir.file("reel");
    const ShowProject saved = ShowPackage::write(show, sources, package);
    EXPECT_EQ(saved.acts[0].video->relativePath, "Media/" + saved.acts[0].video->id.toString() + ".");
}

TEST(ShowPackageTest, AFailedFilmCopyLeavesThePreviousShow)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    ShowPackage::Sources sources = sourcesFor(show, film());
    const ShowProject withoutFilm = [&] {
        ShowProject copy = show;
        copy.acts[0].video.reset();
        return ShowPackage::write(copy, sources, package);
    }();
    const std::string before = readFile(package / "show.json");
    {
        ScopedWriteFailure full("write", 2); // part way through the film's bytes
        EXPECT_NE(code([&] { ShowPackage::write(show, sources, package); }), 0);
    }
    EXPECT_EQ(readFile(package / "show.json"), before);
    EXPECT_EQ(ShowPackage::read(package), withoutFilm);
    EXPECT_TRUE(partialFiles(package).empty());
}

// The partial film copy of a save killed halfway goes with the next save of that package.
TEST(ShowPackageTest, AKilledSavesPartialCopyGoesWithTheNextSave)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    const ShowProject show = twoActShow();
    const ShowPackage::Sources sources = sourcesFor(show, film());
    ShowProject withoutFilm = show;
    withoutFilm.acts[0].video.reset();
    ShowPackage::write(withoutFilm, sources, package);
    const auto child = stopAtStep(
        [](std::string_view, const fs::path& path) {
            return path.extension() == ".partial" && path.parent_path().filename() == "Media" && fs::exists(path);
        },
        [&] { ShowPackage::write(show, sources, package); });
    ASSERT_TRUE(child->stopped());
    child->kill();
    ASSERT_EQ(partialFiles(package).size(), 1u);
    ShowPackage::write(show, sources, package);
    EXPECT_TRUE(partialFiles(package).empty());
}

// A save to a location that holds no show yet (a Save As) builds the package beside it: cut off at
// any step, it leaves nothing under the chosen name, or the item that was there as it was.
TEST(ShowPackageTest, ASaveAsCutOffLeavesTheChosenLocationAsItWas)
{
    const ShowProject show = twoActShow();
    const ShowPackage::Sources sources = sourcesFor(show, film());
    const auto inMedia = [](std::string_view, const fs::path& path) {
        return path.extension() == ".partial" && path.parent_path().filename() == "Media" && fs::exists(path);
    };
    const auto atShowFile = [](std::string_view step, const fs::path& path) {
        return step == "write" && path.filename().string().starts_with(".velmora-save-")
            && path.parent_path().filename().string().starts_with(".velmora-save-");
    };
    const auto atReplace = [](std::string_view step, const fs::path&) { return step == "replace"; };
    struct Case {
        const char* name;
        std::function<bool(std::string_view, const fs::path&)> stop;
        bool oldFolder; // a folder without a show (a cue project package) was at the chosen name
    };
    for (const Case& c : {Case{"copying the film", inMedia, false}, Case{"copying the film", inMedia, true},
                          Case{"writing show.json", atShowFile, false}, Case{"writing show.json", atShowFile, true},
                          Case{"putting it in place", atReplace, false}, Case{"putting it in place", atReplace, true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.oldFolder ? ", over an old folder" : ", at a new name"));
        TempDir dir;
        const fs::path package = dir.file("Show.velmoraproj");
        if (c.oldFolder) {
            fs::create_directory(package);
            writeFile(package / "project.json", "{\"schemaVersion\": 8}");
            writeFile(package / "track.mid", midiBytes(90));
        }
        const auto before = snapshotTree(package);
        const auto child = stopAtStep(c.stop, [&] { ShowPackage::write(show, sources, package); });
        ASSERT_TRUE(child->stopped());
        EXPECT_EQ(snapshotTree(package), before) << "while the save runs";
        child->kill();
        EXPECT_EQ(snapshotTree(package), before);
        if (!c.oldFolder) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(package)));
        }

        // The next save makes the package whole.
        EXPECT_EQ(ShowPackage::write(show, sources, package).acts.size(), 2u);
        EXPECT_EQ(ShowPackage::read(package).name, show.name);
        EXPECT_FALSE(fs::exists(package / "project.json"));
        EXPECT_TRUE(partialFiles(package).empty());
    }
}

// A failed save to a new location leaves nothing there; the error names the chosen package.
TEST(ShowPackageTest, AFailedSaveAsLeavesNothingUnderTheChosenName)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    const ShowProject show = twoActShow();
    const ShowPackage::Sources sources = sourcesFor(show, film());
    // A cue's MIDI file, a flush, and the step that puts the new package in place.
    for (const auto& [step, occurrence] : {std::pair{"write", 3}, std::pair{"sync", 2}, std::pair{"replace", 2}}) {
        SCOPED_TRACE(step);
        ScopedWriteFailure full(step, occurrence, ENOSPC);
        try {
            ShowPackage::write(show, sources, package);
            ADD_FAILURE() << "the save succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::FileCode::writeOutOfSpace);
            EXPECT_NE(error.message().find("Show.velmoraproj"), std::string::npos) << error.message();
            EXPECT_EQ(error.message().find(".velmora-save-"), std::string::npos) << error.message();
        }
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{});
    }
}

TEST(ShowPackageTest, ReadRefusesNewerAndDamagedVersions)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    show.acts[0].video.reset();
    ShowPackage::write(show, sourcesFor(show, {}), package);
    Json json = StoredFormat::parse(readFile(package / "show.json"));

    auto readWith = [&](const Json& changed) {
        writeFile(package / "show.json", StoredFormat::dumpSorted(changed, 2));
        ShowPackage::read(package);
    };
    Json newer = json;
    newer["schemaVersion"] = 9;
    EXPECT_THROW(readWith(newer), ProjectCompatibilityError);
    Json zero = json;
    zero["schemaVersion"] = 0;
    EXPECT_EQ(code([&] { readWith(zero); }), Error::FileCode::readCorruptFile);
    Json newerCue = json;
    newerCue["acts"][0]["cues"][0]["project"]["schemaVersion"] = 9;
    EXPECT_THROW(readWith(newerCue), ProjectCompatibilityError);
    Json embeddedWithoutPath = json;
    embeddedWithoutPath["acts"][0]["video"] = twoActShow().acts[0].video->toJSON();
    EXPECT_EQ(code([&] { readWith(embeddedWithoutPath); }), Error::FileCode::readCorruptFile);
    Json unsafeFilm = embeddedWithoutPath;
    unsafeFilm["acts"][0]["video"]["relativePath"] = "../../reel.mov";
    EXPECT_EQ(code([&] { readWith(unsafeFilm); }), Error::FileCode::readCorruptFile);
}

TEST(ShowPackageTest, CardImagesAndStemsAreCarriedIntoThePackage)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    show.acts[0].video.reset();
    ShowPackage::Sources sources = sourcesFor(show, {});
    EXPECT_FALSE(ShowSaveProgress::requiresMediaCopy(show, package));

    LiveShowSettings live;
    LiveRunItem card;
    card.kind = LiveItemKind::card;
    LiveCardArtwork artwork;
    artwork.storage = VideoStorage::embedded;
    artwork.importedData = pngBytes(32, 16);
    card.artwork = artwork;
    live.items = {card};
    // The stem lives in the package the show was read from.
    fs::create_directories(dir.file("Old.velmoraproj/Stems"));
    writePcm16Wav(dir.file("Old.velmoraproj/Stems/click.wav"), 48000, 1, std::vector<std::int16_t>(4800, 100));
    sources.artworkPackage = dir.file("Old.velmoraproj");
    LiveStem stem;
    stem.path = "/elsewhere/click.wav";
    stem.relativePath = "Stems/click.wav";
    live.stems = {stem};
    show.liveSettings = live;
    EXPECT_TRUE(ShowSaveProgress::requiresMediaCopy(show, package));

    const ShowProject saved = ShowPackage::write(show, sources, package);
    const LiveCardArtwork& stored = *saved.liveSettings->items[0].artwork;
    EXPECT_EQ(stored.relativePath, "Artwork/" + artwork.id.toString() + ".image");
    EXPECT_FALSE(stored.importedData);
    EXPECT_EQ(readFile(package / *stored.relativePath), *artwork.importedData);
    EXPECT_EQ(readFile(package / "Stems" / "click.wav"), readFile(dir.file("Old.velmoraproj/Stems/click.wav")));
    EXPECT_FALSE(ShowSaveProgress::requiresMediaCopy(saved, package));
    EXPECT_EQ(ShowPackage::read(package), saved);

    // A TIFF card is saved like any other still.
    QImage tiffCard(32, 18, QImage::Format_RGB32);
    tiffCard.fill(Qt::red);
    QByteArray tiff;
    QBuffer tiffBuffer(&tiff);
    tiffBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tiffCard.save(&tiffBuffer, "TIFF"));
    show.liveSettings->items[0].artwork->importedData = tiff.toStdString();
    show.liveSettings->items[0].artwork->id = Uuid::random();
    show.liveSettings->items[0].artwork->relativePath.reset();
    const ShowProject withTiff = ShowPackage::write(show, sources, package);
    EXPECT_EQ(readFile(package / *withTiff.liveSettings->items[0].artwork->relativePath), tiff.toStdString());

    // Artwork this build cannot draw is carried as its bytes all the same: a save never refuses it.
    show.liveSettings->items[0].artwork->importedData = std::string("not an image this build reads");
    show.liveSettings->items[0].artwork->id = Uuid::random();
    show.liveSettings->items[0].artwork->relativePath.reset();
    const ShowProject carried = ShowPackage::write(show, sources, package);
    EXPECT_EQ(readFile(package / *carried.liveSettings->items[0].artwork->relativePath), "not an image this build reads");
}

TEST(ShowPackageTest, ArtworkFilesAreSizedAndDecodedWithinTheLimits)
{
    TempDir dir;
    const std::string tooLarge = "Choose a still image smaller than 32 MB.";
    const std::string undecodable = "Choose a PNG, JPEG, TIFF or HEIC still image, up to 100 megapixels.";
    auto failure = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const LiveFailure& failure) {
            return failure.message;
        }
        return std::string();
    };
    writeFile(dir.file("limit"), std::string(LiveCardArtwork::maximumBytes, 'x'));
    EXPECT_EQ(LiveCardArtwork::read(dir.file("limit")).size(), LiveCardArtwork::maximumBytes);
    writeFile(dir.file("over"), std::string(LiveCardArtwork::maximumBytes + 1, 'x'));
    writeFile(dir.file("empty"), "");
    fs::create_directory(dir.file("folder"));
    for (const char* name : {"over", "empty", "folder"})
        EXPECT_EQ(failure([&] { LiveCardArtwork::read(dir.file(name)); }), tooLarge) << name;

    // Every still format the message names decodes in this build.
    for (const char* format : {"PNG", "JPEG", "TIFF"}) {
        QImage still(40, 20, QImage::Format_RGB32);
        still.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(still.save(&buffer, format)) << format;
        EXPECT_EQ(LiveCardArtwork::decode(bytes.toStdString()).size(), QSize(40, 20)) << format;
    }

    // HEIC through libheif, and 8- and 16-bit CMYK TIFFs (which Qt refuses) turned into RGB as a
    // photo tool does without a profile; a cut-off HEIC is refused.
    const std::string heic = heicBytes(64, 36, QColor(200, 30, 40));
    const QImage fromHeic = LiveCardArtwork::decode(heic);
    EXPECT_EQ(fromHeic.size(), QSize(64, 36));
    const QColor heicPixel = fromHeic.pixelColor(32, 18);
    EXPECT_NEAR(heicPixel.red(), 200, 12);
    EXPECT_NEAR(heicPixel.green(), 30, 12);
    EXPECT_NEAR(heicPixel.blue(), 40, 12);
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode(heic.substr(0, heic.size() / 2)); }), undecodable);
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode(heic.substr(0, 40)); }), undecodable);
    for (int bits : {8, 16}) {
        const QImage fromCmyk = LiveCardArtwork::decode(cmykTiffBytes(48, 32, bits, 0, 1, 1, 0.5));
        EXPECT_EQ(fromCmyk.size(), QSize(48, 32)) << bits;
        EXPECT_EQ(fromCmyk.pixelColor(10, 10), QColor(127, 0, 0)) << bits;
    }
    const std::string cmyk16 = cmykTiffBytes(4000, 2000, 16, 1, 0, 0, 0);
    EXPECT_EQ(LiveCardArtwork::decode(cmyk16).size(), QSize(3840, 1920));
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode(cmyk16.substr(0, cmyk16.size() - 4096)); }), undecodable);

    const QImage big = LiveCardArtwork::decode(pngBytes(10000, 10000));
    EXPECT_EQ(big.size(), QSize(3840, 3840));
    EXPECT_EQ(LiveCardArtwork::decode(pngBytes(40, 20)).size(), QSize(40, 20));
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode(pngBytes(10001, 10000)); }), undecodable);
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode("GIF89a nothing"); }), undecodable);

    // A GIF of two 1x1 frames is an animation, not a still.
    const std::string header("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    EXPECT_EQ(LiveCardArtwork::decode(header + frame + ";").size(), QSize(1, 1));
    EXPECT_EQ(failure([&] { LiveCardArtwork::decode(header + frame + frame + ";"); }), undecodable);

    // A landscape JPEG tagged "rotate 90" comes back upright (portrait).
    QImage landscape(40, 20, QImage::Format_RGB32);
    landscape.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    landscape.save(&jpegBuffer, "JPEG");
    const std::string tiff("MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                           "\x00\x00\x00\x00", 26);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = exif.size() + 2;
    const std::string app1 = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif;
    const std::string tagged = jpeg.left(2).toStdString() + app1 + jpeg.mid(2).toStdString();
    EXPECT_EQ(LiveCardArtwork::decode(tagged).size(), QSize(20, 40));

    // Where artwork and stems are found.
    LiveCardArtwork embedded;
    embedded.storage = VideoStorage::embedded;
    embedded.importedData = pngBytes(4, 4);
    EXPECT_EQ(failure([&] { embedded.resolvedURL(dir.path()); }), "Import the artwork again, then save the show.");
    LiveCardArtwork linked;
    EXPECT_EQ(failure([&] { linked.resolvedURL(std::nullopt); }), "Relink the artwork.");
    linked.bookmark = std::string("stale bookmark bytes");
    linked.sourcePath = "/gone/card.png";
    EXPECT_EQ(linked.resolvedURL(std::nullopt), fs::path("/gone/card.png"));
    LiveStem stem;
    stem.path = dir.file("limit").string();
    stem.bookmark = std::string("stale");
    EXPECT_EQ(stem.resolvedURL(std::nullopt), dir.file("limit"));
    stem.relativePath = "Stems/a.wav";
    EXPECT_EQ(code([&] { stem.resolvedURL(std::nullopt); }), Error::FileCode::noSuchFile);
    EXPECT_EQ(stem.resolvedURL(dir.path()), dir.path() / "Stems" / "a.wav");
}

TEST(ShowPackageTest, ASaveKilledAtAnyMomentLeavesAShowThatOpens)
{
    TempDir dir;
    const fs::path package = dir.file("Loop.velmoraproj");
    ShowProject shows[2] = {twoActShow(), twoActShow()};
    shows[0].name = "A";
    shows[1].name = "B";
    const ShowPackage::Sources sources[2] = {sourcesFor(shows[0], film()), sourcesFor(shows[1], film())};
    ShowPackage::write(shows[0], sources[0], package);

    killWhileSaving(
        8, 20261218, 40,
        [&](int save) {
            // Each save names new MIDI and a new film copy, so every kind of step is taken.
            ShowProject next = shows[(save + 1) % 2];
            next.acts[0].video->id = Uuid::random();
            ShowPackage::Sources from = sources[(save + 1) % 2];
            for (auto& [id, bytes] : from.midiData)
                bytes += char(save % 100);
            ShowPackage::write(next, from, package);
        },
        [&](int) {
            const ShowProject read = ShowPackage::read(package);
            ASSERT_TRUE(read.name == "A" || read.name == "B");
            for (const ShowCue& c : read.allCues())
                EXPECT_FALSE(readFile(package / "Cues" / c.midiFilename()).empty());
            EXPECT_EQ(readFile(package / *read.acts[0].video->relativePath), readFile(film()));
        });
}

TEST(ShowPackageTest, AShowItsReaderWouldRefuseIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const fs::path package = dir.file("Show.velmoraproj");
    ShowProject show = twoActShow();
    const ShowPackage::Sources sources = sourcesFor(show, film());
    show = ShowPackage::write(show, sources, package);
    const auto before = snapshotTree(package);

    // A stray quote in an imported event list makes one label of the rest of the file.
    ShowProject longLabel = show;
    StreamerConfig streamer = drawnStreamerAt(2, 2);
    streamer.label = std::string(StoredFormat::maximumTextBytes, 'a');
    longLabel.acts[1].cues[0].project.activeStreamers = {streamer};
    const ShowProject atLimit = ShowPackage::write(longLabel, sources, package);
    EXPECT_EQ(ShowPackage::read(package), atLimit);
    const auto written = snapshotTree(package);

    *longLabel.acts[1].cues[0].project.activeStreamers[0].label += "b";
    try {
        ShowPackage::write(longLabel, sources, package);
        ADD_FAILURE() << "a show its reader refuses was saved";
    } catch (const EncodingError& error) {
        EXPECT_EQ(std::string(error.what()), "The show is too large to save: it holds a text longer than 1 MB. Remove "
                                             "some cues or events, or shorten their labels, then save again.");
    }
    EXPECT_EQ(snapshotTree(package), written);
    EXPECT_EQ(ShowPackage::read(package), atLimit);
    EXPECT_NE(written, before);
}

// A film linked in folders named in Latin-1 or Shift-JIS is found at its exact path once the show reopens.
TEST(ShowPackageTest, AFilmLinkedAtAPathThatIsNotUTF8IsFoundAgainOnReopening)
{
    TempDir dir;
    for (const std::string& name : {std::string("Caf\xE9 reel.mov"), std::string("\x83\x65\x83\x58\x83\x67.mov")}) {
        SCOPED_TRACE(name.size());
        const fs::path linked = dir.file(name);
        fs::copy_file(film(), linked);
        ShowProject show = twoActShow();
        show.acts[0].video->storage = VideoStorage::linked;
        show.acts[0].video->sourcePath = linked.string();
        show.acts[0].video->bookmark = Bookmark::make(linked)->toStdString();
        const fs::path package = dir.file("Show.velmoraproj");
        ShowPackage::write(show, sourcesFor(show, linked), package);
        const ShowProject read = ShowPackage::read(package);
        ASSERT_TRUE(read.acts[0].video);
        EXPECT_EQ(Bookmark::resolvedPath(read.acts[0].video->bookmark), linked);
    }
}

// Opening a show while another process saves it in place, over and over: on a drive that cannot
// exchange names (FUSE) the reader can meet "show.json" missing mid-replace, and reads it again once
// that save has ended. Every open reads one of the two shows saved; none calls the show damaged.
TEST(ShowPackageTest, OpensWhileAnotherProcessSavesTheShowInPlaceReadTheShow)
{
    for (const bool onFuse : {false, true}) {
        SCOPED_TRACE(onFuse ? "on a FUSE drive" : "on the local disk");
        TempDir dir;
        const auto fuse = onFuse ? std::make_unique<FuseDrive>(dir) : nullptr;
        if (fuse && !fuse->mounted())
            continue; // no FUSE drive can be mounted here
        const fs::path package = (fuse ? fuse->path() : dir.path()) / "Live.velmoraproj";
        ShowProject shows[2] = {twoActShowProject("A"), twoActShowProject("B")};
        ShowPackage::Sources sources[2];
        for (int i = 0; i < 2; ++i)
            for (const ShowCue& c : shows[i].allCues())
                sources[i].midiData[c.id] = midiBytes(120);
        ShowPackage::write(shows[0], sources[0], package);

        const SavingLoop saver([&](int save) { ShowPackage::write(shows[save % 2], sources[save % 2], package); });
        int opened = 0;
        for (int open = 0; open < 400; ++open) {
            try {
                const ShowProject read = ShowPackage::read(package);
                EXPECT_TRUE(read.name == "A" || read.name == "B");
                ++opened;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "open " << open << ": " << e.what();
            }
        }
        EXPECT_TRUE(saver.running()) << "the saving process stopped";
        EXPECT_EQ(opened, 400);
    }
}
