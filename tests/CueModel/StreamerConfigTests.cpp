/*
 * Pins how streamers, punches, flutters and the streamer clipboard payload answer timing questions
 * and how they pass through JSON. Most streamer cases start from one of two fixtures: a value with
 * its optional fields set, or a JSON text holding the required keys, to which a test appends text
 * or in which it replaces some. Values leave through toJSON and return through dump, parse and
 * fromJSON, so key order, absent keys and exact numbers are all compared. Refused input and output
 * is mostly checked by the key path in the error, which leads from the outer field to the inner
 * one. The flutter cases add limits on how many flashes are listed.
 */
#include "CueModel/StreamerConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StoredFormat;

namespace {

const char* const streamerID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const char* const colorID = "11111111-2222-3333-4444-555555555555";

// Both ids are drawn anew on each call, so two results are not equal to each other. A test that
// needs equal values must copy one result.
StreamerConfig sampleStreamer()
{
    StreamerConfig s;
    s.sourceID = "A7";
    s.id = Uuid::random();
    s.punchTime = 10;
    s.duration = 2;
    s.widthProportion = 0.025;
    s.color = PaletteColor(Uuid::random(), "Red", "#FF2600");
    s.label = "Hit";
    s.opacity = 0.8;
    s.timingLock = VisualTimingLock::music;
    s.travel = StreamerTravel{StreamerTravel::Unit::bars, 2};
    return s;
}

// The extra text goes in just before the closing brace, so it must begin with a comma, as in
// ,"label":5. The ids are fixed, so two parsed results can be compared as a whole.
std::string minimalStreamerJSON(const std::string& extra = "")
{
    return std::string(R"({"id":")") + streamerID + R"(","punchTime":10,"duration":2,"widthProportion":0.02,)"
           + R"("color":{"id":")" + colorID + R"(","name":"White","hex":"#FFFFFF"},"opacity":1)" + extra + "}";
}

} // namespace

TEST(StreamerConfig, VisibilityAndProgress)
{
    StreamerConfig s = sampleStreamer();
    // The streamer runs up to its punch: 10 - 2 = 8.
    EXPECT_EQ(s.startTime(), 8);
    // Both ends of the window count as visible, the start and the punch itself.
    for (double t : {8.0, 9.0, 10.0})
        EXPECT_TRUE(s.isVisible(t)) << t;
    for (double t : {7.999, 10.001})
        EXPECT_FALSE(s.isVisible(t)) << t;
    // Progress is the elapsed share of the duration, held between 0 and 1: at 9 it is (9 - 8) / 2
    // = 0.5, while 7 and 11 stop at the ends. These numbers are exact in binary, so plain equality
    // works.
    const std::pair<double, double> progress[] = {{8, 0}, {9, 0.5}, {10, 1}, {7, 0}, {11, 1}};
    for (auto [t, p] : progress)
        EXPECT_EQ(s.progress(t), p) << t;
    EXPECT_EQ(s.progress(std::numeric_limits<double>::quiet_NaN()), 0);

    // With no duration there is nothing to divide by, so progress becomes a step: 0 before the
    // punch and 1 from it on. The visible window shrinks to the single instant 10.
    s.duration = 0;
    EXPECT_EQ(s.progress(9.999), 0);
    EXPECT_EQ(s.progress(10), 1);
    EXPECT_TRUE(s.isVisible(10));
    EXPECT_FALSE(s.isVisible(9.999));
    // A duration that is not a number falls back to the same step at the punch time.
    s.duration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(s.progress(9), 0);
    EXPECT_EQ(s.progress(10), 1);
}

TEST(StreamerConfig, JsonRoundTripInFieldOrder)
{
    StreamerConfig s = sampleStreamer();
    Json json = s.toJSON();
    // Collected by iteration because the order in which toJSON adds the keys is part of what is
    // checked.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sourceID", "id", "punchTime", "duration", "widthProportion", "color",
                                              "label", "opacity", "timingLock", "travel"}));
    EXPECT_EQ(json["timingLock"], "Music");
    // The travel value is a floating-point field, so a whole 2 is written as 2.0.
    EXPECT_EQ(json["travel"].dump(), R"({"unit":"Bars","value":2.0})");
    // Going through text as well shows that fractions such as 0.025 and 0.8 come back as exactly
    // the same doubles.
    EXPECT_EQ(StreamerConfig::fromJSON(parse(dump(json))), s);
}

TEST(StreamerConfig, AbsentOptionalFieldsStayAbsent)
{
    // The unknown key must neither stop the reading nor come back when the value is written again.
    StreamerConfig s = StreamerConfig::fromJSON(parse(minimalStreamerJSON(R"(,"unknown":[1,2])")));
    EXPECT_EQ(s.id.toString(), streamerID);
    EXPECT_FALSE(s.timingLock || s.travel || s.label || s.sourceID);
    Json back = s.toJSON();
    for (const char* key : {"timingLock", "travel", "label", "sourceID", "unknown"})
        EXPECT_FALSE(back.contains(key)) << key;

    // An explicit null reads the same as a missing key, so the whole value equals the one parsed
    // without these keys.
    StreamerConfig nulls = StreamerConfig::fromJSON(
        parse(minimalStreamerJSON(R"(,"timingLock":null,"travel":null,"label":null,"sourceID":null)")));
    EXPECT_EQ(nulls, s);
}

TEST(StreamerConfig, RequiredKeysWrongTypesAndUnknownCasesFail)
{
    struct Case {
        std::string text;
        const char* path;
    };
    std::string noOpacity = minimalStreamerJSON();
    // The text removed is exactly 12 characters long, its leading comma included, so what remains
    // is still well-formed JSON and only the key is missing.
    noOpacity.replace(noOpacity.find(R"(,"opacity":1)"), 12, "");
    // Enum texts are case-sensitive: "music" and "bars" are refused, though "Music" is read
    // further down. A fault inside travel carries the outer key before a dot. The last text lacks
    // other required keys too, yet the bad id is the one reported.
    const Case cases[] = {
        {noOpacity, "opacity"},
        {minimalStreamerJSON(R"(,"timingLock":"music")"), "timingLock"},
        {minimalStreamerJSON(R"(,"travel":{"unit":"bars","value":2})"), "travel.unit"},
        {minimalStreamerJSON(R"(,"travel":{"unit":"Bars"})"), "travel.value"},
        {minimalStreamerJSON(R"(,"label":5)"), "label"},
        {minimalStreamerJSON(R"(,"sourceID":["A"])"), "sourceID"},
        {R"({"id":"not-a-uuid","punchTime":1})", "id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            StreamerConfig::fromJSON(parse(c.text));
            // Reached only when the text was accepted. Unlike a fatal failure it lets the
            // remaining cases run.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.keyPath(), c.path);
        }
    }
    EXPECT_EQ(StreamerConfig::fromJSON(parse(minimalStreamerJSON(R"(,"timingLock":"Music")"))).timingLock,
              VisualTimingLock::music);
    // A broken colour is reported inside its field.
    std::string badColor = minimalStreamerJSON();
    // Exactly the 15 characters of the hex entry are replaced, so the text still parses and the
    // fault is one of type, not of syntax.
    badColor.replace(badColor.find(R"("hex":"#FFFFFF")"), 15, R"("hex":1)");
    try {
        StreamerConfig::fromJSON(parse(badColor));
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.keyPath(), "color.hex");
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(StreamerConfig, NonFiniteFieldsAreRefusedOnWrite)
{
    // JSON has no way to write NaN or infinity, so writing must throw and name the field.
    StreamerConfig s = sampleStreamer();
    s.opacity = std::numeric_limits<double>::quiet_NaN();
    try {
        s.toJSON();
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.keyPath(), "opacity");
    }
    // Starts again from a good value: opacity is written before travel, so a NaN left there would
    // be reported first.
    s = sampleStreamer();
    s.travel->value = std::numeric_limits<double>::infinity();
    try {
        s.toJSON();
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.keyPath(), "travel.value");
    }
    FlutterConfig f{.id = Uuid::random(), .flutterTime = 1, .numFlashes = 2,
                    .interval = -std::numeric_limits<double>::infinity()};
    EXPECT_THROW(f.toJSON(), EncodingError);
}

// Each step changes one field of a fresh copy, so an inequality can come only from that field.
TEST(StreamerConfig, EqualityComparesEveryField)
{
    StreamerConfig a = sampleStreamer();
    StreamerConfig b = a;
    EXPECT_EQ(a, b);
    b.color.name = "Scarlet";
    EXPECT_NE(a, b);
    b = a;
    b.travel->unit = StreamerTravel::Unit::quarters;
    EXPECT_NE(a, b);
    b = a;
    b.timingLock.reset();
    EXPECT_NE(a, b);
    b = a;
    b.duration = std::numeric_limits<double>::quiet_NaN();
    StreamerConfig c = b;
    EXPECT_NE(b, c); // NaN is unequal even to itself
}

TEST(PunchConfig, JsonRoundTripAndNullStreamer)
{
    // The negative punch time must survive, as events may lie before zero.
    PunchConfig p{.sourceID = "P1", .label = "Boom", .id = Uuid::random(), .punchTime = -1.5,
                  .streamerID = Uuid::random(), .timingLock = VisualTimingLock::picture};
    Json json = p.toJSON();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sourceID", "label", "id", "punchTime", "streamerID", "timingLock"}));
    EXPECT_EQ(json["timingLock"], "Picture");
    EXPECT_EQ(PunchConfig::fromJSON(parse(dump(json))), p);

    // A null streamerID reads as none and is then left out on writing, so the text that comes back
    // is shorter than the one given.
    PunchConfig bare = PunchConfig::fromJSON(parse(std::string(R"({"id":")") + streamerID
                                                   + R"(","punchTime":3,"streamerID":null})"));
    EXPECT_FALSE(bare.streamerID);
    EXPECT_EQ(bare.punchTime, 3);
    EXPECT_EQ(bare.toJSON().dump(), std::string(R"({"id":")") + streamerID + R"(","punchTime":3.0})");
    EXPECT_THROW(PunchConfig::fromJSON(parse(R"({"punchTime":3})")), DecodingError);
}

TEST(FlutterConfig, JsonRoundTripAndIntegerCount)
{
    FlutterConfig f{.label = "Trill", .id = Uuid::random(), .flutterTime = 4, .numFlashes = 3, .interval = 0.25,
                    .timingLock = VisualTimingLock::music};
    Json json = f.toJSON();
    // The count must stay an integer in JSON, unlike the times, which are written as
    // floating-point numbers.
    EXPECT_TRUE(json["numFlashes"].is_number_integer());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "id", "flutterTime", "numFlashes", "interval", "timingLock"}));
    EXPECT_EQ(FlutterConfig::fromJSON(parse(dump(json))), f);

    // Ends right after the colon, so each check below supplies the count and the closing brace.
    std::string head = std::string(R"({"id":")") + streamerID + R"(","flutterTime":4,"interval":0.25,"numFlashes":)";
    EXPECT_EQ(FlutterConfig::fromJSON(parse(head + "-5}")).numFlashes, -5); // kept; expansion copes
    // A fraction is refused rather than cut to 2, and a number in quotes is not converted.
    EXPECT_THROW(FlutterConfig::fromJSON(parse(head + "2.5}")), DecodingError);
    EXPECT_THROW(FlutterConfig::fromJSON(parse(head + "\"4\"}")), DecodingError);
}

TEST(FlutterConfig, FlashTimesAreBounded)
{
    // Flash k falls at flutterTime + k * interval, so three flashes give 4, 4.25 and 4.5.
    FlutterConfig f{.id = Uuid::random(), .flutterTime = 4, .numFlashes = 3, .interval = 0.25};
    EXPECT_EQ(f.flashTimes(), (std::vector<double>{4, 4.25, 4.5}));
    EXPECT_EQ(f.earliestFlashTime(), 4);
    EXPECT_EQ(f.latestFlashTime(), 4.5);

    struct Case {
        std::int64_t count;
        std::size_t listed;
        std::optional<double> latest;
    };
    // The list stops at 10,000 entries but the latest time does not: 10,001 flashes end at 4 +
    // 10,000 * 0.25 = 2504. Counts of zero or less have no flash at all. They must be turned away
    // before one is subtracted, since that would overflow for the smallest integer.
    const Case cases[] = {
        {0, 0, std::nullopt},
        {-3, 0, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), 0, std::nullopt},
        {1, 1, 4},
        {10'000, 10'000, 4 + 9'999 * 0.25},
        {10'001, 10'000, 4 + 10'000 * 0.25},
        // The latest flash of a huge count is computed, not expanded.
        {std::numeric_limits<std::int64_t>::max(), 10'000, 4 + 9223372036854775807.0 * 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        f.numFlashes = c.count;
        EXPECT_EQ(f.flashTimes().size(), c.listed);
        EXPECT_EQ(f.latestFlashTime(), c.latest);
        EXPECT_EQ(f.earliestFlashTime(), c.latest ? std::optional<double>(4) : std::nullopt);
    }

    // A negative interval runs backwards: the earliest flash is the last one.
    f.numFlashes = 5;
    // The five flashes fall at 4, 3.5, 3, 2.5 and 2.
    f.interval = -0.5;
    EXPECT_EQ(f.earliestFlashTime(), 2);
    EXPECT_EQ(f.latestFlashTime(), 4);
}

TEST(FlutterConfig, FlashIdentities)
{
    FlutterConfig f{.id = *Uuid::fromString("00000000-0000-0000-0000-00000000AB10")};
    EXPECT_EQ(f.flashID(0), f.id);
    // The index is combined with the last bytes by exclusive or: 10 with 3 gives 13, and AB10 with
    // 0102 gives AA12, where adding would give AC12. Index 0 changes nothing, so the first flash
    // shares the flutter's own id.
    EXPECT_EQ(f.flashID(3).toString(), "00000000-0000-0000-0000-00000000AB13");
    EXPECT_EQ(f.flashID(0x0102).toString(), "00000000-0000-0000-0000-00000000AA12");
}

TEST(StreamerClipboardPayload, PasteMakesANewStreamerWithTheSameLook)
{
    StreamerConfig original = sampleStreamer();
    StreamerClipboardPayload payload(original);
    StreamerConfig first = payload.makeStreamer(12);
    // Pasted twice at the same time, to show that each paste draws its own id.
    StreamerConfig second = payload.makeStreamer(12);
    EXPECT_EQ(first.punchTime, 12);
    EXPECT_FALSE(first.sourceID);
    EXPECT_NE(first.id, original.id);
    EXPECT_NE(first.id, second.id);
    // Built from the original with only the id, source and time replaced, so a look field lost on
    // the way would show up here.
    StreamerConfig expected = original;
    expected.id = first.id;
    expected.sourceID.reset();
    expected.punchTime = 12;
    EXPECT_EQ(first, expected);
    // Copying the pasted streamer gives an equal payload, although its id, source and punch time
    // differ from the original's.
    EXPECT_EQ(StreamerClipboardPayload(first), payload);
}

TEST(VisualEventTiming, EnumTextsAndTravelJson)
{
    EXPECT_EQ(allCases<VisualTimingLock>(), (std::array{VisualTimingLock::picture, VisualTimingLock::music}));
    EXPECT_EQ(toString(StreamerTravel::Unit::quarters), "Quarter Notes");
    EXPECT_EQ(fromString<StreamerTravel::Unit>("Quarter Notes"), StreamerTravel::Unit::quarters);
    // The text must match in full; a near miss gives no value instead of an error.
    EXPECT_EQ(fromString<StreamerTravel::Unit>("Quarters"), std::nullopt);
    EXPECT_EQ(fromString<VisualTimingLock>("picture"), std::nullopt);
    StreamerTravel travel{StreamerTravel::Unit::quarters, 4.5};
    EXPECT_EQ(travel.toJSON().dump(), R"({"unit":"Quarter Notes","value":4.5})");
    // Keys may come in another order, and an unknown one is passed over.
    EXPECT_EQ(StreamerTravel::fromJSON(parse(R"({"value":4.5,"unit":"Quarter Notes","x":0})")), travel);
}
