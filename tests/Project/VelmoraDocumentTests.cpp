/*
 * Checks how a cue project travels to disk and back. A VelmoraDocument pairs the JSON record with
 * optional MIDI bytes, buildFileWrapper turns them into a package of project.json and track.mid,
 * and readDocument loads such a package or a flat JSON file. Round-trip cases write through the
 * document's own writer, while damaged packages are laid out by hand and told apart by error code.
 * Whether a missing track is an error depends on the record's schema version and on its being in a
 * package. The last test replaces one large package with another while saves are being killed.
 */
#include "Project/VelmoraDocument.h"

#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"
#include "Support/DiskFaults.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using velmora::test::killWhileSaving;
using velmora::test::MidiBuilder;
using velmora::test::snapshotTree;
using velmora::test::TempDir;
using velmora::test::writeFile;
using velmora::test::errorCode;
namespace fs = std::filesystem;

namespace {

// Each call draws a new random streamer id, so a test that compares whole records must keep the
// one it wrote. The slashes in the name and path feed the escaping checks.
VelmoraProject sampleProject()
{
    VelmoraProject project;
    project.schemaVersion = VelmoraProject::currentSchemaVersion;
    project.midiFilePath = "/music/1M1 Opening.mid";
    project.smpteTimecode = "01:00:00:00";
    project.cueName = "1M1 / Opening";
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = 12.5;
    streamer.duration = 2;
    streamer.widthProportion = 0.05;
    project.activeStreamers.push_back(streamer);
    return project;
}

VelmoraDocument readDocument(const fs::path& path)
{
    return VelmoraDocument(FileWrapper::read(path, VelmoraDocument::maximumProjectBytes));
}

} // namespace

TEST(VelmoraDocument, PackagesRoundTripTheRecordAndTheMIDIBytesExactly)
{
    TempDir dir;
    const std::string midi = MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 1).bytes();
    const VelmoraDocument document(sampleProject(), midi);
    document.buildFileWrapper().write(dir.file("Cue.velmoraproj"));

    const auto tree = snapshotTree(dir.file("Cue.velmoraproj"));
    EXPECT_EQ(tree.size(), 3u); // the folder, "project.json" and "track.mid", nothing else
    EXPECT_EQ(tree.at("track.mid"), midi);

    const VelmoraDocument read = readDocument(dir.file("Cue.velmoraproj"));
    // Compared with the document that was written, not with a second sampleProject(), whose
    // streamer id would differ.
    EXPECT_EQ(read.project.toJSON(), document.project.toJSON());
    EXPECT_EQ(read.midiData, midi);
}

TEST(VelmoraDocument, MIDIBytesArePresentAbsentOrEmptyAsGiven)
{
    TempDir dir;
    VelmoraDocument(sampleProject()).buildFileWrapper().write(dir.file("None.velmoraproj"));
    EXPECT_EQ(VelmoraDocument(sampleProject()).buildFileWrapper().memberNames(),
              (std::vector<std::string>{"project.json"}));
    EXPECT_FALSE(fs::exists(dir.file("None.velmoraproj/track.mid")));
    // A current record always travels with its track: without one the package has lost it.
    EXPECT_EQ(errorCode([&] { readDocument(dir.file("None.velmoraproj")); }), Error::FileCode::noSuchFile);
    // Version 7 is older than the current 8, and a package that old may lack its track: it opens
    // with midiData unset.
    VelmoraProject legacy = sampleProject();
    legacy.schemaVersion = 7;
    VelmoraDocument(legacy).buildFileWrapper().write(dir.file("Legacy.velmoraproj"));
    EXPECT_FALSE(readDocument(dir.file("Legacy.velmoraproj")).midiData);

    // Present but empty bytes still give a member, of zero length.
    VelmoraDocument(sampleProject(), std::string()).buildFileWrapper().write(dir.file("Empty.velmoraproj"));
    EXPECT_EQ(fs::file_size(dir.file("Empty.velmoraproj/track.mid")), 0u);
    // An empty string is not an unset optional, so a reader that took a zero-length track for no
    // track would fail here.
    EXPECT_EQ(readDocument(dir.file("Empty.velmoraproj")).midiData, std::string());
}

TEST(VelmoraDocument, TheRecordIsPrettyPrintedWithSlashesEscapedAndReadsBack)
{
    const std::string json = VelmoraDocument::encodeProject(sampleProject());
    // The line break and two spaces show the indent. The 8 is the current schema version written
    // out, so raising currentSchemaVersion breaks this line.
    EXPECT_NE(json.find("\n  \"schemaVersion\": 8"), std::string::npos);
    EXPECT_NE(json.find(R"("1M1 \/ Opening")"), std::string::npos);
    EXPECT_NE(json.find(R"("\/music\/1M1 Opening.mid")"), std::string::npos);
    EXPECT_EQ(VelmoraProject::fromJSON(StoredFormat::parse(json)).cueName, "1M1 / Opening");

    // A name that is not valid UTF-8 still saves, with replacement characters.
    VelmoraProject odd = sampleProject();
    odd.cueName = std::string("Cue \xFF\xFE");
    // Each bad byte gets its own U+FFFD (EF BF BD): FF FE comes back as two of them, not one for
    // the pair.
    EXPECT_EQ(VelmoraProject::fromJSON(StoredFormat::parse(VelmoraDocument::encodeProject(odd))).cueName,
              "Cue \xEF\xBF\xBD\xEF\xBF\xBD");

    VelmoraProject broken = sampleProject();
    // JSON cannot express NaN, so the error has to come while the wrapper is built, before a write
    // could touch the disk.
    broken.additionalVideoTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(VelmoraDocument(broken).buildFileWrapper(), EncodingError);
}

TEST(VelmoraDocument, MembersThatAreMissingOrNotFilesReadAsTheyShould)
{
    TempDir dir;
    const std::string json = VelmoraDocument::encodeProject(sampleProject());

    // A "track.mid" that is there but not a file is an error, whatever the record's version;
    // other members are ignored.
    const fs::path folderTrack = dir.file("FolderTrack.velmoraproj");
    fs::create_directories(folderTrack / "track.mid");
    writeFile(folderTrack / "notes.txt", "ignored");
    VelmoraProject legacy = sampleProject();
    // Without a version the record may lack its track, so the error below comes from the folder
    // named track.mid and not from a missing track.
    legacy.schemaVersion.reset();
    writeFile(folderTrack / "project.json", VelmoraDocument::encodeProject(legacy));
    EXPECT_EQ(errorCode([&] { readDocument(folderTrack); }), Error::FileCode::readUnknown);
    fs::remove(folderTrack / "track.mid");
    const VelmoraDocument read = readDocument(folderTrack);
    EXPECT_FALSE(read.midiData);
    EXPECT_EQ(read.project.cueName, "1M1 / Opening");

    // A record over the cap says so rather than calling the project damaged.
    const fs::path huge = dir.file("Huge.velmoraproj");
    fs::create_directory(huge);
    writeFile(huge / "project.json", json);
    // Growing the file keeps the valid record at its start and fills the rest with zero bytes.
    // Since readTooLarge is expected, size must be judged before the text is parsed; parsing first
    // would report damage.
    fs::resize_file(huge / "project.json", VelmoraDocument::maximumProjectBytes + 1);
    EXPECT_EQ(errorCode([&] { readDocument(huge); }), Error::FileCode::readTooLarge);

    // No "project.json" (only one differing in case, or a folder of that name), or nothing at all: corrupt.
    const fs::path wrongCase = dir.file("WrongCase.velmoraproj");
    fs::create_directory(wrongCase);
    writeFile(wrongCase / "Project.json", json);
    const fs::path folderRecord = dir.file("FolderRecord.velmoraproj");
    fs::create_directories(folderRecord / "project.json");
    const fs::path empty = dir.file("Empty.velmoraproj");
    fs::create_directory(empty);
    for (const fs::path& package : {wrongCase, folderRecord, empty}) {
        SCOPED_TRACE(package.filename().string());
        EXPECT_EQ(errorCode([&] { readDocument(package); }), Error::FileCode::readCorruptFile);
    }
}

TEST(VelmoraDocument, FlatFilesAndSchemaVersions)
{
    TempDir dir;
    writeFile(dir.file("flat.velmoraproj"), VelmoraDocument::encodeProject(sampleProject()));
    const VelmoraDocument flat = readDocument(dir.file("flat.velmoraproj"));
    // In a package this current record would fail for want of its track; a flat file has no place
    // for one and opens without.
    EXPECT_FALSE(flat.midiData);
    EXPECT_EQ(flat.project.activeStreamers.size(), 1u);

    // Writes a flat file, so a missing track cannot be what fails; each call replaces the last
    // v.json. Version 9 is newer than the current 8, an absent one passes as an old record, and 0
    // is corrupt.
    auto withVersion = [&](std::optional<std::int64_t> version) {
        VelmoraProject project = sampleProject();
        project.schemaVersion = version;
        writeFile(dir.file("v.json"), VelmoraDocument::encodeProject(project));
        return readDocument(dir.file("v.json"));
    };
    EXPECT_THROW(withVersion(9), ProjectCompatibilityError);
    EXPECT_NO_THROW(withVersion(std::nullopt));
    EXPECT_EQ(errorCode([&] { withVersion(0); }), Error::FileCode::readCorruptFile);

    // Text cut off after a comma, and a valid array where an object belongs, both fail in decoding
    // rather than with a file code.
    writeFile(dir.file("bad.json"), "{\"schemaVersion\": 8,");
    EXPECT_THROW(readDocument(dir.file("bad.json")), DecodingError);
    writeFile(dir.file("wrong.json"), "[1, 2]");
    EXPECT_THROW(readDocument(dir.file("wrong.json")), DecodingError);
}

TEST(VelmoraDocument, TypesAreThePackageThenTheFlatFile)
{
    // The order counts in these comparisons: the package comes first, and it is the one kind
    // written although flat files still open.
    EXPECT_EQ(VelmoraDocument::readableContentTypes(),
              (std::vector<FileTypes::Kind>{FileTypes::Kind::package, FileTypes::Kind::velmoraProject}));
    EXPECT_EQ(VelmoraDocument::writableContentTypes(), (std::vector<FileTypes::Kind>{FileTypes::Kind::package}));
    EXPECT_EQ(FileTypes::typeIdentifier(FileTypes::Kind::package), "com.qorvane.velmoraproj-pkg");
    EXPECT_EQ(FileTypes::typeIdentifier(FileTypes::Kind::velmoraProject), "com.qorvane.velmoraproj");
    EXPECT_EQ(FileTypes::kindForTypeIdentifier("com.qorvane.velmoraproj-pkg"), FileTypes::Kind::package);
    EXPECT_FALSE(FileTypes::typeIdentifier(FileTypes::Kind::midi));
}

namespace {

// A cue far larger than usual: thousands of streamers and a MIDI file of a few megabytes.
VelmoraDocument largeDocument(const std::string& name, char fill)
{
    VelmoraProject project = sampleProject();
    project.cueName = name;
    for (int i = 0; i < 8000; ++i) {
        StreamerConfig streamer;
        streamer.id = Uuid::random();
        streamer.punchTime = i * 0.5;
        streamer.duration = 2;
        streamer.label = name + " streamer " + std::to_string(i);
        project.activeStreamers.push_back(streamer);
    }
    std::string midi = MidiBuilder().tempo(120).note(60, 0, 1).bytes();
    // Adds 3,145,728 filler bytes after the MIDI data. The letter differs between documents, so a
    // track from the wrong one shows in a byte comparison.
    midi.append(3 * 1024 * 1024, fill);
    return VelmoraDocument(std::move(project), std::move(midi));
}

} // namespace

TEST(VelmoraDocument, KillingTheProcessMidSaveNeverLeavesAPackageThatFailsToOpen)
{
    TempDir dir;
    const fs::path target = dir.file("Large.velmoraproj");
    const VelmoraDocument first = largeDocument("A", 'a');
    const VelmoraDocument second = largeDocument("B", 'b');
    // Both wrappers are built before the saves start, so a save is just the write, and the target
    // holds a whole package from the outset.
    const FileWrapper packages[2] = {first.buildFileWrapper(), second.buildFileWrapper()};
    packages[0].write(target);

    // Even save numbers write B and odd ones A, so successive saves put one document in place of
    // the other.
    killWhileSaving(
        10, 20261217, 10, [&](int save) { packages[(save + 1) % 2].write(target); },
        [&](int) {
            const VelmoraDocument read = readDocument(target);
            ASSERT_TRUE(read.project.cueName == "A" || read.project.cueName == "B");
            // A killed save may or may not have taken effect, so either document will do, but it
            // must be whole: the record's name picks the expected one, and A's record beside B's
            // track fails. Both hold 8001 streamers, so the count catches a shortened record, not
            // a mix.
            const VelmoraDocument& expected = read.project.cueName == "A" ? first : second;
            EXPECT_EQ(read.midiData, expected.midiData);
            EXPECT_EQ(read.project.activeStreamers.size(), expected.project.activeStreamers.size());
        });
    // The next save clears what the killed saves left behind.
    packages[0].write(target);
    // One uninterrupted save has to be enough to leave no hidden entries beside the package.
    EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty());
}
