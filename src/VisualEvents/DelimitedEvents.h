#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads a spreadsheet export of cue events (comma- or tab-separated text with a header row) into a
// table of trimmed text cells, and turns a table and a column mapping into timed events. Stateless
// and free of the edited cue; every function may run on any thread.
namespace DelimitedEvents {

// The largest cue-event file read, in bytes of UTF-8 text.
inline constexpr std::size_t maximumBytes = 2'000'000;
// The header and at most 10,000 events; at most 128 cells in a line.
inline constexpr std::size_t maximumLines = 10'001;
inline constexpr std::size_t maximumCells = 128;

// One failure, with a complete sentence the caller shows unchanged.
// The message may quote the file's cells: control characters (a NUL would end the text) show as U+FFFD.
class ParseError : public std::runtime_error {
public:
    explicit ParseError(const std::string& message) : std::runtime_error(printable(message)) {}
    std::string message() const { return what(); }

private:
    static std::string printable(const std::string& message);
};

struct Table {
    std::vector<std::string> headers;           // the cells of the first line that holds text
    std::vector<std::vector<std::string>> rows; // every later such line, as many cells as headers
    bool operator==(const Table&) const = default;
};

enum class Kind { streamer, punch, flutter };
inline constexpr std::array<Kind, 3> allKinds{Kind::streamer, Kind::punch, Kind::flutter};
// "Streamer", "Punch", "Flutter".
std::string_view text(Kind kind);
// The kind of exactly that text, none for any other.
std::optional<Kind> kindFromText(std::string_view text);

// Column indexes of `headers` for each role; -1 where a role is not mapped.
struct Mapping {
    int timecode = -1;
    int kind = -1;
    int label = -1;
    int id = -1;
    bool operator==(const Mapping&) const = default;
};

struct Event {
    int id = 0;                          // the row's index among the table's rows
    std::optional<std::string> sourceID; // the ID cell, when mapped and not empty
    Kind kind = Kind::streamer;
    std::string label;
    std::string timecode; // as written
    double time = 0;      // the timecode's seconds minus the origin
    bool operator==(const Event&) const = default;
};

// The table of a whole file's text; throws ParseError.
Table read(std::string_view text);

// The content of the file at `path` read as above. Only a regular file is read, and one over the
// size limit is refused from its size alone (ParseError "Use a cue-event file smaller than 2 MB."); an
// unreadable file throws Error. Zero bytes at the end are padding and are dropped. A file that is not
// UTF-8 text (UTF-16 and UTF-32 named, with or without a byte-order mark), one that holds a zero
// byte (no cell ever holds a NUL), or one with a cell
// longer than a document stores (StoredFormat::maximumTextBytes), is refused with a ParseError
// naming the file.
Table readFile(const std::filesystem::path& path);

// The events of every row, in row order, timed at `fps` less `origin` seconds; throws ParseError
// at the first row that does not convert, so nothing partial is returned.
std::vector<Event> events(const Table& table, const Mapping& mapping, double fps, double origin);

} // namespace DelimitedEvents
