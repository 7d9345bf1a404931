/*
 * Checks the road from the bytes of a delimited text file to timed events. The first tests give
 * strings straight to read and compare headers and rows; the next pass such tables to events with
 * a column mapping, a frame rate and a start offset in seconds. The later ones write real files
 * into a temporary directory for readFile, which adds checks of file kind, size, encoding and cell
 * length. Refusals are compared as whole sentences, so rewording a message in the reader means
 * changing it here too.
 */
#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"
#include "Support/TempDir.h"
#include "VisualEvents/DelimitedEvents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace DelimitedEvents;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Only a ParseError is turned into its message; another exception type passes through and fails
// the running test. The marker returned when nothing is thrown differs from every expected
// sentence, so an input that is wrongly accepted shows up as a mismatch.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ParseError& error) {
        return error.message();
    }
    return "(no error)";
}

// The final break is optional because a last row must count the same with or without one: lines(3,
// "x", false) gives x, break, x, break, x, and true adds a third break.
std::string lines(std::size_t count, const std::string& line, bool finalBreak)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line + (i + 1 < count || finalBreak ? "\n" : "");
    return text;
}

// The first cell is there before the loop, which therefore starts at 1 and adds count - 1 commas:
// cells(3) gives c,c,c.
std::string cells(std::size_t count)
{
    std::string text = "c";
    for (std::size_t i = 1; i < count; ++i)
        text += ",c";
    return text;
}

} // namespace

// Every case must be read without an error, and the rows are compared exactly, so a dropped blank
// line, an untrimmed space or a lost quote each fail.
TEST(DelimitedEventsRead, FilesGiveTheirTables)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> headers;
        Rows rows;
    };
    // The literal is split between \xA0 and B because B is a hex digit and would otherwise be
    // taken into the escape. The bytes C2 A0 and E2 80 83 are the UTF-8 forms of a no-break space
    // and an em space, which must be trimmed like plain ones.
    const std::vector<Case> cases = {
        {"comma", "Timecode,Type,Label\n01:00:00:00,Punch,Hit\n", {"Timecode", "Type", "Label"}, {{"01:00:00:00", "Punch", "Hit"}}},
        {"tab wins on the first line; later commas are text", "A\tB\nx,y\tz\n", {"A", "B"}, {{"x,y", "z"}}},
        {"a tab inside a quoted cell of a comma file is text", "Timecode,Label\n00:00:01:00,\"a\tb\"\n",
         {"Timecode", "Label"}, {{"00:00:01:00", "a\tb"}}},
        {"a comma file keeps semicolons as text", "A,B\n1;2,3\n", {"A", "B"}, {{"1;2", "3"}}},
        {"cells are trimmed of spaces and other space separators", "  A ,\xC2\xA0" "B\xE2\x80\x83\n x , y\n", {"A", "B"}, {{"x", "y"}}},
        {"quoted delimiter, line break and doubled quote", "A,B\n\"one, two\",\"line\nbreak \"\"q\"\"\"\n", {"A", "B"}, {{"one, two", "line\nbreak \"q\""}}},
        {"a quote inside an unquoted value is literal", "A,B\nsay \"hi\",x\"\n", {"A", "B"}, {{"say \"hi\"", "x\""}}},
        {"spaces before a quote make it literal", "A,B\n \"x\" ,y\n", {"A", "B"}, {{"\"x\"", "y"}}},
        {"spaces after a quoted value are dropped", "A,B\n\"x\"   ,\"y\"  \n", {"A", "B"}, {{"x", "y"}}},
        {"blank lines and lines of empty cells vanish", "\n\nA,B\n\n , \n,\n1,2\n\n", {"A", "B"}, {{"1", "2"}}},
        {"no final line break", "A,B\n1,2", {"A", "B"}, {{"1", "2"}}},
        {"a quote that closes at the very end", "A\n\"x\"", {"A"}, {{"x"}}},
        {"an empty quoted cell counts as empty", "A,B\n\"\",1\n", {"A", "B"}, {{"", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Table table = read(c.text);
        EXPECT_EQ(table.headers, c.headers);
        EXPECT_EQ(table.rows, c.rows);
    }
}

// Compares two readings instead of a written-out table, so the marked text has to give the very
// headers and cells of the plain one.
TEST(DelimitedEventsRead, ByteOrderMarkAndCarriageReturnsReadAsPlainText)
{
    const std::string plain = "Timecode,Label\n01:00:00:00,\"a\nb\"\n01:00:01:00,c\n";
    // Covers both carriage return forms, the pair at line ends and a lone one inside the quoted
    // cell, where it must become a line feed. The second byte-order mark, after the last break,
    // must not add a row.
    const std::string marked = "\xEF\xBB\xBFTimecode,Label\r\n01:00:00:00,\"a\rb\"\r\n01:00:01:00,c\r\n\xEF\xBB\xBF";
    EXPECT_EQ(read(marked), read(plain));
}

TEST(DelimitedEventsRead, RefusalsCarryTheirSentences)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Row numbers in the messages count the header as row 1 and skip blank lines: the text after a
    // closing quote stands on the third physical line but is reported near row 2. The sizes step
    // just over each limit: the first text has 2,000,002 bytes, and 10,002 lines are one header
    // and 10,001 events.
    const std::vector<Case> cases = {
        {"over two million bytes", "A\n" + std::string(2'000'000, 'x'), "Use a cue-event file smaller than 2 MB."},
        {"text after a closing quote", "A,B\n\n\"x\"y,1\n", "Unexpected text after a quoted value near row 2."},
        {"a word after a closed value and a space", "A\tB\n1\t2\n\"x\" y\t3\n", "Unexpected text after a quoted value near row 3."},
        {"unclosed quote", "A,B\n\"x,1\n", "Close the quoted value at the end of the file."},
        {"header alone", "A,B\n\n", "Include a header row and at least one event."},
        {"empty file", "", "Include a header row and at least one event."},
        {"short row", "A,B,C\n1,2\n", "Every row must have the same number of columns as the header."},
        {"long row", "A\n1,2\n", "Every row must have the same number of columns as the header."},
        {"129 cells", cells(129) + "\n" + cells(129) + "\n", "Use at most 10,000 events and 128 columns."},
        {"10,001 events", lines(10'002, "x", true), "Use at most 10,000 events and 128 columns."},
        {"10,001 events without a final break", lines(10'002, "x", false), "Use at most 10,000 events and 128 columns."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { read(c.text); }), c.message);
    }
}

// Pairs with the refusals above: 128 columns and 10,000 events still pass, while one more of
// either is refused. The 10,001 lines are the header and 10,000 events, and the last event counts
// the same with no break after it.
TEST(DelimitedEventsRead, LimitsAreInclusive)
{
    EXPECT_EQ(read(cells(128) + "\n" + cells(128)).headers.size(), 128u);
    EXPECT_EQ(read(lines(10'001, "x", true)).rows.size(), 10'000u);
    EXPECT_EQ(read(lines(10'001, "x", false)).rows.size(), 10'000u);
}

TEST(DelimitedEventsEvents, RowsBecomeTimedEvents)
{
    const Table table = read("ID,Timecode,Type,Label\n"
                             "A1,01:00:02:00,PUNCH,Hit\n"
                             "a1,01:00:03:00,flutter,\n"
                             ",01:00:04:00,,Swell\n");
    // The mapping lists the timecode, type, label and ID columns in that order, so {1, 2, 3, 0}
    // fits a header that begins with ID. The offset is subtracted from each time: 01:00:02:00 is
    // 3602 s, less 3600 gives 2.0.
    const auto result = events(table, Mapping{1, 2, 3, 0}, 25, 3600);
    // Stops here on a wrong count, because the lines below index three results.
    ASSERT_EQ(result.size(), 3u);
    // Type words match in any of the cases used here, and an empty type falls back to a streamer.
    // IDs keep their case, so A1 and a1 are two different events, and an empty ID cell becomes no
    // ID at all.
    EXPECT_EQ(result[0], (Event{0, "A1", Kind::punch, "Hit", "01:00:02:00", 2.0}));
    EXPECT_EQ(result[1], (Event{1, "a1", Kind::flutter, "", "01:00:03:00", 3.0}));
    EXPECT_EQ(result[2], (Event{2, std::nullopt, Kind::streamer, "Swell", "01:00:04:00", 4.0}));

    // Unmapped type, label and ID columns give streamers without labels or IDs.
    const auto plain = events(table, Mapping{1, -1, -1, -1}, 25, 0);
    // With an offset of 0 the time is counted from timecode zero: one hour and two seconds make
    // 3602.0.
    EXPECT_EQ(plain[0], (Event{0, std::nullopt, Kind::streamer, "", "01:00:02:00", 3602.0}));
}

// Conversion is all or nothing: one bad row throws and no partial list comes back. Rows are
// numbered as in read, with the header as row 1 and blank lines left out, so the first event is
// row 2.
TEST(DelimitedEventsEvents, TheFirstBadRowStopsTheConversion)
{
    struct Case {
        const char* name;
        std::string text;
        Mapping mapping;
        std::string message;
    };
    const Mapping all{0, 1, 2, 3};
    // At 25 frames a second the frame field runs from 00 to 24, which is why 00:00:01:30 is
    // refused. With two headers the valid columns are 0 and 1, so 2 is the first one beyond them.
    // The NUL is added as a single char because a literal passed as a C string would end there;
    // the four control bytes come back as four replacement characters.
    const std::vector<Case> cases = {
        {"no timecode column", "T,K\n00:00:01:00,Punch\n", Mapping{-1, 1, -1, -1}, "Choose the Timecode column."},
        {"timecode column beyond the headers", "T,K\n00:00:01:00,Punch\n", Mapping{2, 1, -1, -1}, "Choose the Timecode column."},
        {"bad timecode, counted without blank lines", "T,K,L,I\n\n00:00:01:00,,,\n00:00:01:30,,,\n", all,
         "Row 3: \u201C00:00:01:30\u201D is not a valid timecode at the project rate."},
        {"empty timecode", "T,K,L,I\n,Punch,,\n", all, "Row 2: \u201C\u201D is not a valid timecode at the project rate."},
        {"unknown type", "T,K,L,I\n00:00:01:00,Punch,,\n00:00:02:00,Hit,,\n", all, "Row 3: use Streamer, Punch or Flutter for Type."},
        {"repeated ID", "T,K,L,I\n00:00:01:00,,,A1\n00:00:02:00,,,a1\n00:00:03:00,,,A1\n", all,
         "Row 4: event ID \u201CA1\u201D is repeated."},
        {"a NUL and other control bytes of a quoted cell show as replacement characters",
         std::string("T\n00:00") + '\0' + ":01\x01\x1b\x7fx\n", Mapping{0, -1, -1, -1},
         "Row 2: \u201C00:00\uFFFD:01\uFFFD\uFFFD\uFFFDx\u201D is not a valid timecode at the project rate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading and converting share one action, so a case whose text failed in read would show
        // that message instead of the expected one.
        EXPECT_EQ(errorOf([&] { events(read(c.text), c.mapping, 25, 0); }), c.message);
    }
}

// Going through allKinds means a kind added there is tested without a change here. The exact
// lookup refuses a lower-case punch although events takes PUNCH and flutter from cells, so keep
// the two behaviours apart when changing either.
TEST(DelimitedEventsKind, TextsRoundTrip)
{
    for (Kind kind : allKinds)
        EXPECT_EQ(kindFromText(text(kind)), kind);
    EXPECT_EQ(kindFromText("punch"), std::nullopt);
}

TEST(DelimitedEventsFile, OnlyRegularFilesWithinTheLimitAreRead)
{
    velmora::test::TempDir dir;
    const auto good = dir.file("events.csv");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before readFile opens it.
    std::ofstream(good) << "Timecode\n00:00:01:00\n";
    EXPECT_EQ(readFile(good).rows.size(), 1u);

    // A sparse file far larger than memory is refused from its size, never read.
    const auto huge = dir.file("huge.csv");
    std::ofstream(huge).close();
    // The cast comes before the shift because a plain int is too narrow to be shifted by 40; the
    // result is 1 TiB.
    std::filesystem::resize_file(huge, std::uintmax_t(1) << 40);
    EXPECT_EQ(errorOf([&] { readFile(huge); }), "Use a cue-event file smaller than 2 MB.");

    // A pipe would block a reader; it is refused without being opened for reading.
    const auto pipe = dir.file("pipe.csv");
    // Must succeed before going on: with no pipe in place, the next check would be about a missing
    // path instead.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Only the exception type is checked for the pipe and the directory, not the wording, unlike
    // the size refusal above.
    EXPECT_THROW(readFile(pipe), Error);
    EXPECT_THROW(readFile(dir.path()), Error);
}

TEST(DelimitedEventsFileTest, OnlyUTF8TextWithCellsADocumentCanHoldIsRead)
{
    velmora::test::TempDir dir;
    const std::string header = "Timecode,Type,Label\n";
    const std::string row = "01:00:00:00,Punch,";
    // Exactly at the limit, so it must be read; the long.csv case adds one byte to it and must be
    // refused.
    const std::string longest(StoredFormat::maximumTextBytes, 'a');
    // Quotes are written escaped, so a cell of quotes takes twice its bytes in a document.
    const std::string quotes(StoredFormat::maximumTextBytes / 2 + 1, '"');
    // Written the way a delimited file holds it: every quote doubled and one more at each end, so
    // two quotes take six characters. Reading undoes this and yields the plain run, whose own
    // length is within the limit. Only the escaped length is over: with a limit of 10 there would
    // be 6 quotes, taking 12 bytes once escaped.
    std::string quotedQuotes = "\"";
    for (char c : quotes)
        quotedQuotes += std::string(2, c);
    quotedQuotes += "\"";
    const std::string utf8Refusal = " is not UTF-8 text (it may be Windows-1252 or Latin-1). Save it as UTF-8 text, "
                                    "then import it again.";
    const std::string utf16Refusal =
        " is UTF-16 text. Save it as UTF-8 text (in a spreadsheet, choose CSV UTF-8), then import it again.";
    const std::string zeroRefusal = " holds zero bytes, which neither UTF-8 nor UTF-16 text would hold there (part of "
                                    "it may be in another encoding). Save it as UTF-8 text, then import it again.";
    const std::string cellRefusal = " holds a cell longer than 1 MB, more than a cue can store. Check the file for a "
                                    "stray quotation mark, then import it again.";
    // Latin text as UTF-16 without a byte-order mark (each byte widened; the test text is ASCII
    // but for one accent, which stays a non-zero pair).
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string wide;
        for (char c : text) {
            // The added zero is the high byte of each pair, so it goes first in big-endian order
            // and last in little-endian: T becomes 00 54 or 54 00.
            if (bigEndian)
                wide += '\0';
            wide += c;
            if (!bigEndian)
                wide += '\0';
        }
        return wide;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // empty: read
    };
    // Strings with zero bytes are built with an explicit length, since a C string would stop at
    // the first one. In cp1252.csv the bytes 93 and 94 are curly quotes of Windows-1252 and cannot
    // start a UTF-8 character; ED A0 80 has the shape of UTF-8 but spells a surrogate, which UTF-8
    // forbids. In quotes.csv the long cell follows the header and one good row, hence row 3.
    const std::vector<Case> cases{
        {"utf8.csv", header + row + "Caf\xC3\xA9\n", ""},
        {"bom.csv", "\xEF\xBB\xBF" + header + row + "Caf\xC3\xA9\n", ""},
        {"latin1.csv", header + row + "Caf\xE9\n", "The cue-event file \u201Clatin1.csv\u201D" + utf8Refusal},
        {"cp1252.csv", header + row + "\x93Hit\x94\n", "The cue-event file \u201Ccp1252.csv\u201D" + utf8Refusal},
        {"surrogate.csv", header + row + "\xED\xA0\x80\n", "The cue-event file \u201Csurrogate.csv\u201D" + utf8Refusal},
        {"le.txt", std::string("\xFF\xFET\0i\0", 6), "The cue-event file \u201Cle.txt\u201D" + utf16Refusal},
        {"be.txt", std::string("\xFE\xFF\0T\0i", 6), "The cue-event file \u201Cbe.txt\u201D" + utf16Refusal},
        // Without a byte-order mark the zero byte of every Latin character tells it.
        {"le-nobom.csv", utf16(header + row + "Caf\xC3\xA9\n", false),
         "The cue-event file \u201Cle-nobom.csv\u201D" + utf16Refusal},
        {"be-nobom.csv", utf16(header + row + "x\n", true), "The cue-event file \u201Cbe-nobom.csv\u201D" + utf16Refusal},
        // A NUL never reaches a cell, however the rest of the file reads.
        {"one-nul.csv", header + row + std::string("a\0b\n", 4), "The cue-event file \u201Cone-nul.csv\u201D" + zeroRefusal},
        {"longest.csv", header + row + longest + "\n", ""},
        {"long.csv", header + row + longest + "b\n", "Row 2 of the cue-event file \u201Clong.csv\u201D" + cellRefusal},
        {"quotes.csv", header + row + "x\n" + row + quotedQuotes + "\n",
         "Row 3 of the cue-event file \u201Cquotes.csv\u201D" + cellRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the file name, and the refusals quote it, so renaming a case means
        // changing its expected text.
        const auto path = dir.file(c.name);
        // Binary mode keeps the bytes as given, with no translation of line breaks.
        std::ofstream(path, std::ios::binary) << c.bytes;
        if (c.error.empty()) {
            EXPECT_EQ(readFile(path).rows.size(), 1u);
        } else {
            EXPECT_EQ(errorOf([&] { readFile(path); }), c.error);
        }
    }
}

namespace {

// The text in UTF-16 or UTF-32 (`width` 2 or 4 bytes), with a byte-order mark when asked.
std::string encoded(const std::u32string& text, int width, bool bigEndian, bool mark)
{
    std::vector<std::uint32_t> units;
    if (mark)
        units.push_back(0xFEFF);
    for (char32_t c : text) {
        // Two bytes cannot hold a code point above FFFF, so UTF-16 splits it into a surrogate
        // pair. For U+20B9F, taking off 10000 leaves 10B9F; its upper bits give 42 and its low ten
        // bits 39F, so the units are D842 and DF9F. With width 4 the code point stays whole.
        if (width == 2 && c > 0xFFFF) {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
    std::string bytes;
    for (std::uint32_t unit : units)
        for (int i = 0; i < width; ++i) {
            // Picks which byte of the unit comes next. For width 2 the shifts are 8 then 0 in
            // big-endian order and 0 then 8 in little-endian, so 4E00 becomes 4E 00 or 00 4E.
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes += static_cast<char>((unit >> shift) & 0xFF);
        }
    return bytes;
}

} // namespace

// Each encoding a spreadsheet or editor saves in is told by name, whatever its labels hold; only
// UTF-8 is read, and no NUL reaches a cell.
TEST(DelimitedEventsFileTest, EveryEncodingIsNamedOrRead)
{
    velmora::test::TempDir dir;
    // Japanese labels, one beyond the Basic Multilingual Plane, and U+4E00, whose low byte is zero.
    const std::u32string japanese = U"Timecode,Type,Label\n01:00:00:00,Punch,\u30BF\u30A4\u30C8\u30EB\u753B\u9762\n"
                                    U"01:00:02:00,Streamer,\u4E00\u756A \U00020B9F\n";
    // The same text as above, spelled out in UTF-8 bytes; the check of the first label below
    // repeats part of it, so the three must change together.
    const std::string utf8 = "Timecode,Type,Label\n01:00:00:00,Punch,\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB"
                             "\xE7\x94\xBB\xE9\x9D\xA2\n01:00:02:00,Streamer,\xE4\xB8\x80\xE7\x95\xAA \xF0\xA0\xAE\x9F\n";
    const auto refusal = [](const char* file, const std::string& found) {
        return "The cue-event file \u201C" + std::string(file) + "\u201D is " + found
            + " text. Save it as UTF-8 text (in a spreadsheet, choose CSV UTF-8), then import it again.";
    };
    const std::string zeros = " holds zero bytes, which neither UTF-8 nor UTF-16 text would hold there (part of it may "
                              "be in another encoding). Save it as UTF-8 text, then import it again.";
    // A UTF-16 header with UTF-8 rows after it, as two programs writing one file leave it: too few
    // zero bytes for the whole to look like UTF-16 at a glance.
    std::string half = encoded(U"Timecode,Type,Label\n", 2, false, false);
    for (int row = 0; row < 4; ++row)
        half += "01:00:0" + std::to_string(row) + ":00,Punch,Hit\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // empty: read, with the Japanese labels intact
    };
    // Zero bytes after the end of the text count as padding and do not change the verdict, whereas
    // one inside the header is refused. The little-endian UTF-32 mark, FF FE 00 00, begins with
    // the UTF-16 one, FF FE, so a reader that tests for the shorter mark first would name the
    // wrong encoding.
    const std::vector<Case> cases{
        {"utf8.csv", utf8, ""},
        {"utf8-mark.csv", "\xEF\xBB\xBF" + utf8, ""},
        {"trailing-zeros.csv", utf8 + std::string(7, '\0'), ""},
        {"utf16le-mark.csv", encoded(japanese, 2, false, true), refusal("utf16le-mark.csv", "UTF-16")},
        {"utf16be-mark.csv", encoded(japanese, 2, true, true), refusal("utf16be-mark.csv", "UTF-16")},
        {"utf16le.csv", encoded(japanese, 2, false, false), refusal("utf16le.csv", "UTF-16")},
        {"utf16be.csv", encoded(japanese, 2, true, false), refusal("utf16be.csv", "UTF-16")},
        {"utf16le-padded.csv", encoded(japanese, 2, false, false) + std::string(6, '\0'),
         refusal("utf16le-padded.csv", "UTF-16")},
        {"utf32le-mark.csv", encoded(japanese, 4, false, true), refusal("utf32le-mark.csv", "UTF-32")},
        {"utf32be-mark.csv", encoded(japanese, 4, true, true), refusal("utf32be-mark.csv", "UTF-32")},
        {"utf32le.csv", encoded(japanese, 4, false, false), refusal("utf32le.csv", "UTF-32")},
        {"utf32be.csv", encoded(japanese, 4, true, false), refusal("utf32be.csv", "UTF-32")},
        {"cp1252.csv", "Timecode,Type,Label\n01:00:00:00,Punch,\x93" "Caf\xE9\x94\n",
         "The cue-event file \u201Ccp1252.csv\u201D is not UTF-8 text (it may be Windows-1252 or Latin-1). Save it as "
         "UTF-8 text, then import it again."},
        {"nul-header.csv", std::string("Time\0code,Type\n01:00:00:00,Punch\n", 31), "The cue-event file \u201Cnul-header.csv\u201D" + zeros},
        {"half-utf16.csv", half, refusal("half-utf16.csv", "UTF-16")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        if (c.error.empty()) {
            const Table table = readFile(path);
            EXPECT_EQ(table.headers, (std::vector<std::string>{"Timecode", "Type", "Label"}));
            // Also shows that the padded file gains no third row from its trailing zeros; the
            // indexing below relies on both rows being there.
            ASSERT_EQ(table.rows.size(), 2u);
            EXPECT_EQ(table.rows[0][2], "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB\xE7\x94\xBB\xE9\x9D\xA2");
            EXPECT_EQ(table.rows[1][2].find('\0'), std::string::npos);
        } else {
            EXPECT_EQ(errorOf([&] { readFile(path); }), c.error);
        }
    }
}
