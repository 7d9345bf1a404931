/*
 * Exercises the JSON layer used for saved data: typed reads and writes by key, text parsing and
 * dumping, size limits, Base64, dates and UTF-8 repair. Small sample types nest in each other so
 * that errors raised deep inside can be checked for the full key path. Reading problems surface as
 * DecodingError and writing problems as EncodingError. Several tests run writer and reader on the
 * same input, because whatever is written must be accepted again on reading.
 */
#include "CueModel/StoredFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace StoredFormat;

namespace {

// A minimal nested value. Its toJSON and fromJSON members are what let the generic put and
// required handle it inside a vector.
struct Inner {
    float gain = 0;
    Json toJSON() const
    {
        Json json = Json::object();
        put(json, "gain", gain);
        return json;
    }
    static Inner fromJSON(const Json& json) { return Inner{required<float>(json, "gain")}; }
};

// Holds a required list and an optional number, so one type can show both a missing key that is an
// error and one that is not, as well as paths that run through an array index.
struct Outer {
    std::vector<Inner> items;
    std::optional<double> level;
    Json toJSON() const
    {
        Json json = Json::object();
        put(json, "items", items);
        put(json, "level", level);
        return json;
    }
    static Outer fromJSON(const Json& json)
    {
        return Outer{required<std::vector<Inner>>(json, "items"), optional<double>(json, "level")};
    }
};

enum class Mode { first, second };

} // namespace

// The one table behind toString, fromString and allCases for Mode; allCases returns the values in
// the order listed here. It stands outside the unnamed namespace because a specialisation must be
// declared in a namespace that encloses its template.
template <>
struct EnumTexts<Mode> {
    static constexpr std::array cases{std::pair{Mode::first, std::string_view("First One")},
                                      std::pair{Mode::second, std::string_view("Second")}};
};

TEST(StoredFormat, AbsentAndNullAreNoValueAndUnknownKeysAreIgnored)
{
    Json json = parse(R"({"a": null, "b": 2, "extra": [1, 2, {"x": 1}]})");
    EXPECT_EQ(optional<double>(json, "a"), std::nullopt);
    EXPECT_EQ(optional<double>(json, "missing"), std::nullopt);
    EXPECT_EQ(optional<double>(json, "b"), 2.0);
    // The same stored 2 reads as a floating-point number or as an integer; the requested type
    // decides.
    EXPECT_EQ(required<std::int64_t>(json, "b"), 2);
}

TEST(StoredFormat, ErrorsNameTheKeyPath)
{
    struct Case {
        const char* text;
        DecodingError::Kind kind;
        const char* path;
    };
    // Indexes count from 0, so the second item's gain is "items[1].gain". A null under a required
    // key counts as a missing key, not a wrong type. 1e300 is a valid number but exceeds the range
    // of float, so it is corrupt data rather than infinity. An error at the root has an empty
    // path.
    const Case cases[] = {
        {R"({"items": [{"gain": 1}, {"gain": "loud"}]})", DecodingError::Kind::typeMismatch, "items[1].gain"},
        {R"({"items": [{"gain": 1}, {}]})", DecodingError::Kind::keyNotFound, "items[1].gain"},
        {R"({"items": [{"gain": null}]})", DecodingError::Kind::keyNotFound, "items[0].gain"},
        {R"({"items": {"gain": 1}})", DecodingError::Kind::typeMismatch, "items"},
        {R"({"items": [], "level": true})", DecodingError::Kind::typeMismatch, "level"},
        {R"({"items": [{"gain": 1e300}]})", DecodingError::Kind::dataCorrupted, "items[0].gain"},
        {R"([1])", DecodingError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            decode<Outer>(parse(c.text));
            // Reached only if decode returns, so a missing exception cannot pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.keyPath(), c.path);
            // Searching for an empty string succeeds in any message, so the check would prove
            // nothing for the root case.
            if (*c.path) {
                EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos);
            }
        }
    }
}

TEST(StoredFormat, IntegersMustBeWholeAndInRange)
{
    // "huge" is 2^64 - 1, beyond the signed 64-bit maximum of 2^63 - 1. "big" fits 64 bits but not
    // a 32-bit int, whose maximum is 2147483647. 3.0 counts as whole although it is written with a
    // fraction, and true is never taken for 1.
    Json json = parse(R"({"whole": 3.0, "half": 3.5, "huge": 18446744073709551615, "big": 3000000000, "flag": true})");
    EXPECT_EQ(required<std::int64_t>(json, "whole"), 3);
    EXPECT_THROW(required<std::int64_t>(json, "half"), DecodingError);
    EXPECT_THROW(required<std::int64_t>(json, "huge"), DecodingError);
    EXPECT_EQ(required<std::int64_t>(json, "big"), 3000000000);
    EXPECT_THROW(required<int>(json, "big"), DecodingError);
    EXPECT_THROW(required<std::int64_t>(json, "flag"), DecodingError);
    EXPECT_THROW(required<double>(json, "flag"), DecodingError);
}

TEST(StoredFormat, NonFiniteNumbersAreRefusedOnWrite)
{
    // JSON has no notation for NaN or infinity, so put refuses them. The bad gain sits in the
    // second item, and the path must say so even though Inner knows nothing of the list around it.
    Outer outer{{Inner{1}, Inner{std::numeric_limits<float>::quiet_NaN()}}, std::nullopt};
    try {
        outer.toJSON();
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.keyPath(), "items[1].gain");
    }
    Outer level{{}, std::numeric_limits<double>::infinity()};
    EXPECT_THROW(level.toJSON(), EncodingError);

    // A value put straight into the JSON is still caught when it is written out.
    Json raw = Json::object();
    // Direct assignment bypasses the check in put, so dump has to look through the finished tree
    // and build the path itself.
    raw["list"] = Json::array({1.0, -std::numeric_limits<double>::infinity()});
    try {
        dump(raw);
        ADD_FAILURE() << "dumped";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.keyPath(), "list[1]");
    }
    EXPECT_THROW(dumpSorted(raw), EncodingError);
}

TEST(StoredFormat, FloatsWriteTheirShortestText)
{
    Json json = Json::object();
    // Widened to double, 0.1f is 0.10000000149011612. The short text 0.1 is possible only if the
    // value is still treated as a float when its digits are chosen, and it must read back as the
    // identical float.
    put(json, "a", 0.1f);
    put(json, "b", 1.0f / 3.0f);
    put(json, "c", 16777216.0f);
    put(json, "d", 0.1);
    EXPECT_EQ(dump(json), R"({"a":0.1,"b":0.33333334,"c":16777216.0,"d":0.1})");
    Json back = parse(dump(json));
    EXPECT_EQ(required<float>(back, "a"), 0.1f);
    EXPECT_EQ(required<float>(back, "b"), 1.0f / 3.0f);
}

TEST(StoredFormat, KeysKeepTheirOrderUnlessSorted)
{
    Json json = Json::object();
    put(json, "zeta", 1);
    put(json, "alpha", std::string("x"));
    put(json, "Mid", true);
    EXPECT_EQ(dump(json), R"({"zeta":1,"alpha":"x","Mid":true})");
    // Sorting goes by byte value, so the capital M (0x4D) comes before the small a (0x61).
    EXPECT_EQ(dumpSorted(json), R"({"Mid":true,"alpha":"x","zeta":1})");
}

TEST(StoredFormat, UuidsAreUpperCaseAndReadInEitherCase)
{
    Json json = parse(R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "bad": "E621E1F8"})");
    Uuid id = required<Uuid>(json, "id");
    Json out = Json::object();
    put(out, "id", id);
    EXPECT_EQ(out["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The first group of digits alone is not a UUID, and it is refused rather than filled up.
    EXPECT_THROW(required<Uuid>(json, "bad"), DecodingError);
}

TEST(StoredFormat, EnumsReadOnlyTheirExactTexts)
{
    EXPECT_EQ(toString(Mode::first), "First One");
    EXPECT_EQ(fromString<Mode>("Second"), Mode::second);
    EXPECT_EQ(fromString<Mode>("second"), std::nullopt);
    EXPECT_EQ(allCases<Mode>(), (std::array{Mode::first, Mode::second}));
    Json json = parse(R"({"mode": "first one"})");
    try {
        required<Mode>(json, "mode");
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        // The value is a string, as it should be, but matches no case; that makes it corrupt data
        // and not a type mismatch.
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.keyPath(), "mode");
    }
}

TEST(StoredFormat, Base64BothWays)
{
    // The last input needs an explicit length because a plain literal would end at its NUL. Its
    // bits 00 FF 10 split into the six-bit values 0, 15, 60 and 16, which are A, P, 8 and Q.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes);
    }
    // In turn: a length that is no multiple of four, a character outside the alphabet, data after
    // padding, and padding at the front.
    for (const char* bad : {"Zg=", "Z!==", "Zg==Zg==", "=Zg="})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;

    Json json = Json::object();
    putBytes(json, "data", std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(requiredBytes(json, "data"), std::string("\x01\x02\x03\x04", 4));
    json["data"] = "not base64!";
    // Optional does not excuse bad content: a text that is present but undecodable is an error,
    // not an absent value.
    EXPECT_THROW(optionalBytes(json, "data"), DecodingError);
}

TEST(StoredFormat, DatesCountFrom2001)
{
    // Stored dates are seconds from the start of 2001 in UTC, which is 978307200 in Unix time, so
    // the two conversions differ only in the sign of that offset.
    EXPECT_EQ(dateFromUnixTime(978307200.0), 0.0);
    EXPECT_EQ(unixTimeFromDate(-978307200.0), 0.0);
    EXPECT_GT(now(), 788918400.0); // after 2026-01-01
}

TEST(StoredFormat, MalformedOrDeeplyNestedTextIsADecodingError)
{
    EXPECT_THROW(parse("{\"a\": "), DecodingError);
    // The brackets balance, so depth alone is the reason for refusal.
    EXPECT_THROW(parse(std::string(100000, '[') + std::string(100000, ']')), DecodingError);
    EXPECT_NO_THROW(parse(std::string(100, '[') + std::string(100, ']')));

    // The limit counts arrays and objects alike, and nothing inside a string (escapes included).
    const auto nested = [](int levels) {
        // Arrays and objects alternate and are closed in reverse order: three levels give
        // [{"k":[0]}].
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += i % 2 ? "{\"k\":" : "[";
        text += "0";
        for (int i = levels - 1; i >= 0; --i)
            text += i % 2 ? "}" : "]";
        return text;
    };
    // The maximum itself is still allowed; one level more is not.
    EXPECT_NO_THROW(parse(nested(maximumNesting)));
    EXPECT_THROW(parse(nested(maximumNesting + 1)), DecodingError);
    const std::string brackets(5000, '[');
    // The second string starts with an escaped quote. A depth counter that took it for the end of
    // the string would count the 5000 brackets after it as nesting.
    EXPECT_EQ(parse("[\"" + brackets + "\", \"\\\"" + brackets + "\"]").at(1).get<std::string>(), "\"" + brackets);
}

TEST(StoredFormat, LimitsCountEveryValueAndTheLongestTokenBeforeParsing)
{
    // Each text holds exactly `values` values (keys and containers included) and its longest
    // string (raw bytes between the quotes), number or literal is `tokenBytes` long: it keeps within
    // limits of those sizes and not within one less of either.
    struct Case {
        std::string text;
        std::size_t values;
        std::size_t tokenBytes;
    };
    // In the first text the object, its key, the array and four elements make 7 values, and true
    // and null are the longest tokens at 4 bytes. Escapes count as written, so a\"b is 4 bytes,
    // not 3.
    const std::vector<Case> cases = {
        {R"({"a":[1,true,null,"x"]})", 7, 4},
        {" { \"ab\" :\n 1 ,\t\"b\" : 22 } ", 5, 2},
        {R"(["[[{{:,"])", 2, 6},
        {R"(["a\"b"])", 2, 4},
        {R"(["\\", "xyz"])", 3, 3},
        {R"([-12.5e3])", 2, 7},
        {"[]", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(withinLimits(c.text, {.values = c.values, .tokenBytes = c.tokenBytes})) << c.text;
        EXPECT_FALSE(withinLimits(c.text, {.values = c.values - 1, .tokenBytes = c.tokenBytes})) << c.text;
        // The sizes are unsigned, so 0 - 1 would wrap round to the largest value and limit
        // nothing.
        if (c.tokenBytes > 0) {
            EXPECT_FALSE(withinLimits(c.text, {.values = c.values, .tokenBytes = c.tokenBytes - 1})) << c.text;
        }
    }
    // Beyond a limit is a decoding error, as malformed text is.
    EXPECT_THROW(parse("[1,2,3]", {.values = 3}), DecodingError);
    // The array itself is a value too, so three numbers need a limit of 4.
    EXPECT_EQ(parse("[1,2,3]", {.values = 4}).size(), 3u);
}

TEST(StoredFormat, AWriterRefusesWhatItsReaderWouldRefuseAndSaysWhich)
{
    const std::string remedy = "Remove some events, then save again.";
    const std::string nested8 = "[[[[[[[[1]]]]]]]]";
    struct Case {
        std::string text;
        TextLimits limits;
        std::string problem; // empty: within
    };
    // Each limit is inclusive and most are tried at the limit and just past it. Whitespace counts
    // towards bytes, so "[1,2] " is 6. An MB is 1024 * 1024 bytes. In the long text the escaped
    // quote adds two raw bytes to a token already at its limit.
    const std::vector<Case> cases{
        {"[1,2]", {.bytes = 5}, ""},
        {"[1,2] ", {.bytes = 5}, "is larger than 5 bytes"},
        {std::string(2 << 20, ' ') + "1", {.bytes = 2 << 20}, "is larger than 2 MB"},
        {nested8, {.nesting = 8}, ""},
        {"[" + nested8 + "]", {.nesting = 8}, "is nested more than 8 levels deep"},
        {"[1,2,3]", {.values = 4}, ""},
        {"[1,2,3,4]", {.values = 4}, "holds more than 4 stored values"},
        {"[\"" + std::string(1024 * 1024, 'a') + "\"]", {.tokenBytes = 1024 * 1024}, ""},
        {"[\"" + std::string(1024 * 1024, 'a') + "\\\"\"]", {.tokenBytes = 1024 * 1024}, "holds a text longer than 1 MB"},
        {"[1,2,3,4,5]", {.values = 4'000'000}, ""},
    };
    for (const Case& c : cases) {
        // Some texts run to megabytes, so the trace shows the expected problem or at most 20
        // characters.
        SCOPED_TRACE(c.problem.empty() ? c.text.substr(0, 20) : c.problem);
        bool readerRefuses = false;
        try {
            parse(c.text, c.limits);
        } catch (const DecodingError&) {
            readerRefuses = true;
        }
        // Reader and writer get the same limits and must agree; otherwise a file could be saved
        // that cannot be opened again.
        EXPECT_EQ(readerRefuses, !c.problem.empty());
        try {
            // Comparing addresses shows that the text comes back as the same object, not a copy,
            // so the call can wrap an argument.
            EXPECT_EQ(&requireWithinLimits(c.text, c.limits, "The cue", remedy), &c.text);
            EXPECT_TRUE(c.problem.empty());
        } catch (const EncodingError& error) {
            EXPECT_EQ(std::string(error.what()), "The cue is too large to save: it " + c.problem + ". " + remedy);
        }
    }
}

TEST(StoredFormat, TextThatIsNotUTF8IsStoredAsTheWriterReplacesIt)
{
    // Each ill-formed sequence, the longest start of a character it holds, becomes one U+FFFD.
    const std::string r = "\uFFFD";
    // A truncated start such as E2 82 could still have become a character, so it is replaced as
    // one unit. E0 80 could not, because E0 must be followed by A0 to BF; each byte of E0 80 AF is
    // therefore replaced separately. The same reasoning gives three marks for the surrogate and
    // four for F4 90 80 80.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Caf\xE9", "Caf" + r},
        {"\xE9t\xE9", r + "t" + r},
        {"\x93Hit\x94", r + "Hit" + r},
        {"\xC0\x80", r + r},             // overlong NUL
        {"\xE0\x80\xAF", r + r + r},     // overlong '/'
        {"\xED\xA0\x80", r + r + r},     // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xE2\x82", r},                 // cut short at the end
        {"\xE2\x82x", r + "x"},
        {"\xF0\x9F\x8E\xB5\xFF", "\xF0\x9F\x8E\xB5" + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(input));
        EXPECT_EQ(validUTF8(input), expected);
        EXPECT_EQ(isValidUTF8(input), input == expected);
        std::string inPlace = input;
        makeValidUTF8(inPlace);
        EXPECT_EQ(inPlace, expected);
    }

    // Random bytes: what is stored is the text validUTF8 gives, as the JSON writer writes it, read back
    // unchanged; the stored size is known beforehand; nothing throws.
    std::mt19937 random(47);
    // Mixes characters that JSON must escape with UTF-8 lead and continuation bytes, so that short
    // random strings often hit both escaping and repair. The generator's fixed seed and the use of
    // % instead of a library distribution keep the sequence the same on each run.
    const std::string alphabet = std::string("aZ\"\\/\n\t\x01\x7F", 9) + "\x80\xBF\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string valid = validUTF8(text);
        EXPECT_TRUE(isValidUTF8(valid));
        // Repair must be stable: text that has been repaired once may not change again on the next
        // save.
        EXPECT_EQ(validUTF8(valid), valid);
        Json object = Json::object();
        put(object, "label", text);
        EXPECT_EQ(object["label"].get<std::string>(), valid);
        // This value skips put and still holds the raw bytes, so dump has to make the same
        // replacements by itself.
        Json raw = Json::array({text});
        const std::string written = dump(raw);
        EXPECT_EQ(written, dump(Json::array({valid})));
        // The 4 bytes are the brackets and quotes around the single string. For a" the output
        // ["a\""] has 7 bytes, leaving 3: the escape is counted, the enclosing quotes are not.
        EXPECT_EQ(storedTextBytes(text), written.size() - 4);
        EXPECT_EQ(parse(written)[0].get<std::string>(), valid);
    }
}
