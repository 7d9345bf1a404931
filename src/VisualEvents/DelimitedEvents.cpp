#include "VisualEvents/DelimitedEvents.h"

#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace DelimitedEvents {

std::string ParseError::printable(const std::string& message)
{
    std::string shown;
    shown.reserve(message.size());
    for (const char c : message) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            shown += "\uFFFD";
        else
            shown += c;
    }
    return shown;
}

namespace {

const char* const tooLargeMessage = "Use a cue-event file smaller than 2 MB.";
const char* const tooManyMessage = "Use at most 10,000 events and 128 columns.";

// The length in bytes of the white-space character at `at` (tab, space or another Unicode space
// separator, never a line break), or 0.
std::size_t spaceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t left = text.size() - at;
    const unsigned char first = byte(at);
    if (first == ' ' || first == '\t')
        return 1;
    if (first == 0xC2 && left >= 2 && byte(at + 1) == 0xA0) // U+00A0
        return 2;
    if (left < 3)
        return 0;
    const unsigned char second = byte(at + 1), third = byte(at + 2);
    if (first == 0xE1 && second == 0x9A && third == 0x80) // U+1680
        return 3;
    if (first == 0xE2 && second == 0x80 && (third <= 0x8A || third == 0xAF)) // U+2000...U+200A, U+202F
        return 3;
    if (first == 0xE2 && second == 0x81 && third == 0x9F) // U+205F
        return 3;
    if (first == 0xE3 && second == 0x80 && third == 0x80) // U+3000
        return 3;
    return 0;
}

// The length of the white-space character that ends just before `end`, or 0.
std::size_t trailingSpaceLength(std::string_view text, std::size_t end)
{
    for (std::size_t length = 1; length <= 3 && length <= end; ++length)
        if (spaceLength(text, end - length) == length)
            return length;
    return 0;
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t length = spaceLength(text, begin);
        if (length == 0 || begin + length > end)
            break;
        begin += length;
    }
    while (end > begin) {
        const std::size_t length = trailingSpaceLength(text, end);
        if (length == 0 || end - length < begin)
            break;
        end -= length;
    }
    return std::string(text.substr(begin, end - begin));
}

// Line ends become LF and byte-order marks leave both ends.
std::string normalised(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    static constexpr std::string_view mark = "\xEF\xBB\xBF";
    std::size_t begin = 0, end = out.size();
    while (end - begin >= mark.size() && std::string_view(out).substr(begin, mark.size()) == mark)
        begin += mark.size();
    while (end - begin >= mark.size() && std::string_view(out).substr(end - mark.size(), mark.size()) == mark)
        end -= mark.size();
    return out.substr(begin, end - begin);
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The cell at `index` of a row, or nothing when the index is unmapped or beyond the row.
const std::string* cell(const std::vector<std::string>& row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= row.size())
        return nullptr;
    return &row[static_cast<std::size_t>(index)];
}

} // namespace

std::string_view text(Kind kind)
{
    switch (kind) {
    case Kind::punch: return "Punch";
    case Kind::flutter: return "Flutter";
    case Kind::streamer: break;
    }
    return "Streamer";
}

std::optional<Kind> kindFromText(std::string_view value)
{
    for (Kind kind : allKinds)
        if (text(kind) == value)
            return kind;
    return std::nullopt;
}

Table read(std::string_view input)
{
    if (input.size() > maximumBytes)
        throw ParseError(tooLargeMessage);
    const std::string source = normalised(input);
    const std::string_view text(source);

    const std::string_view firstLine = text.substr(0, text.find('\n'));
    const char delimiter = firstLine.find('\t') != std::string_view::npos ? '\t' : ',';

    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> line;
    std::string current;
    bool inQuotes = false;
    bool closed = false;

    const auto finishCell = [&] {
        line.push_back(trimmed(current));
        current.clear();
        closed = false;
    };
    const auto finishLine = [&] {
        finishCell();
        bool holdsText = false;
        for (const std::string& value : line)
            holdsText = holdsText || !value.empty();
        if (holdsText)
            lines.push_back(std::move(line));
        line.clear();
    };
    const auto checkLimits = [&] {
        if (lines.size() > maximumLines || line.size() > maximumCells - 1)
            throw ParseError(tooManyMessage);
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    inQuotes = false;
                    closed = true;
                }
            } else {
                current += c;
            }
        } else if (c == delimiter) {
            finishCell();
        } else if (c == '\n') {
            finishLine();
        } else if (c == '"' && current.empty() && !closed) {
            inQuotes = true;
        } else if (!closed) {
            current += c;
        } else if (const std::size_t length = spaceLength(text, i); length > 0) {
            i += length - 1; // white space after a quoted value is dropped
        } else {
            throw ParseError("Unexpected text after a quoted value near row " + std::to_string(lines.size() + 1) + ".");
        }
        checkLimits();
    }
    if (inQuotes)
        throw ParseError("Close the quoted value at the end of the file.");
    finishLine();
    if (lines.size() > maximumLines)
        throw ParseError(tooManyMessage);
    if (lines.size() < 2)
        throw ParseError("Include a header row and at least one event.");
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].size() != lines[0].size())
            throw ParseError("Every row must have the same number of columns as the header.");

    Table table;
    table.headers = std::move(lines[0]);
    table.rows.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
    return table;
}

namespace {

// What a file's bytes are: told by a byte-order mark, else by where its zero bytes fall. The
// timecodes, delimiters and line breaks of a cue-event file are ASCII, which in UTF-32 leaves two
// or three zero bytes in every four and in UTF-16 one zero byte in a pair, always the same one of
// the two; UTF-8 text holds no zero byte at all.
enum class Encoding { utf8, utf16, utf32, zeroBytes, notUTF8 };

std::uint32_t unitAt(std::string_view bytes, std::size_t at, std::size_t width, bool bigEndian)
{
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // A last unit cut short by the padding taken off the end reads as if its zeros were there.
        const std::size_t index = bigEndian ? at + i : at + width - 1 - i;
        unit = unit << 8 | (index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0u);
    }
    return unit;
}

// Every four bytes a character that exists, none of them NUL.
bool fitsUTF32(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() < 4)
        return false;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const std::uint32_t unit = unitAt(bytes, at, 4, bigEndian);
        if (unit == 0 || unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF))
            return false;
    }
    return true;
}

// Zero bytes on one side of the pairs only (but for the few characters such as U+4E00 whose other
// byte is zero), whole surrogate pairs, no NUL and at least one line break.
bool fitsUTF16(std::string_view bytes, bool bigEndian)
{
    const std::size_t pairs = (bytes.size() + 1) / 2;
    std::size_t highZeros = 0, lowZeros = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0')
            ++((i % 2 == 0) == bigEndian ? highZeros : lowZeros);
    if (highZeros == 0 || highZeros * 32 < pairs || lowZeros * 4 > highZeros)
        return false;
    bool lineBreak = false;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const std::uint32_t unit = unitAt(bytes, at, 2, bigEndian);
        if (unit == 0)
            return false;
        lineBreak = lineBreak || unit == '\n' || unit == '\r';
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            at += 2;
            const std::uint32_t low = at < bytes.size() ? unitAt(bytes, at, 2, bigEndian) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
        }
    }
    return lineBreak;
}

Encoding encodingOf(std::string_view bytes)
{
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return Encoding::utf32;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return Encoding::utf16;
    if (bytes.find('\0') != std::string_view::npos) {
        if (fitsUTF32(bytes, false) || fitsUTF32(bytes, true))
            return Encoding::utf32;
        if (fitsUTF16(bytes, false) || fitsUTF16(bytes, true))
            return Encoding::utf16;
        return Encoding::zeroBytes;
    }
    return StoredFormat::isValidUTF8(bytes) ? Encoding::utf8 : Encoding::notUTF8;
}

// The file is read as UTF-8 only: any other encoding would bring text into the cue that no
// document can store, and a NUL would end a cell's text wherever it is shown.
void requireUTF8(std::string_view bytes, const std::filesystem::path& path)
{
    const std::string file = "The cue-event file " + Error::quotedName(path);
    const Encoding encoding = encodingOf(bytes);
    switch (encoding) {
    case Encoding::utf8:
        return;
    case Encoding::utf16:
    case Encoding::utf32:
        throw ParseError(file + " is " + (encoding == Encoding::utf16 ? "UTF-16" : "UTF-32")
                         + " text. Save it as UTF-8 text (in a spreadsheet, choose CSV UTF-8), then import it again.");
    case Encoding::zeroBytes:
        throw ParseError(file + " holds zero bytes, which neither UTF-8 nor UTF-16 text would hold there (part of it "
                                "may be in another encoding). Save it as UTF-8 text, then import it again.");
    case Encoding::notUTF8:
        break;
    }
    throw ParseError(file + " is not UTF-8 text (it may be Windows-1252 or Latin-1). Save it as UTF-8 text, "
                            "then import it again.");
}

// Every cell fits the longest text a document stores: one that does not is most often a stray
// quotation mark that ran the rest of the file into one cell.
void requireStorableCells(const Table& table, const std::filesystem::path& path)
{
    const auto check = [&](const std::vector<std::string>& line, std::size_t row) {
        for (const std::string& cell : line)
            if (StoredFormat::storedTextBytes(cell) > StoredFormat::maximumTextBytes)
                throw ParseError("Row " + std::to_string(row) + " of the cue-event file " + Error::quotedName(path)
                                 + " holds a cell longer than 1 MB, more than a cue can store. Check the file for a "
                                   "stray quotation mark, then import it again.");
    };
    check(table.headers, 1);
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        check(table.rows[i], i + 2);
}

} // namespace

Table readFile(const std::filesystem::path& path)
{
    std::string bytes;
    try {
        bytes = FileSystem::readRegularFile(path, maximumBytes);
    } catch (const Error& error) {
        if (error.domain() == Error::Domain::file && error.code() == Error::FileCode::readTooLarge)
            throw ParseError(tooLargeMessage);
        throw;
    }
    // Zero bytes after the text are padding some programs leave, not part of it.
    bytes.erase(bytes.find_last_not_of('\0') + 1);
    requireUTF8(bytes, path);
    Table table = read(bytes);
    requireStorableCells(table, path);
    return table;
}

std::vector<Event> events(const Table& table, const Mapping& mapping, double fps, double origin)
{
    if (mapping.timecode < 0 || static_cast<std::size_t>(mapping.timecode) >= table.headers.size())
        throw ParseError("Choose the Timecode column.");

    std::vector<Event> result;
    result.reserve(table.rows.size());
    std::set<std::string> seenIDs;
    for (std::size_t index = 0; index < table.rows.size(); ++index) {
        const std::vector<std::string>& row = table.rows[index];
        const std::string rowText = "Row " + std::to_string(index + 2) + ": ";
        Event event;
        event.id = static_cast<int>(index);

        const std::string* timecode = cell(row, mapping.timecode);
        event.timecode = timecode ? *timecode : std::string();
        const auto seconds = ShowTimecode::seconds(event.timecode, fps);
        if (!seconds)
            throw ParseError(rowText + "\u201C" + event.timecode + "\u201D is not a valid timecode at the project rate.");

        if (const std::string* kind = cell(row, mapping.kind); kind && !kind->empty()) {
            const std::string lower = lowercased(*kind);
            const auto match = lower == "streamer" ? std::optional(Kind::streamer)
                : lower == "punch"                 ? std::optional(Kind::punch)
                : lower == "flutter"               ? std::optional(Kind::flutter)
                                                   : std::nullopt;
            if (!match)
                throw ParseError(rowText + "use Streamer, Punch or Flutter for Type.");
            event.kind = *match;
        }

        if (const std::string* id = cell(row, mapping.id); id && !id->empty()) {
            if (!seenIDs.insert(*id).second)
                throw ParseError(rowText + "event ID \u201C" + *id + "\u201D is repeated.");
            event.sourceID = *id;
        }

        if (const std::string* label = cell(row, mapping.label))
            event.label = *label;
        event.time = *seconds - origin;
        result.push_back(std::move(event));
    }
    return result;
}

} // namespace DelimitedEvents
