/*
 * Pins down how a palette entry turns text into a colour, a colour into text, and itself into
 * JSON. Reading is lenient and ends in either a colour or no value, while the entry's stored text
 * is kept as given and only interpreted when its colour is asked for. Writing truncates each
 * component to a byte. The last tests cover equality, hashing, the JSON form and the built-in
 * palette, which goes through encodePalette and decodePalette whole.
 */
#include "CueModel/PaletteColor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <unordered_set>

namespace {

// Dividing by 255.0 keeps the fraction; integer division would turn 38 into 0.
RGBColor rgb(int r, int g, int b) { return RGBColor{r / 255.0, g / 255.0, b / 255.0}; }

} // namespace

TEST(PaletteColor, TextToColourRule)
{
    struct Case {
        const char* text;
        std::optional<RGBColor> color;
    };
    const RGBColor red = rgb(255, 38, 0);
    // The digits are read as one number whose low 24 bits give red, green and blue. "FFF" is
    // 0x000FFF, hence 0, 15, 255. The twenty-digit text shows that overflow saturates: keeping
    // just its last six digits, 567890, would give 86, 120, 144 instead of white.
    const Case cases[] = {
        {"#FF2600", red},
        {"FF2600", red},
        {"ff2600", red},
        {"  \t#FF2600\n", red},
        {"\xC2\xA0#FF2600", red},         // a no-break space is trimmed too
        {"#0x00F900", rgb(0, 249, 0)},    // the number sign goes, the prefix is allowed
        {"##FF#2600", red},                // every number sign goes
        {"#12", rgb(0, 0, 18)},
        {"FFF", rgb(0, 15, 255)},          // a short run counts from the right
        {"#FF000080", rgb(0, 0, 128)},     // only the last six digits count
        {"#00FF00zz", rgb(0, 255, 0)},     // reading stops at the first other character
        {"#12345678901234567890", rgb(255, 255, 255)}, // too long for 64 bits: all bits set
        {"0x", rgb(0, 0, 0)},              // a prefix without digits reads as the digit 0
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"# FF0000", std::nullopt},        // inner spaces are not skipped
        {"-FF0000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHexColor(c.text), c.color);
        PaletteColor entry(Uuid::random(), "x", c.text);
        // The entry falls back to white, so only parseHexColor can tell unreadable text from real
        // white.
        EXPECT_EQ(entry.color(), c.color.value_or(RGBColor{1, 1, 1}));
    }
}

TEST(PaletteColor, NamedHexAddsOnlyTheNumberSign)
{
    // The text is neither trimmed nor checked. " ab" becomes "# ab", whose inner space makes it
    // unreadable later, and a sign already in front is not doubled.
    const std::pair<const char*, const char*> cases[] = {
        {"FF0000", "#FF0000"}, {"#ff0000", "#ff0000"}, {" ab", "# ab"}, {"", "#"}};
    for (const auto& [given, stored] : cases) {
        PaletteColor color("Red", given);
        EXPECT_EQ(color.hex, stored);
        EXPECT_EQ(color.name, "Red");
        EXPECT_FALSE(color.id.isNil());
    }
    // Each construction without an id draws a new one, so equal names and texts still make
    // different entries.
    EXPECT_NE(PaletteColor("A", "#000000").id, PaletteColor("A", "#000000").id);
}

TEST(PaletteColor, ColourToTextTruncatesAndClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each component is clamped to 0..1, multiplied by 255 and cut to a whole number: 0.25 gives
    // 63.75, so 3F. NaN needs its own answer, because converting it to an integer is undefined
    // behaviour in C++.
    const std::pair<RGBColor, const char*> cases[] = {
        {{0, 1, 0}, "#00FF00"},
        {{0.5, 0.5, 0.5}, "#7F7F7F"},         // 127.5 truncates to 127
        {{0.999, 0.0039, 1}, "#FE00FF"},     // 254.7 and 0.99 truncate down
        {{-0.2, 1.7, 0.25}, "#00FF3F"},       // wide-gamut components clamp
        {rgb(255, 38, 0), "#FF2600"},          // every 8-bit value survives the trip
        {{nan, 0, 0}, "#000000"},
    };
    for (const auto& [color, text] : cases) {
        EXPECT_EQ(hexText(color), text);
        EXPECT_EQ(PaletteColor("c", color).hex, text);
    }
    // Text to colour and back gives the same text for every 8-bit value.
    for (int v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", v, 255 - v, v / 2);
        // Because hexText truncates, a product landing just below v would lose a whole step.
        // Trying each byte value rules that out; v = 200 must return "#C83764".
        ASSERT_EQ(hexText(*parseHexColor(text)), text);
    }
}

TEST(PaletteColor, EqualityAndHashingCoverAllThreeFields)
{
    PaletteColor a(Uuid::random(), "Red", "#FF0000");
    PaletteColor renamed = a;
    renamed.name = "Crimson";
    PaletteColor otherId(Uuid::random(), "Red", "#FF0000");
    PaletteColor lower = a;
    // Both texts read as the same red, yet the entries differ: equality compares the stored text,
    // not the colour.
    lower.hex = "#ff0000";
    EXPECT_EQ(a, PaletteColor(a.id, "Red", "#FF0000"));
    EXPECT_NE(a, renamed);
    EXPECT_NE(a, otherId);
    EXPECT_NE(a, lower);
    // The second a must be dropped, which needs equal entries to have equal hashes. A field that
    // == ignores must therefore stay out of the hash.
    std::unordered_set<PaletteColor> set{a, renamed, otherId, lower, a};
    EXPECT_EQ(set.size(), 4u);
}

TEST(PaletteColor, JsonFormKeepsTextsAsTheyStand)
{
    PaletteColor color(Uuid::random(), "  Odd  ", "#zz");
    Json json = color.toJSON();
    // The comparison is byte for byte, so it also fixes the key order id, name, hex and the
    // absence of spaces.
    EXPECT_EQ(StoredFormat::dump(json),
              R"({"id":")" + color.id.toString() + R"(","name":"  Odd  ","hex":"#zz"})");
    EXPECT_EQ(PaletteColor::fromJSON(json), color);

    Json extra = StoredFormat::parse(R"({"hex":"#FFFFFF","other":1,"name":"W","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})");
    EXPECT_EQ(PaletteColor::fromJSON(extra).id.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    // A missing, wrongly typed or null field is an error, in contrast to hex text that is merely
    // unreadable as a colour, such as "#zz" above.
    for (const char* bad : {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"W"})",
                            R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"W","hex":7})",
                            R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":null,"hex":"#FFFFFF"})"})
        EXPECT_THROW(PaletteColor::fromJSON(StoredFormat::parse(bad)), DecodingError) << bad;
}

TEST(PaletteColor, FactoryPaletteAndItsStoredForm)
{
    const auto& palette = defaultApplePalette();
    const std::pair<const char*, const char*> expected[] = {
        {"White", "#FFFFFF"}, {"Red", "#FF2600"},  {"Orange", "#FF9300"}, {"Yellow", "#FFFB00"},
        {"Green", "#00F900"}, {"Blue", "#0433FF"}, {"Purple", "#942192"}, {"Pink", "#FF40FF"}};
    // This must stop the test on a mismatch, since the loop indexes expected by the palette's
    // size.
    ASSERT_EQ(palette.size(), 8u);
    std::unordered_set<Uuid> ids;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(palette[i].name, expected[i].first);
        EXPECT_EQ(palette[i].hex, expected[i].second);
        ids.insert(palette[i].id);
    }
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_EQ(&defaultApplePalette(), &palette); // made once, ids fixed

    auto decoded = decodePalette(encodePalette(palette));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, palette);
    EXPECT_EQ(decodePalette("[]"), std::vector<PaletteColor>{});
    // One bad entry rejects the whole palette. Failure arrives as no value rather than an
    // exception, and differs from "[]", which is a valid empty palette.
    EXPECT_EQ(decodePalette(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"W"}])"), std::nullopt);
    EXPECT_EQ(decodePalette("not json"), std::nullopt);
    EXPECT_EQ(decodePalette(R"({"id":1})"), std::nullopt);
}
