// Every document the app stores: the writer refuses what the reader would refuse, and whatever the
// writer writes the reader opens to the same value, whatever text was offered on the way in.

#include "CueModel/PaletteColor.h"
#include "CueModel/StoredFormat.h"
#include "Platform/UserDefaults.h"
#include "Project/VelmoraDocument.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Settings/SettingsProfile.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

struct Document {
    const char* name;
    StoredFormat::TextLimits limits;
};

const std::vector<Document>& documents()
{
    static const std::vector<Document> all{
        {"project", VelmoraDocument::textLimits},
        {"show", ShowPackage::textLimits},
        {"recovery version", ProjectRecoveryFiles::versionLimits},
        {"recovery index", ProjectRecoveryFiles::indexLimits},
    };
    return all;
}

// A JSON array of `count` values whose text takes `bytes` bytes (padded with spaces), at least 2.
std::string arrayOf(std::size_t count, std::size_t bytes = 0)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",0" : "0";
    text += "]";
    if (text.size() < bytes)
        text.insert(1, bytes - text.size(), ' ');
    return text;
}

bool readerRefuses(const std::string& text, const StoredFormat::TextLimits& limits)
{
    try {
        StoredFormat::parse(text, limits);
        return false;
    } catch (const DecodingError&) {
        return true;
    }
}

bool writerRefuses(const std::string& text, const StoredFormat::TextLimits& limits)
{
    try {
        StoredFormat::requireWithinLimits(text, limits, "The document", "Try again.");
        return false;
    } catch (const EncodingError&) {
        return true;
    }
}

// Random text with bytes that are not UTF-8 among them, as a Latin-1 file or file name brings.
std::string randomText(std::mt19937& random)
{
    static const std::string alphabet =
        std::string("aZ 9\"\\/\n\t\x01", 10) + "\xC3\xA9\xE2\x80\x94\xF0\x9F\x8E\xB5\xE9\x93\x80\xFF\xC0\xED\xA0\xF4\x90";
    std::string text;
    const int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i)
        text += alphabet[random() % alphabet.size()];
    return text;
}

} // namespace

TEST(StoredDocuments, EachWriterRefusesExactlyWhatItsReaderRefuses)
{
    // Texts at and just over each limit every document has; sizes a test builds in moments.
    for (const Document& document : documents()) {
        SCOPED_TRACE(document.name);
        const StoredFormat::TextLimits& limits = document.limits;
        std::vector<std::pair<std::string, bool>> texts; // text, beyond a limit
        texts.emplace_back(std::string(std::size_t(limits.nesting), '[') + std::string(std::size_t(limits.nesting), ']'),
                           false);
        texts.emplace_back("[" + texts.back().first + "]", true);
        if (limits.values <= 4'000'000) {
            texts.emplace_back(arrayOf(limits.values - 1), false); // the array is a value too
            texts.emplace_back(arrayOf(limits.values), true);
        }
        if (limits.tokenBytes <= StoredFormat::maximumTextBytes) {
            texts.emplace_back("[\"" + std::string(limits.tokenBytes, 'a') + "\"]", false);
            texts.emplace_back("[\"" + std::string(limits.tokenBytes - 1, 'a') + "\\\"\"]", true);
        }
        if (limits.bytes <= VelmoraDocument::maximumProjectBytes) {
            texts.emplace_back(arrayOf(1, limits.bytes), false);
            texts.emplace_back(arrayOf(1, limits.bytes + 1), true);
        }
        for (const auto& [text, beyond] : texts) {
            SCOPED_TRACE(std::to_string(text.size()) + " bytes");
            EXPECT_EQ(readerRefuses(text, limits), beyond);
            EXPECT_EQ(writerRefuses(text, limits), beyond);
        }
    }
}

TEST(StoredDocuments, WhatAWriterWritesItsReaderOpensToTheSameValue)
{
    TempDir dir;
    std::mt19937 random(4705);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string cueName = randomText(random);
        const std::string label = randomText(random);
        const std::string title = randomText(random);

        // Cue project, through its package on disk.
        VelmoraProject project;
        project.schemaVersion = VelmoraProject::currentSchemaVersion;
        project.cueName = cueName;
        project.endLabel = randomText(random);
        project.midiFilePath = "/music/" + randomText(random) + ".mid";
        project.activeStreamers = {drawnStreamerAt(1, 2)};
        project.activeStreamers[0].label = label;
        project.colorPalette = {PaletteColor(randomText(random), "#FFFFFF")};
        const fs::path package = dir.file("Cue.velmoraproj");
        VelmoraDocument(project, std::string("MThd")).buildFileWrapper().write(package);
        const VelmoraDocument read(FileWrapper::read(package, VelmoraDocument::maximumProjectBytes));
        EXPECT_EQ(read.project.cueName, StoredFormat::validUTF8(cueName));
        EXPECT_EQ(read.project.activeStreamers[0].label, StoredFormat::validUTF8(label));
        EXPECT_EQ(VelmoraDocument::encodeProject(read.project), VelmoraDocument::encodeProject(project));

        // Show.
        ShowProject show = twoActShowProject(randomText(random));
        show.acts[1].name = randomText(random);
        show.acts[0].cues[0].name = cueName;
        show.acts[0].cues[0].project = project;
        const std::string showText = ShowPackage::encode(show);
        const ShowProject readShow = ShowProject::fromJSON(StoredFormat::parse(showText, ShowPackage::textLimits));
        EXPECT_EQ(readShow.acts[0].cues[0].name, StoredFormat::validUTF8(cueName));
        EXPECT_EQ(ShowPackage::encode(readShow), showText);

        // Recovery version and index.
        ProjectRecoverySnapshot snapshot;
        snapshot.cue = project;
        snapshot.show = show.toJSON();
        snapshot.sourceProject = RecoveryFileReference{"/projects/" + randomText(random), std::nullopt};
        const std::string versionText = ProjectRecoveryFiles::encodeVersion(snapshot);
        const ProjectRecoverySnapshot readSnapshot = ProjectRecoveryFiles::decodeVersion(versionText);
        EXPECT_EQ(ProjectRecoveryFiles::encodeVersion(readSnapshot), versionText);
        ProjectRecoveryIndex index;
        index.documentID = Uuid::random();
        ProjectRecoveryVersion entry;
        entry.id = Uuid::random();
        entry.documentID = index.documentID;
        entry.title = title;
        entry.sourcePath = randomText(random);
        entry.digest = ProjectRecoveryStore::assetID(versionText);
        index.entries = {entry};
        const ProjectRecoveryIndex readIndex = ProjectRecoveryFiles::decodeIndex(ProjectRecoveryFiles::encodeIndex(index));
        ASSERT_EQ(readIndex.entries.size(), 1u);
        EXPECT_EQ(readIndex.entries[0].title, StoredFormat::validUTF8(title));
        EXPECT_EQ(ProjectRecoveryFiles::encodeIndex(readIndex), ProjectRecoveryFiles::encodeIndex(index));

        // The palette and a settings profile, kept in the user's settings.
        const std::vector<PaletteColor> palette{PaletteColor(randomText(random), "#FF2600")};
        const auto readPalette = decodePalette(encodePalette(palette));
        ASSERT_TRUE(readPalette);
        EXPECT_EQ(encodePalette(*readPalette), encodePalette(palette));
        SettingsProfile profile;
        profile.textFontName = randomText(random);
        profile.cueNameFontName = randomText(random);
        const std::string profileText = SettingsProfileLibrary::encodeProfile(profile);
        EXPECT_EQ(SettingsProfileLibrary::encodeProfile(SettingsProfileLibrary::decodeProfile(profileText)), profileText);
    }
}

// Every file the app writes whose reader has a limit, written through its own writer: at the limit
// it is written and reads back whole; one byte over, the writer refuses before writing and the old
// file stays as it was, so nothing is ever written that its reader would set aside.
TEST(StoredDocuments, EveryFileIsReadBackAtItsReadersLimitAndRefusedOneByteOverKeepingTheOldFile)
{
    struct File {
        const char* name;
        std::size_t limit;
        fs::path (*where)(const TempDir& dir);
        // Writes the file with `size` bytes of content (the rest of it as its writer makes it).
        std::function<void(const fs::path& path, std::size_t size)> write;
        // The content as its reader opens it; nothing when the reader refuses it.
        std::function<std::optional<std::size_t>(const fs::path& path)> read;
    };

    // The settings: one long value and what the INI file around it takes.
    const QString key = QStringLiteral("pref_padding");
    auto writeSettings = [&](const fs::path& path, std::size_t size) {
        auto defaults = UserDefaults::makeFile(path);
        defaults->setValue(key, QString(qsizetype(size), QLatin1Char('a')));
        defaults->sync();
    };
    auto readSettings = [&](const fs::path& path) -> std::optional<std::size_t> {
        const auto value = UserDefaults::makeFile(path)->stringValue(key);
        return value ? std::optional<std::size_t>(std::size_t(value->size())) : std::nullopt;
    };

    // The project: one streamer label and the record around it.
    AppState app{false};
    TempDir cues;
    MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 16).write(cues.file("Cue.mid"));
    ASSERT_TRUE(app.loadMIDI(cues.file("Cue.mid"), false));
    app.setActiveStreamers({drawnStreamerAt(6, 2)});
    const Uuid streamer = app.activeStreamers()[0].id;
    auto writeProject = [&](const fs::path& package, std::size_t size) {
        app.setStreamerLabel(streamer, std::string(size, 'a'));
        app.setHasUnsavedChanges(true);
        VelmoraDocument(VelmoraProject(app), velmora::test::readFile(cues.file("Cue.mid"))).buildFileWrapper().write(package);
    };
    auto readProject = [](const fs::path& package) -> std::optional<std::size_t> {
        AppState reopened{false};
        if (!reopened.openProject(package) || reopened.activeStreamers().empty())
            return std::nullopt;
        return reopened.activeStreamers()[0].label->size();
    };

    const std::vector<File> files{
        {"settings file", UserDefaults::maximumFileBytes, [](const TempDir& dir) { return dir.file("Velmora.ini"); },
         writeSettings, readSettings},
        {"project package", VelmoraDocument::maximumProjectBytes,
         [](const TempDir& dir) { return dir.file("Cue.velmoraproj"); }, writeProject, readProject},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        TempDir dir;
        const fs::path path = file.where(dir);
        // What the writer adds around the content, measured on a small file.
        file.write(path, 1);
        const std::size_t around = fs::is_directory(path) ? fs::file_size(path / "project.json") - 1
                                                          : fs::file_size(path) - 1;
        auto written = [&] { return fs::is_directory(path) ? fs::file_size(path / "project.json") : fs::file_size(path); };

        const std::size_t atLimit = file.limit - around;
        try {
            file.write(path, atLimit);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the writer refused a file at its reader's limit: " << error.what();
        }
        EXPECT_EQ(written(), file.limit);
        EXPECT_EQ(file.read(path), atLimit);
        const auto before = snapshotTree(path);

        bool refused = false;
        try {
            file.write(path, atLimit + 1);
        } catch (const std::exception&) {
            refused = true;
        }
        EXPECT_TRUE(refused || written() == file.limit) << "written one byte over its reader's limit";
        EXPECT_EQ(snapshotTree(path), before);
        EXPECT_EQ(file.read(path), atLimit);
    }
}
