/*
 * Checks the value layer of the click track: pulses, which stand for a length in quarter notes,
 * and click events, which put a click-in, click-out or pulse change on a bar and beat. The pulse
 * tests run through tables of meters, names and shortcuts. The event tests take an event to stored
 * JSON and back, then through normalisation, which drops out-of-range positions and duplicates and
 * sorts the rest. Reading is strict about the shape of the data and leaves the range of positions
 * to normalisation.
 */
#include "Click/ClickEvents.h"
#include "Click/ClickPulse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = ClickEvent::Kind;

// Automatic groups three units in 6/8 (3 x 0.5 = 1.5) and 12/16 (3 x 0.25 = 0.75), while 3/8 and
// 5/8 stay at one eighth, 0.5. A denominator of zero or below acts as 4, so 6/-2 gives 3 just like
// 6/4. Fixed pulses ignore the meter. The expected lengths are exact binary fractions, which is
// why plain equality is enough here.
TEST(ClickPulse, QuarterNotesFollowTheMeterOnlyForAutomaticAndNotatedBeat)
{
    struct Case { ClickPulse pulse; int numerator; int denominator; double quarters; };
    const Case cases[] = {
        {ClickPulse::automatic, 3, 4, 1},   {ClickPulse::automatic, 6, 8, 1.5}, {ClickPulse::automatic, 9, 8, 1.5},
        {ClickPulse::automatic, 12, 16, 0.75}, {ClickPulse::automatic, 5, 8, 0.5}, {ClickPulse::automatic, 3, 8, 0.5},
        {ClickPulse::automatic, 2, 2, 2},   {ClickPulse::automatic, 6, 4, 3},   {ClickPulse::automatic, 4, 0, 1},
        {ClickPulse::automatic, 6, -2, 3},  {ClickPulse::notatedBeat, 6, 8, 0.5}, {ClickPulse::notatedBeat, 7, 0, 1},
        {ClickPulse::dottedWhole, 6, 8, 6}, {ClickPulse::dottedThirtySecond, 3, 4, 0.1875},
        {ClickPulse::sixteenth, 7, 8, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarterNotes(c.pulse, c.numerator, c.denominator), c.quarters)
            << toString(c.pulse) << " in " << c.numerator << "/" << c.denominator;
}

TEST(ClickPulse, TextsAndShortcuts)
{
    // Adding or removing a pulse changes this count.
    EXPECT_EQ(allCases<ClickPulse>().size(), 14u);
    EXPECT_EQ(toString(ClickPulse::dottedThirtySecond), "dottedThirtySecond");
    EXPECT_EQ(fromString<ClickPulse>("notatedBeat"), ClickPulse::notatedBeat);
    // Matching is case-sensitive: the stored name starts in lower case, so this finds nothing.
    EXPECT_EQ(fromString<ClickPulse>("Quarter"), std::nullopt);
    EXPECT_EQ(title(ClickPulse::thirtySecond), "32nd");
    EXPECT_EQ(shortTitle(ClickPulse::dottedSixteenth), "1/16.");
    EXPECT_EQ(title(ClickPulse::automatic), "Auto (Meter)");

    struct Case { std::uint16_t keyCode; bool dotted; std::optional<ClickPulse> pulse; };
    // Key codes 29 and 82 both lead to automatic. With dotted set, 29 gives no pulse at all
    // instead of falling back to the undotted one.
    const Case cases[] = {
        {22, false, ClickPulse::quarter}, {88, true, ClickPulse::dottedQuarter}, {20, false, ClickPulse::thirtySecond},
        {91, true, ClickPulse::dottedWhole}, {29, false, ClickPulse::automatic}, {82, false, ClickPulse::automatic},
        {29, true, std::nullopt}, {18, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clickPulseShortcut(c.keyCode, c.dotted), c.pulse) << c.keyCode;
    EXPECT_EQ(clickPulseForDigit(5, true), ClickPulse::dottedEighth);
    EXPECT_EQ(clickPulseForDigit(1, false), std::nullopt);
}

TEST(ClickEvent, TitlesNameTheKindOrThePulse)
{
    EXPECT_EQ(ClickEvent(1, 1, Kind::clickOut).title(), "Click Out");
    EXPECT_EQ(ClickEvent(1, 1, Kind::clickIn).title(), "Click In");
    EXPECT_EQ(ClickEvent(1, 1, Kind::pulse, ClickPulse::dottedEighth).title(), "Dotted Eighth");
    // A pulse change without a pulse is titled as automatic.
    EXPECT_EQ(ClickEvent(1, 1, Kind::pulse).title(), "Auto (Meter)");
    EXPECT_EQ(title(Kind::pulse), "Pulse");
}

TEST(ClickEvent, JSONRoundTripsAndWritesPulseOnlyWhenPresent)
{
    auto change = ClickEvent(3, 2, Kind::pulse, ClickPulse::eighth);
    const Json written = change.toJSON();
    // Comparing the dumped text also fixes the key order and the absence of spaces, which
    // comparing parsed objects would not.
    EXPECT_EQ(StoredFormat::dump(written), "{\"id\":\"" + change.id.toString()
                                               + "\",\"bar\":3,\"beat\":2,\"kind\":\"pulse\",\"pulse\":\"eighth\"}");
    EXPECT_EQ(ClickEvent::fromJSON(written), change);

    const auto gate = ClickEvent(5, 1, Kind::clickOut);
    EXPECT_FALSE(gate.toJSON().contains("pulse"));
    const auto read = ClickEvent::fromJSON(gate.toJSON());
    EXPECT_EQ(read, gate);
    EXPECT_FALSE(read.pulse);
}

TEST(ClickEvent, JSONRefusesWhatItCannotReadAsIs)
{
    // In order: no id, no bar, wrong case in the kind, wrong case in the pulse, a fractional bar,
    // a malformed id. None may be rounded or replaced by a default.
    const char* bad[] = {
        R"({"bar":1,"beat":1,"kind":"clickIn"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","beat":1,"kind":"clickIn"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bar":1,"beat":1,"kind":"ClickIn"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bar":1,"beat":1,"kind":"pulse","pulse":"Eighth"})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bar":1.5,"beat":1,"kind":"clickIn"})",
        R"({"id":"not-an-id","bar":1,"beat":1,"kind":"clickIn"})",
    };
    for (const char* text : bad)
        EXPECT_THROW(ClickEvent::fromJSON(StoredFormat::parse(text)), DecodingError) << text;
    // Out-of-range positions are kept as stored; normalisation drops them at use.
    const auto kept = ClickEvent::fromJSON(
        StoredFormat::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bar":0,"beat":-4,"kind":"clickIn"})"));
    EXPECT_EQ(kept.bar, 0);
    EXPECT_EQ(kept.beat, -4);
}

TEST(ClickAutomation, NormalisationKeepsTheLatestPerSlotInTimeOrder)
{
    EXPECT_TRUE(ClickAutomation::normalized({}).empty());

    const auto in = ClickEvent(4, 1, Kind::clickIn);
    const auto out = ClickEvent(4, 1, Kind::clickOut);
    const auto change = ClickEvent(4, 1, Kind::pulse, ClickPulse::half);
    const auto early = ClickEvent(2, 3, Kind::clickOut);
    auto sameId = ClickEvent(9, 1, Kind::clickIn);
    // Shares the id of `early` but not its slot, so the later of the two in the list survives and
    // bar 2 vanishes from the result.
    sameId.id = early.id;
    // One million is the highest bar and beat accepted; 1000001 in either place is dropped below,
    // as are bars 0 and -3.
    const auto farthest = ClickEvent(1000000, 1000000, Kind::clickIn);
    const auto result = ClickAutomation::normalized(
        {change, in, early, out, sameId, farthest, ClickEvent(0, 0, Kind::clickIn), ClickEvent(-3, 1, Kind::clickOut),
         ClickEvent(1000001, 1, Kind::clickOut), ClickEvent(1, 1000001, Kind::pulse)});
    // The later click-out wins its slot and sorts before the pulse change; the same id keeps the later event.
    EXPECT_EQ(result, (std::vector<ClickEvent>{out, change, sameId, farthest}));
    // Normalising twice must change nothing, so a list that is already normalised can be passed in
    // again.
    EXPECT_EQ(ClickAutomation::normalized(result), result);
}

} // namespace
