/*
 * Fixes the texts, numbers and labels of the enums behind the app's choices, so that a renamed or
 * reordered case is noticed. A shared template takes an enum's cases in declared order, converts
 * each to text and back, and confirms that slightly altered texts are refused. Frame rates get a
 * table of their own because they are read from numbers, and the remaining tests check values
 * derived from a case and the identity of a recent file.
 */
#include "Export/ExportOutput.h"
#include "Overlay/AppearanceElement.h"
#include "State/AppStateTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace AppStateTypes;

namespace {

// Every case reads back from its own text and from no near miss of it (letter case, spaces).
template <class E>
void expectExactTexts(const std::vector<std::string>& texts)
{
    const auto cases = allCases<E>();
    // Has to stop the function on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(cases.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(toString(cases[i]), texts[i]);
        EXPECT_EQ(fromString<E>(texts[i]), cases[i]);
        std::string lower = texts[i];
        std::string upper = texts[i];
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A text that the conversion leaves unchanged is the valid text itself and must be
        // accepted. "16:9" has no letters, so both variants are skipped, while "SMPTE" is tested
        // in lower case only.
        if (lower != texts[i]) {
            EXPECT_EQ(fromString<E>(lower), std::nullopt);
        }
        if (upper != texts[i]) {
            EXPECT_EQ(fromString<E>(upper), std::nullopt);
        }
        EXPECT_EQ(fromString<E>(texts[i] + " "), std::nullopt);
        EXPECT_EQ(fromString<E>(" " + texts[i]), std::nullopt);
    }
    EXPECT_EQ(fromString<E>(""), std::nullopt);
}

} // namespace

TEST(AppStateTypes, EveryEnumReadsExactlyItsOwnTextsInDeclaredOrder)
{
    // The enum is named explicitly because it cannot be deduced from a list of strings. The order
    // of the texts is the declared order, so moving a case breaks the test as surely as renaming
    // one.
    expectExactTexts<TimelineDisplayMode>({"Bar : Beat", "SMPTE"});
    expectExactTexts<TextHorizontalAlignment>({"Left", "Center", "Right"});
    expectExactTexts<TextVerticalAlignment>({"Top", "Center", "Bottom"});
    expectExactTexts<LetterboxAspectRatio>({"16:9", "1.85:1", "2.35:1", "2.39:1"});
    expectExactTexts<ExportResolution>({"1080p (HD)", "4K (UHD)"});
    expectExactTexts<ExportCodec>({"proRes4444", "hevcWithAlpha"});
    expectExactTexts<ClickTrackPreset>({"preset48_24_stereo", "preset44_16_stereo", "preset48_16_mono"});
    expectExactTexts<ExportOutput>({"Film With Overlays", "Overlay Video", "Click Track", "Black Bars"});
    expectExactTexts<ExportScope>({"Show", "Cue"});
    expectExactTexts<AppearanceElement>({"Counter", "Cue Name", "Timecode", "Next Cue", "Countdown", "Streamers",
                                         "Punches / Flutters", "Strike Zone", "Black Bars", "Preview"});
}

TEST(AppStateTypes, LowerCaseCenterIsNotAnAlignment)
{
    EXPECT_EQ(fromString<TextHorizontalAlignment>("center"), std::nullopt);
    EXPECT_EQ(fromString<TextVerticalAlignment>("center"), std::nullopt);
    EXPECT_EQ(fromString<LetterboxAspectRatio>("16:9 "), std::nullopt);
}

TEST(AppStateTypes, FrameRatesHaveExactRawValuesAndLabels)
{
    // The table follows the order of allFrameRates. The numbers are compared exactly, so 23.976 is
    // found, but 24000/1001, about 23.97602, is not: callers holding a film's rational rate must
    // convert it first.
    const std::vector<std::pair<double, std::string>> table{
        {23.976, "23.976 fps"}, {24, "24 fps"}, {25, "25 fps"}, {29.97, "29.97 fps"},
        {30, "30 fps"},         {50, "50 fps"}, {59.94, "59.94 fps"}, {60, "60 fps"},
    };
    ASSERT_EQ(allFrameRates.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].second);
        EXPECT_EQ(rawValue(allFrameRates[i]), table[i].first);
        EXPECT_EQ(label(allFrameRates[i]), table[i].second);
        EXPECT_EQ(frameRateFromRawValue(table[i].first), allFrameRates[i]);
    }
    // Only the exact decimals name a rate: no tolerance, no rational forms.
    for (double nearMiss : {23.98, 29.970000001, 24000.0 / 1001.0, 30000.0 / 1001.0, 0.0, -24.0, 120.0})
        EXPECT_EQ(frameRateFromRawValue(nearMiss), std::nullopt) << nearMiss;
}

TEST(AppStateTypes, DerivedFactsOfTheExportAndOverlayChoices)
{
    EXPECT_EQ(label(TimelineDisplayMode::barsAndBeats), "Bar / Beat");
    EXPECT_EQ(label(TimelineDisplayMode::time), "SMPTE");
    // Allows for rounding because the ratio is a quotient. The other ratios are plain decimals and
    // are compared exactly.
    EXPECT_DOUBLE_EQ(aspectRatio(LetterboxAspectRatio::sixteenByNine), 16.0 / 9.0);
    EXPECT_EQ(aspectRatio(LetterboxAspectRatio::flat), 1.85);
    EXPECT_EQ(aspectRatio(LetterboxAspectRatio::scope235), 2.35);
    EXPECT_EQ(aspectRatio(LetterboxAspectRatio::scope239), 2.39);
    EXPECT_EQ(label(LetterboxAspectRatio::scope239), "2.39:1");
    EXPECT_EQ(dimensions(ExportResolution::hd), (PixelSize{1920, 1080}));
    EXPECT_EQ(dimensions(ExportResolution::fourK), (PixelSize{3840, 2160}));
    EXPECT_EQ(label(ExportCodec::proRes4444), "ProRes 4444 (maximum quality)");
    EXPECT_EQ(label(ExportCodec::hevcWithAlpha), "HEVC with alpha (smaller size)");

    struct Preset {
        ClickTrackPreset preset;
        std::string label;
        int sampleRate, bitDepth, channels;
    };
    for (const auto& row : std::vector<Preset>{
             {ClickTrackPreset::preset48_24_stereo, "48 kHz, 24-bit Stereo", 48000, 24, 2},
             {ClickTrackPreset::preset44_16_stereo, "44.1 kHz, 16-bit Stereo", 44100, 16, 2},
             {ClickTrackPreset::preset48_16_mono, "48 kHz, 16-bit Mono", 48000, 16, 1},
         }) {
        // The member label does not hide the free function label(), because it is reached through
        // row.
        EXPECT_EQ(label(row.preset), row.label);
        EXPECT_EQ(sampleRate(row.preset), row.sampleRate);
        EXPECT_EQ(bitDepth(row.preset), row.bitDepth);
        EXPECT_EQ(channels(row.preset), row.channels);
    }
    EXPECT_TRUE(isVideo(ExportOutput::film));
    EXPECT_TRUE(isVideo(ExportOutput::video));
    // A click track is sound, and framing is not treated as video either, although its text is
    // "Black Bars".
    EXPECT_FALSE(isVideo(ExportOutput::click));
    EXPECT_FALSE(isVideo(ExportOutput::framing));
}

TEST(AppStateTypes, ARecentEntryIsIdentifiedByItsNameAndTheHeadOfItsBookmark)
{
    RecentFileEntry entry{"Cue 1.mid", std::string(40, '\x01'), 0};
    const std::string id = entry.id();
    // rfind with position 0 tests for a prefix without searching further.
    EXPECT_EQ(id.rfind("Cue 1.mid_", 0), 0u);
    // The prefix has 10 characters, so the id is 42 long however large the bookmark is.
    EXPECT_EQ(id.size(), std::string("Cue 1.mid_").size() + 32);
    // Differs after the fortieth bookmark byte and in the last field, 5 instead of 0. The id stays
    // equal, so neither may contribute to it.
    RecentFileEntry sameFile{"Cue 1.mid", std::string(40, '\x01') + "tail", 5};
    EXPECT_EQ(sameFile.id(), id);
}
