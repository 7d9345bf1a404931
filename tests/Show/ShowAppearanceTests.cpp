/*
 * Checks the set of look settings that can be taken from one cue project and laid over another. A
 * ShowAppearance is built from a VelmoraProject, applying() returns a project with those settings
 * replaced, and toJSON() and fromJSON() store and read it. Most tests start from styledProject(),
 * which fills the appearance fields and some per-cue ones, so a lost field or a leaked per-cue one
 * shows up as a difference. The JSON tests also fix which keys are required and that bad input
 * throws an error naming its key.
 */
#include "Show/ShowAppearance.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace velmora::test {
namespace {

// A cue project with every appearance field and a few per-cue fields set.
VelmoraProject styledProject()
{
    VelmoraProject p;
    p.enableCounter = false;
    p.enableMeterOverlay = false;
    p.endLabel = "END";
    p.countInLabel = "Count";
    p.enableCountInOverlay = true;
    p.enableStreamers = false;
    p.showHitZone = false;
    p.showBlackBars = true;
    p.letterboxAspectRatioRaw = "2.39:1";
    p.enableCueName = true;
    p.hitZoneWidth = 0.03;
    p.hitZoneLineThickness = 3;
    p.hitZoneOpacity = 0.7;
    p.enablePunches = false;
    p.enableFlutters = true;
    p.punchColorHex = "#FF0000";
    p.punchSize = 40;
    p.punchOpacity = 0.9;
    p.punchDurationMS = 80;
    p.streamerOpacity = 0.5;
    p.previewBackgroundColorHex = "#101010";
    p.hitZoneColorHex = "#00FF00";
    p.counterAlignH = "Left";
    p.counterAlignV = "Top";
    p.counterX = 0.1;
    p.counterY = 0.2;
    p.cueNameAlignH = "Right";
    p.cueNameAlignV = "Bottom";
    p.cueNameX = 0.8;
    p.cueNameY = 0.9;
    p.counterPosition = "topLeft";
    p.cueNamePosition = "bottomRight";
    p.textColorHex = "#ABCDEF";
    p.meterTextColorHex = "#111111";
    p.cueNameTextColorHex = "#222222";
    p.textFontName = "Menlo";
    p.cueNameFontName = "Helvetica";
    p.counterFontSizePt = 36;
    p.cueNameFontSizePt = 24;
    p.counterFontBold = true;
    p.counterFontItalic = false;
    p.counterFontUnderline = true;
    p.cueNameFontBold = false;
    p.cueNameFontItalic = true;
    p.cueNameFontUnderline = false;
    p.counterSizeScale = 1.25;
    p.cueNameSizeScale = 0.75;
    p.counterBackgroundEnabled = true;
    p.counterBackgroundColorHex = "#000000";
    p.counterBackgroundOpacity = 0.4;
    p.cueNameBackgroundEnabled = false;
    p.cueNameBackgroundColorHex = "#333333";
    p.cueNameBackgroundOpacity = 0.6;
    // Per cue, never part of the appearance.
    p.cueName = "1m1";
    // These values must survive applying() untouched, so a version that built a fresh project
    // instead of starting from the one passed in would fail the first equality below.
    p.smpteTimecode = "01:00:10:00";
    p.clickVolume = 0.3f;
    p.isClickMuted = true;
    p.exportCodec = "ProRes 422";
    p.colorPalette = {PaletteColor{}};
    return p;
}

TEST(ShowAppearanceTest, CaptureAndApplyCarryEveryFieldAndNothingElse)
{
    const VelmoraProject project = styledProject();
    const ShowAppearance appearance(project);
    // Laying a project's own appearance over it must change nothing. This alone can't reveal a
    // per-cue field captured by mistake, which is why a second project follows.
    EXPECT_EQ(appearance.applying(project), project);
    EXPECT_EQ(ShowAppearance(appearance.applying(project)), appearance);
    // One key for each of the 53 fields set from enableCounter to cueNameBackgroundOpacity. Unset
    // optional fields are not written, so a new optional field must also be set in styledProject()
    // before it counts here.
    EXPECT_EQ(appearance.toJSON().size(), 53u);

    // Applied to a plain cue, every appearance key matches and every other key is the cue's own.
    VelmoraProject other;
    other.cueName = "2m5";
    other.smpteTimecode = "01:02:00:00";
    other.isClickMuted = false;
    const VelmoraProject applied = appearance.applying(other);
    const Json appliedJSON = applied.toJSON();
    const Json appearanceJSON = appearance.toJSON();
    for (const auto& [key, value] : appearanceJSON.items())
        EXPECT_EQ(appliedJSON.at(key), value) << key;
    // With the appearance keys erased from both sides, what remains is per-cue data, and it has to
    // equal what the plain cue had before.
    Json rest = appliedJSON, expectedRest = other.toJSON();
    for (const auto& [key, value] : appearanceJSON.items()) {
        rest.erase(key);
        expectedRest.erase(key);
    }
    EXPECT_EQ(rest, expectedRest);
}

TEST(ShowAppearanceTest, AnAbsentFieldIsAppliedAsAbsent)
{
    ShowAppearance appearance(styledProject());
    // The project applied to below has "END" and 40 here, so an empty field has to clear the
    // target's value, not leave it standing.
    appearance.endLabel.reset();
    appearance.punchSize.reset();
    const VelmoraProject applied = appearance.applying(styledProject());
    EXPECT_FALSE(applied.endLabel);
    EXPECT_FALSE(applied.punchSize);
    EXPECT_EQ(applied.countInLabel, "Count");
}

TEST(ShowAppearanceTest, RoundTripsAndWritesOnlyTheRequiredKeysWhenNothingElseIsSet)
{
    const ShowAppearance full(styledProject());
    const std::string text = StoredFormat::dumpSorted(full.toJSON(), 2);
    const ShowAppearance back = ShowAppearance::fromJSON(StoredFormat::parse(text));
    EXPECT_EQ(back, full);
    // Comparing the text as well as the objects catches a value that reads back equal but would be
    // stored differently the next time.
    EXPECT_EQ(StoredFormat::dumpSorted(back.toJSON(), 2), text);

    const ShowAppearance bare;
    Json json = bare.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The order matters too: showHitZone comes before hitZoneWidth, so these are in the order
    // written, not alphabetical.
    EXPECT_EQ(keys, (std::vector<std::string>{"enableCounter", "enableMeterOverlay", "enableStreamers", "showHitZone",
                                              "hitZoneWidth", "hitZoneLineThickness", "textColorHex"}));
    EXPECT_EQ(ShowAppearance::fromJSON(json), bare);
    EXPECT_EQ(bare, ShowAppearance(VelmoraProject{})); // the cue project's defaults

    // For an optional key null reads the same as a missing key, and a key that is no part of the
    // appearance is skipped without an error.
    json["punchSize"] = nullptr;
    json["cueName"] = "ignored";
    EXPECT_EQ(ShowAppearance::fromJSON(json), bare);
}

TEST(ShowAppearanceTest, MissingRequiredKeysAndWrongTypesAreRefusedNoDefaultSubstituted)
{
    const Json good = ShowAppearance(styledProject()).toJSON();
    // Pairs a single edit of a good document with the key the error must name. Null is refused for
    // a required key, and an optional key that is present must still have the right type: 1 is no
    // boolean and "40" is no number.
    const std::pair<std::function<void(Json&)>, const char*> cases[] = {
        {[](Json& j) { j.erase("textColorHex"); }, "textColorHex"},
        {[](Json& j) { j.erase("hitZoneLineThickness"); }, "hitZoneLineThickness"},
        {[](Json& j) { j["enableCounter"] = nullptr; }, "enableCounter"},
        {[](Json& j) { j["showHitZone"] = "true"; }, "showHitZone"},
        {[](Json& j) { j["punchSize"] = "40"; }, "punchSize"},
        {[](Json& j) { j["endLabel"] = 3; }, "endLabel"},
        {[](Json& j) { j["counterFontBold"] = 1; }, "counterFontBold"},
    };
    for (const auto& [change, path] : cases) {
        // A fresh copy for each case keeps one edit from hiding the next.
        Json json = good;
        change(json);
        try {
            ShowAppearance::fromJSON(json);
            ADD_FAILURE() << path << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.keyPath(), path);
        }
    }
}

TEST(ShowAppearanceTest, NonFiniteNumbersAreNeverWritten)
{
    ShowAppearance appearance(styledProject());
    appearance.cueNameBackgroundOpacity = std::numeric_limits<double>::quiet_NaN();
    try {
        appearance.toJSON();
        FAIL() << "written";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.keyPath(), "cueNameBackgroundOpacity");
    }
    // Starting over drops the NaN set above, which would otherwise throw by itself and hide
    // whether infinity in a required field is refused.
    appearance = ShowAppearance{};
    appearance.hitZoneWidth = std::numeric_limits<double>::infinity();
    EXPECT_THROW(appearance.toJSON(), EncodingError);
}

} // namespace
} // namespace velmora::test
