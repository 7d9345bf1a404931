/*
 * Checks the recovery records by themselves, without a store or any file: snapshot validation,
 * asset ID syntax, JSON round trips and the texts of the browser mode. The validation table starts
 * each case from a sound cue or show snapshot, applies one change and sorts the result into
 * passing, corrupt or newer. The remaining tests encode records to JSON, decode them again and
 * check which missing or unknown values are refused.
 */
#include "Recovery/ProjectRecovery.h"

#include "Platform/Error.h"
#include "Show/ShowProject.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Well-formed asset IDs with no content behind them, which is enough because nothing here loads an
// asset.
const std::string assetA(64, 'a');
const std::string assetB(64, 'b');

// The smallest valid cue snapshot: a cue and exactly one MIDI entry under the key "track". Schema
// 8 is accepted, while the table below expects 9 to be newer and 0 to be corrupt.
ProjectRecoverySnapshot cueSnapshot()
{
    ProjectRecoverySnapshot snapshot;
    snapshot.cue = VelmoraProject();
    snapshot.cue->schemaVersion = 8;
    snapshot.midiAssets["track"] = assetA;
    return snapshot;
}

const Uuid actID = *Uuid::fromString("11111111-1111-4111-8111-111111111111");
const Uuid cueOne = *Uuid::fromString("22222222-2222-4222-8222-222222222222");
// Ends in a letter, unlike the other two, so that the lower-case key case has a character whose
// case can differ.
const Uuid cueTwo = *Uuid::fromString("33333333-3333-4333-8333-33333333333A");

// A sound two-cue show in the show model's own stored form.
ProjectRecoverySnapshot showSnapshot()
{
    ShowProject show("Reel");
    ShowAct& act = show.acts.front();
    act.id = actID;
    for (const Uuid& id : {cueOne, cueTwo}) {
        ShowCue cue;
        cue.id = id;
        cue.name = "1M1";
        cue.project.schemaVersion = 8;
        cue.project.smpteTimecode = "01:00:10:00";
        cue.duration = 12.5;
        cue.leadIn = 2;
        act.cues.push_back(cue);
    }
    // Both selections must name an act and a cue that exist; cases below break each in turn.
    act.selectedCueID = cueOne;
    show.selectedActID = actID;
    ProjectRecoverySnapshot snapshot;
    snapshot.show = show.toJSON();
    // Keys are the cue IDs as toString() writes them, one for each cue. Two cues may share an
    // asset.
    snapshot.midiAssets[cueOne.toString()] = assetA;
    snapshot.midiAssets[cueTwo.toString()] = assetA;
    snapshot.artworkAssets[Uuid::random()] = assetB;
    return snapshot;
}

// Separates data from a later format, which is reported as a compatibility problem, from data that
// breaks the rules.
enum class Outcome { passes, corrupt, newer };

// Turns what validate() throws into an Outcome. Handlers are tried in order, so a compatibility
// error is sorted as newer before the Error handler is considered. An Error with any code but
// readCorruptFile still fails the test, and other exception types escape to the test framework.
Outcome validation(const ProjectRecoverySnapshot& snapshot)
{
    try {
        snapshot.validate();
        return Outcome::passes;
    } catch (const ProjectCompatibilityError&) {
        return Outcome::newer;
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::FileCode::readCorruptFile);
        return Outcome::corrupt;
    }
}

TEST(ProjectRecoveryRecords, SnapshotValidationFollowsTheFormatRules)
{
    struct Case {
        const char* name;
        // Changes a fresh snapshot in place, so no case sees the damage of another.
        std::function<void(ProjectRecoverySnapshot&)> change;
        // Picks the starting point: showSnapshot() when true, cueSnapshot() when false. The change
        // must suit it, since a cue snapshot has no show to edit and the reverse.
        bool show;
        Outcome expected;
    };
    // A newer schema wins over broken structure: a show with schema 9 and no acts is newer, while
    // the same empty list under the current schema is corrupt. Otherwise a later format with
    // another layout would be reported as damage.
    const std::vector<Case> cases{
        {"cue as made", [](auto&) {}, false, Outcome::passes},
        {"show as made", [](auto&) {}, true, Outcome::passes},
        {"format 2", [](auto& s) { s.version = 2; }, false, Outcome::newer},
        {"format 0", [](auto& s) { s.version = 0; }, false, Outcome::corrupt},
        {"both", [](auto& s) { s.cue = VelmoraProject(); }, true, Outcome::corrupt},
        {"neither", [](auto& s) { s.cue.reset(); }, false, Outcome::corrupt},
        {"cue without track", [](auto& s) { s.midiAssets.clear(); }, false, Outcome::corrupt},
        {"cue with a second key", [](auto& s) { s.midiAssets["other"] = assetA; }, false, Outcome::corrupt},
        {"cue schema 9", [](auto& s) { s.cue->schemaVersion = 9; }, false, Outcome::newer},
        {"cue schema 0", [](auto& s) { s.cue->schemaVersion = 0; }, false, Outcome::corrupt},
        {"show lacks a cue", [](auto& s) { s.midiAssets.erase(cueTwo.toString()); }, true, Outcome::corrupt},
        {"show names an extra key", [](auto& s) { s.midiAssets[Uuid::random().toString()] = assetA; }, true,
         Outcome::corrupt},
        {"show cue key in lower case",
         [](auto& s) {
             // The same UUID in lower case replaces the original key, so the number of keys still
             // fits and only exact text comparison can refuse it.
             s.midiAssets.erase(cueTwo.toString());
             s.midiAssets["33333333-3333-4333-8333-33333333333a"] = assetA;
         },
         true, Outcome::corrupt},
        {"show schema 9 with broken structure",
         [](auto& s) {
             (*s.show)["schemaVersion"] = 9;
             (*s.show)["acts"] = Json::array();
         },
         true, Outcome::newer},
        {"show without acts", [](auto& s) { (*s.show)["acts"] = Json::array(); }, true, Outcome::corrupt},
        {"show selects a missing act", [](auto& s) { (*s.show)["selectedActID"] = Uuid::random().toString(); }, true,
         Outcome::corrupt},
        {"show cue project schema 9", [](auto& s) { (*s.show)["acts"][0]["cues"][0]["project"]["schemaVersion"] = 9; },
         true, Outcome::newer},
        {"show cue project schema 0", [](auto& s) { (*s.show)["acts"][0]["cues"][0]["project"]["schemaVersion"] = 0; },
         true, Outcome::corrupt},
        {"act rate 17", [](auto& s) { (*s.show)["acts"][0]["frameRate"] = 17; }, true, Outcome::corrupt},
        {"act origin garbage", [](auto& s) { (*s.show)["acts"][0]["origin"] = "garbage"; }, true, Outcome::corrupt},
        {"cue length -5", [](auto& s) { (*s.show)["acts"][0]["cues"][1]["duration"] = -5; }, true, Outcome::corrupt},
        {"cue length 0", [](auto& s) { (*s.show)["acts"][0]["cues"][1]["duration"] = 0; }, true, Outcome::corrupt},
        {"negative lead-in", [](auto& s) { (*s.show)["acts"][0]["cues"][0]["leadIn"] = -1; }, true, Outcome::corrupt},
        {"cue start not a timecode",
         [](auto& s) { (*s.show)["acts"][0]["cues"][0]["project"]["smpteTimecode"] = "noon"; }, true,
         Outcome::corrupt},
        {"act selects a missing cue", [](auto& s) { (*s.show)["acts"][0]["selectedCueID"] = Uuid::random().toString(); },
         true, Outcome::corrupt},
        {"two cues share an id",
         [](auto& s) {
             (*s.show)["acts"][0]["cues"][1]["id"] = cueOne.toString();
             // With both cues named cueOne, the key for cueTwo would be an extra one. Removing it
             // leaves the shared ID as the only fault.
             s.midiAssets.erase(cueTwo.toString());
         },
         true, Outcome::corrupt},
        {"two acts share an id",
         [](auto& s) {
             // The copy loses its cues and its selection, so repeated cue IDs or a selection
             // without a cue cannot cause the refusal; only the shared act ID can.
             Json second = (*s.show)["acts"][0];
             second["cues"] = Json::array();
             second.erase("selectedCueID");
             (*s.show)["acts"].push_back(second);
         },
         true, Outcome::corrupt},
        {"show name a number", [](auto& s) { (*s.show)["name"] = 5; }, true, Outcome::corrupt},
        {"show without a schema", [](auto& s) { s.show->erase("schemaVersion"); }, true, Outcome::corrupt},
        {"act origin missing", [](auto& s) { (*s.show)["acts"][0].erase("origin"); }, true, Outcome::corrupt},
        {"act frame rate missing", [](auto& s) { (*s.show)["acts"][0].erase("frameRate"); }, true, Outcome::corrupt},
        {"cue name missing", [](auto& s) { (*s.show)["acts"][0]["cues"][0].erase("name"); }, true, Outcome::corrupt},
        {"cue enabled missing", [](auto& s) { (*s.show)["acts"][0]["cues"][0].erase("enabled"); }, true,
         Outcome::corrupt},
        {"cue project missing", [](auto& s) { (*s.show)["acts"][0]["cues"][0].erase("project"); }, true,
         Outcome::corrupt},
        {"cue duration missing", [](auto& s) { (*s.show)["acts"][0]["cues"][0].erase("duration"); }, true,
         Outcome::corrupt},
        {"cue lead-in missing", [](auto& s) { (*s.show)["acts"][0]["cues"][0].erase("leadIn"); }, true,
         Outcome::corrupt},
        {"cue id not a UUID", [](auto& s) { (*s.show)["acts"][0]["cues"][0]["id"] = "cue"; }, true, Outcome::corrupt},
        {"upper-case asset digit", [](auto& s) { s.midiAssets["track"] = "A" + assetA.substr(1); }, false,
         Outcome::corrupt},
        {"short artwork asset", [](auto& s) { s.artworkAssets[Uuid::random()] = assetB.substr(1); }, true,
         Outcome::corrupt},
    };
    for (const Case& c : cases) {
        ProjectRecoverySnapshot snapshot = c.show ? showSnapshot() : cueSnapshot();
        c.change(snapshot);
        EXPECT_EQ(validation(snapshot), c.expected) << c.name;
    }
}

// Each refused text breaks one rule: one digit short, one too long, an upper-case F, or g, the
// first letter past the hex digits.
TEST(ProjectRecoveryRecords, AssetIDsAreExactlySixtyFourLowerCaseHexDigits)
{
    EXPECT_TRUE(isRecoveryAssetID("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(isRecoveryAssetID(std::string(63, 'a')));
    EXPECT_FALSE(isRecoveryAssetID(std::string(65, 'a')));
    EXPECT_FALSE(isRecoveryAssetID(std::string(63, 'a') + "F"));
    EXPECT_FALSE(isRecoveryAssetID(std::string(63, 'a') + "g"));
}

TEST(ProjectRecoveryRecords, SnapshotsRoundTripWithSortedKeysAndEqualBytes)
{
    ProjectRecoverySnapshot snapshot = showSnapshot();
    // The bookmark is raw bytes, stored as Base64: 01 02 gives the six-bit groups 0, 16 and 8,
    // which are A, Q and I, plus one '=' of padding.
    snapshot.filmReferences[actID] = RecoveryFileReference{"/films/reel 1.mov", std::string("\x01\x02", 2)};
    snapshot.sourceProject = RecoveryFileReference{"/shows/Reel.velmorashow", std::nullopt};
    const std::string text = StoredFormat::dumpSorted(snapshot.toJSON());
    // The text must be a single line with sorted keys, so that equal records give equal bytes.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"artworkAssets\""), text.find("\"filmReferences\""));
    EXPECT_NE(text.find("\"bookmark\":\"AQI=\""), std::string::npos);
    // A reference that was not set leaves its key out altogether.
    EXPECT_EQ(text.find("sourcePackage"), std::string::npos);

    const auto decoded = ProjectRecoverySnapshot::fromJSON(StoredFormat::parse(text));
    EXPECT_EQ(decoded.filmReferences, snapshot.filmReferences);
    EXPECT_EQ(decoded.artworkAssets, snapshot.artworkAssets);
    EXPECT_EQ(decoded.sourceProject, snapshot.sourceProject);
    // Comparing the full text also covers fields that the checks above do not name, such as the
    // show itself.
    EXPECT_EQ(StoredFormat::dumpSorted(decoded.toJSON()), text);
    EXPECT_NO_THROW(decoded.validate());
}

TEST(ProjectRecoveryRecords, ReadingRefusesMissingMapsAndUnknownReasons)
{
    Json snapshot = cueSnapshot().toJSON();
    // The map is empty in this snapshot, yet its key is required; a missing map is refused, not
    // read as empty.
    snapshot.erase("filmReferences");
    EXPECT_THROW(ProjectRecoverySnapshot::fromJSON(snapshot), DecodingError);

    ProjectRecoveryVersion version;
    version.id = Uuid::random();
    // 12.5 has an exact binary form, so the equality check after the round trip does not hinge on
    // rounding.
    version.date = 12.5;
    version.title = "Cue 1M1";
    version.sourcePath = "/cues/1M1.velmora";
    version.reason = ProjectRecoveryReason::saved;
    version.digest = assetA;
    Json json = version.toJSON();
    EXPECT_EQ(ProjectRecoveryVersion::fromJSON(json), version);
    json["sourceBookmark"] = nullptr; // a null optional reads as absent
    EXPECT_EQ(ProjectRecoveryVersion::fromJSON(json), version);
    // An unknown reason is an error and does not fall back to a default.
    json["reason"] = "crashed";
    EXPECT_THROW(ProjectRecoveryVersion::fromJSON(json), DecodingError);

    ProjectRecoveryIndex index;
    index.documentID = version.documentID;
    index.entries = {version};
    EXPECT_EQ(ProjectRecoveryIndex::fromJSON(index.toJSON()).entries, index.entries);
    // As with the snapshot's maps, a missing "pending" is refused instead of being given a
    // default.
    Json withoutPending = index.toJSON();
    withoutPending.erase("pending");
    EXPECT_THROW(ProjectRecoveryIndex::fromJSON(withoutPending), DecodingError);
}

// JSON has no way to write NaN, so encoding must throw rather than store a date that cannot be
// read back.
TEST(ProjectRecoveryRecords, NonFiniteDatesAreNeverWritten)
{
    ProjectRecoveryVersion version;
    version.date = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(StoredFormat::dumpSorted(version.toJSON()), EncodingError);
}

} // namespace

TEST(ProjectRecoveryRecords, TheBrowserModeReadsBackOnlyItsTwoTexts)
{
    EXPECT_EQ(toString(ProjectRecoveryBrowser::history), "history");
    EXPECT_EQ(toString(ProjectRecoveryBrowser::abandoned), "abandoned");
    // Runs over all modes, so one added later is checked for its round trip too.
    for (ProjectRecoveryBrowser mode : allCases<ProjectRecoveryBrowser>())
        EXPECT_EQ(fromString<ProjectRecoveryBrowser>(toString(mode)), mode);
    // Matching is exact: an empty text, another case, a trailing space and unknown words all give
    // no mode.
    for (std::string_view other : {"", "History", "abandoned ", "recover", "automatic"})
        EXPECT_FALSE(fromString<ProjectRecoveryBrowser>(other)) << other;
}
