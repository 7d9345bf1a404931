/*
 * Turns JSON values into typed C++ values and back, with errors that carry the path of the
 * offending value. Reading runs from parse, which scans the raw text against the limits before
 * building a tree, through find and decode. Errors start with a relative path, and each enclosing
 * level prepends its own key or index as they unwind. Writing runs from encode and putBytes to
 * dump or dumpSorted, which check for non-finite numbers first. The text functions share one UTF-8
 * classifier, so validation, repair and size counting agree on where characters end.
 */
#include "CueModel/StoredFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

// Puts a key in front of the path built so far. An index attaches without a dot: "streams" with
// "[2].hex" gives "streams[2].hex", while "color" with "hex" gives "color.hex".
std::string joinPath(std::string_view parent, const std::string& child)
{
    if (child.empty())
        return std::string(parent);
    if (child.front() == '[')
        return std::string(parent) + child;
    return std::string(parent) + "." + child;
}

// The same for an array index: 2 with "hex" gives "[2].hex", and 2 with "[0]" gives "[2][0]". The
// result begins with '[', which is what joinPath looks for when the next key out is added.
std::string indexPath(std::size_t index, const std::string& child)
{
    std::string path = std::string("[").append(std::to_string(index)).append("]");
    if (child.empty())
        return path;
    return child.front() == '[' ? path + child : path + "." + child;
}

std::string describe(const std::string& detail, const std::string& keyPath)
{
    if (keyPath.empty())
        return detail;
    return detail + " (key \"" + keyPath + "\")";
}

// The wording for error messages, article included. The three number kinds of the library share
// one text, since the difference between them means nothing to a reader of the message.
const char* typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

[[noreturn]] void throwDoesNotFit(const Json& value, std::string_view type)
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                        "The number " + value.dump() + " does not fit in " + std::string(type) + ".");
}

// An integer from any JSON number that holds one exactly, within [lo, hi].
std::int64_t integerValue(const Json& value, std::int64_t lo, std::int64_t hi, std::string_view type)
{
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values, and reading one above the int64 range as signed would change it. Comparing as uint64
    // needs hi to be non-negative. lo is not tested here, so it must not be above zero; both
    // callers pass a negative one.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi))
            throwDoesNotFit(value, type);
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < lo || v > hi)
            throwDoesNotFit(value, type);
        return v;
    }
    // Whole numbers written as floats are taken: 3.0 gives 3, while 3.5 is refused. NaN fails the
    // comparison with its own truncation, and the infinities fail the range tests.
    if (value.is_number_float()) {
        double v = value.get<double>();
        // 2^63 is the first double past the int64 range.
        if (!(v == std::trunc(v)) || v < static_cast<double>(lo) || v >= 9223372036854775808.0
            || v > static_cast<double>(hi))
            throwDoesNotFit(value, type);
        return static_cast<std::int64_t>(v);
    }
    StoredFormat::detail::throwTypeMismatch(value, "a number");
}

// Walks the tree depth first and throws at the first NaN or infinity, with the path built on the
// way down, such as "cues[3].level". It has to run before the library serialises, because the
// library writes such numbers as null without an error.
void checkFinite(const Json& json, const std::string& path)
{
    switch (json.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(json.get<double>()))
            throw EncodingError(path, "A number that is not finite cannot be stored.");
        break;
    case Json::value_t::array:
        for (std::size_t i = 0; i < json.size(); ++i)
            checkFinite(json[i], path + "[" + std::to_string(i) + "]");
        break;
    case Json::value_t::object:
        for (auto it = json.begin(); it != json.end(); ++it)
            checkFinite(it.value(), path.empty() ? it.key() : path + "." + it.key());
        break;
    default: break;
    }
}

// Rebuilds the ordered tree as plain nlohmann::json, whose objects are maps sorted by key, so that
// serialising the copy gives sorted keys at each level. Arrays keep their order, and each number
// keeps its kind, so an integer is not turned into a float. The whole tree is held twice while the
// copy lives.
nlohmann::json sortedCopy(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::object: {
        nlohmann::json result = nlohmann::json::object();
        for (auto it = json.begin(); it != json.end(); ++it)
            result[it.key()] = sortedCopy(it.value());
        return result;
    }
    case Json::value_t::array: {
        nlohmann::json result = nlohmann::json::array();
        for (const auto& element : json)
            result.push_back(sortedCopy(element));
        return result;
    }
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case Json::value_t::number_float: return json.get<double>();
    default: return nullptr;
    }
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a Base64 character, the inverse of base64Alphabet. '=' gives -1 like any
// foreign character, so padding has to be recognised by the caller before this is asked.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// The base class is initialised before the members, so describe reads both strings before they are
// moved from. The detail is also kept apart from the message, which lets within build a new
// message around a longer path.
DecodingError::DecodingError(Kind kind, std::string keyPath, std::string detail)
    : std::runtime_error(describe(detail, keyPath)), kind_(kind), keyPath_(std::move(keyPath)),
      detail_(std::move(detail))
{
}

// Leaves this error as it is and returns a new one with the same kind and detail. Catchers throw
// the result, so a path grows from the inside out: "hex", then "color.hex", then "[2].color.hex".
DecodingError DecodingError::within(std::string_view parentKey) const
{
    return DecodingError(kind_, joinPath(parentKey, keyPath_), detail_);
}

DecodingError DecodingError::within(std::size_t index) const
{
    return DecodingError(kind_, indexPath(index, keyPath_), detail_);
}

// As with DecodingError, the message is composed in the base initialiser, before the strings are
// moved into the members.
EncodingError::EncodingError(std::string keyPath, std::string detail)
    : std::runtime_error(describe(detail, keyPath)), keyPath_(std::move(keyPath)), detail_(std::move(detail))
{
}

EncodingError EncodingError::within(std::string_view parentKey) const
{
    return EncodingError(joinPath(parentKey, keyPath_), detail_);
}

EncodingError EncodingError::within(std::size_t index) const
{
    return EncodingError(indexPath(index, keyPath_), detail_);
}

namespace StoredFormat {

// Shifts the epoch only: Unix second 978307200 becomes 0, and earlier moments become negative.
double dateFromUnixTime(double unixSeconds) { return unixSeconds - referenceDateOffset; }

double unixTimeFromDate(double date) { return date + referenceDateOffset; }

// The system clock counts from the Unix epoch, and the fraction of a second is kept.
double now()
{
    using namespace std::chrono;
    auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
    return dateFromUnixTime(sinceEpoch);
}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Going through uint8_t matters where char is signed: a byte of 0x80 or more would
        // otherwise be sign-extended and overwrite the bits of its neighbours.
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    // One or two bytes are left over. They are filled up with zero bits and the unused places
    // become '='. "M" (0x4D) gives n = 0x4D0000, hence the values 19 and 16, and so "TQ==".
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        if (rest == 2)
            n |= std::uint8_t(bytes[i + 1]) << 8;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += rest == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Reads groups of four characters, each group giving three bytes less its padding. Empty text
// gives an empty string, which differs from the nothing returned for malformed text.
std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding counts only at the end of the last group. An '=' in any other place reaches
        // base64Value, gets -1 and makes the whole text invalid.
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last && text[i + 3] == '=')
            pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = 0;
            if (k < 4 - pad) {
                v = base64Value(text[i + k]);
                if (v < 0)
                    return std::nullopt;
            }
            // Padded places shift in zeros, so the bytes stay at the same bit positions whatever
            // the padding. For "TQ==" n is 0x4D0000 again, and only its top byte is written.
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return out;
}

// Writes the float as its shortest text and reads that text as a double. Widening 0.1f directly
// would give 0.10000000149011612; by way of "0.1" it gives 0.1. Non-finite values pass through
// unchanged, and encode(double) then refuses them.
double shortestFloatValue(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = static_cast<double>(value);
    if (ec == std::errc())
        std::from_chars(buffer, end, result);
    return result;
}

namespace {

// What a byte is to the scan of stored text, looked up in one table: the scan is the cost every
// stored text pays before it is parsed.
enum class ByteKind : unsigned char { token, space, quote, open, close };

// Value initialisation leaves each entry at the first enumerator, so token must stay first in
// ByteKind. Bytes not named here, those of multi-byte characters included, count as token.
constexpr std::array<ByteKind, 256> byteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', ',', ':'})
        kinds[c] = ByteKind::space;
    kinds['"'] = ByteKind::quote;
    kinds['['] = kinds['{'] = ByteKind::open;
    kinds[']'] = kinds['}'] = ByteKind::close;
    return kinds;
}();

// The cast keeps bytes from 0x80 up from becoming negative indices where char is signed.
ByteKind kindOf(char c) { return byteKinds[static_cast<unsigned char>(c)]; }

// The end of the string whose text begins at `p` (after its opening quote): its closing quote, or `end`.
const char* stringEnd(const char* p, const char* end)
{
    for (const char* at = p;; ++at) {
        at = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
        if (!at)
            return end;
        // Counts the backslashes directly before the quote, going back no further than the start
        // of the string. An even run consists of escaped backslashes and leaves the quote as the
        // end, as in a\\"; an odd run escapes the quote, as in a\", and the search goes on behind
        // it.
        const char* escapes = at;
        while (escapes != p && escapes[-1] == '\\')
            --escapes;
        if ((at - escapes) % 2 == 0)
            return at;
    }
}

} // namespace

// Walks the text once without recursion or allocation. An object, its keys and its values are each
// counted, so {"a":1} holds three values and [[1]] holds three at a depth of two. The size of the
// whole text is compared first, as that needs no scan.
Limit exceededLimit(std::string_view text, const TextLimits& limits)
{
    if (text.size() > limits.bytes)
        return Limit::bytes;
    int depth = 0;
    std::size_t values = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        switch (kindOf(*p)) {
        case ByteKind::space: // white space, ',' and ':'
            while (++p != end && kindOf(*p) == ByteKind::space) {
            }
            break;
        case ByteKind::quote: {
            // p is moved past the opening quote first, so the measured length leaves both quotes
            // out. Escapes are measured as written: \n counts as two bytes.
            const char* const close = stringEnd(++p, end);
            if (static_cast<std::size_t>(close - p) > limits.tokenBytes)
                return Limit::tokenBytes;
            if (++values > limits.values)
                return Limit::values;
            // A string without a closing quote ends the scan at the end of the text; stepping one
            // further would miss the loop's end condition.
            p = close == end ? end : close + 1;
            break;
        }
        case ByteKind::open:
            if (++depth > limits.nesting)
                return Limit::nesting;
            if (++values > limits.values)
                return Limit::values;
            ++p;
            break;
        case ByteKind::close:
            // The depth may go below zero on stray closing brackets. Pairing is not checked here,
            // because the parser refuses such text.
            --depth;
            ++p;
            break;
        case ByteKind::token: {
            // A number or a literal (or stray bytes, which the parser refuses), up to the next separator.
            const char* const start = p;
            while (p != end && kindOf(*p) == ByteKind::token)
                ++p;
            if (static_cast<std::size_t>(p - start) > limits.tokenBytes)
                return Limit::tokenBytes;
            if (++values > limits.values)
                return Limit::values;
            break;
        }
        }
    }
    return Limit::none;
}

bool withinLimits(std::string_view text, const TextLimits& limits) { return exceededLimit(text, limits) == Limit::none; }

namespace {

// 4000000 → "4,000,000".
std::string grouped(std::size_t number)
{
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

// Whole mebibytes, rounded down, are shown as MB: 1572864 gives "1 MB". Anything below one
// mebibyte is given in bytes, so 500000 gives "500,000 bytes".
std::string sizeText(std::size_t bytes)
{
    const std::size_t mib = bytes / (1024 * 1024);
    return mib > 0 ? std::to_string(mib) + " MB" : grouped(bytes) + " bytes";
}

} // namespace

// Returns the argument itself rather than a copy, so the result lasts no longer than the string
// passed in. The switch sets a problem for each limit and returns for none, so the throw below it
// always has a reason to give.
const std::string& requireWithinLimits(const std::string& text, const TextLimits& limits, std::string_view subject,
                                       std::string_view remedy)
{
    std::string problem;
    switch (exceededLimit(text, limits)) {
    case Limit::none: return text;
    case Limit::bytes: problem = "is larger than " + sizeText(limits.bytes); break;
    case Limit::nesting: problem = "is nested more than " + grouped(std::size_t(limits.nesting)) + " levels deep"; break;
    case Limit::values: problem = "holds more than " + grouped(limits.values) + " stored values"; break;
    case Limit::tokenBytes: problem = "holds a text longer than " + sizeText(limits.tokenBytes); break;
    }
    throw EncodingError("", std::string(subject) + " is too large to save: it " + problem + ". " + std::string(remedy));
}

Json parse(std::string_view text, const TextLimits& limits)
{
    // The limits are checked by a pre-pass rather than a parser callback: with a callback the
    // parser looks through the enclosing array after every element, which makes long arrays of
    // objects quadratic; and the pre-pass refuses before any of the tree is built.
    if (exceededLimit(text, limits) != Limit::none)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            "The data is nested too deeply, or holds more or longer values than its record can.");
    // The library's own exceptions are turned into DecodingError, so callers have one type to
    // catch for bad text. The path is empty, because malformed text has no place in a tree yet.
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            std::string("The data is not valid JSON: ") + error.what());
    }
}

std::string dump(const Json& json, int indent)
{
    checkFinite(json, "");
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// The check runs on the original tree before the copy is made, so nothing is copied for a tree
// that will be refused.
std::string dumpSorted(const Json& json, int indent)
{
    checkFinite(json, "");
    return sortedCopy(json).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The length of the well-formed character at `at`, or, for an ill-formed sequence, minus the length
// of its longest start (at least 1): the bytes one U+FFFD stands for.
int characterLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        // Lead bytes 80..BF are stray continuations, C0 and C1 could start only overlong forms,
        // and F5..FF lie past the Unicode range. Each is an ill-formed sequence of one byte.
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (at + k >= text.size())
            return -k;
        const unsigned char next = byte(at + k);
        if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
            return -k;
    }
    return length;
}

} // namespace

bool isValidUTF8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // A shortcut for ASCII, which spares the call for the commonest bytes; characterLength
        // would give 1 here as well.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int length = characterLength(text, i);
        if (length < 0)
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// Copies well-formed characters and writes one U+FFFD for each ill-formed run. Progress is certain
// because characterLength does not return 0. The reserved size is a first guess: a single bad byte
// grows to three.
std::string validUTF8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const int length = characterLength(text, i);
        if (length > 0) {
            result.append(text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            result += "\uFFFD";
            i += static_cast<std::size_t>(-length);
        }
    }
    return result;
}

// The replacement is built in full as a separate string before it is assigned, so the view into
// text is no longer needed when text changes.
void makeValidUTF8(std::string& text)
{
    if (!isValidUTF8(text))
        text = validUTF8(text);
}

// Mirrors the escaping of dump without building the text. The characters a, line feed and é count
// 1 + 2 + 2 = 5 bytes.
std::size_t storedTextBytes(std::string_view text)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            bytes += 2;
        else if (c < 0x20)
            bytes += 6; // \u00XX
        else if (c < 0x80)
            bytes += 1;
        else if (const int length = characterLength(text, i); length > 0) {
            bytes += static_cast<std::size_t>(length);
            // One less than the character's length, because the loop header adds the last step.
            i += static_cast<std::size_t>(length) - 1;
        } else {
            bytes += 3; // U+FFFD
            i += static_cast<std::size_t>(-length) - 1;
        }
    }
    return bytes;
}

// Returns a pointer into object, which holds until object is changed or destroyed. A stored null
// is answered like an absent key, and this is where required and optional get that rule from.
const Json* find(const Json& object, std::string_view key)
{
    if (!object.is_object())
        detail::throwTypeMismatch(object, "an object");
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

namespace detail {

void throwTypeMismatch(const Json& value, std::string_view expected)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, "",
                        "Expected " + std::string(expected) + " but found " + typeName(value) + ".");
}

void throwUnknownCase(std::string_view text)
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                        "\"" + std::string(text) + "\" is not one of the known values.");
}

// The path is the key itself. required calls this outside its try block, so the key is not
// prepended a second time.
void throwKeyNotFound(std::string_view key)
{
    throw DecodingError(DecodingError::Kind::keyNotFound, std::string(key), "A required value is missing.");
}

} // namespace detail

// Integers are accepted too and converted. Beyond 2^53 the nearest double is given, which may
// differ from the stored integer.
template <>
double decode<double>(const Json& value)
{
    if (!value.is_number())
        detail::throwTypeMismatch(value, "a number");
    return value.get<double>();
}

template <>
float decode<float>(const Json& value)
{
    double v = decode<double>(value);
    // A finite double beyond the float range has no defined conversion, so 1e39 is refused here.
    // Smaller values are rounded to a float, which turns a stored 0.1 back into 0.1f.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        throwDoesNotFit(value, "a single-precision number");
    return static_cast<float>(v);
}

template <>
std::int64_t decode<std::int64_t>(const Json& value)
{
    return integerValue(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        "a 64-bit integer");
}

// integerValue has already held the number to the range of int, so the cast loses nothing:
// 2147483647 is read, and 2147483648 throws.
template <>
int decode<int>(const Json& value)
{
    return static_cast<int>(integerValue(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                         "a 32-bit integer"));
}

// Numbers do not stand in for booleans: a stored 0 or 1 is a type mismatch.
template <>
bool decode<bool>(const Json& value)
{
    if (!value.is_boolean())
        detail::throwTypeMismatch(value, "a boolean");
    return value.get<bool>();
}

template <>
std::string decode<std::string>(const Json& value)
{
    if (!value.is_string())
        detail::throwTypeMismatch(value, "a string");
    return value.get<std::string>();
}

template <>
Uuid decode<Uuid>(const Json& value)
{
    if (!value.is_string())
        detail::throwTypeMismatch(value, "a UUID string");
    const auto& text = value.get_ref<const std::string&>();
    if (auto id = Uuid::fromString(text))
        return *id;
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", "\"" + text + "\" is not a valid UUID.");
}

namespace {

// Takes the key along because the text has already left required or optional by now, and their
// handlers would no longer add it to the path.
std::string bytesOf(const std::string& text, std::string_view key)
{
    if (auto bytes = base64Decode(text))
        return *bytes;
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::string(key), "The value is not valid Base64 data.");
}

} // namespace

std::string requiredBytes(const Json& object, std::string_view key)
{
    return bytesOf(required<std::string>(object, key), key);
}

// Absent and null give nothing, but a text that is present and not Base64 throws just as in
// requiredBytes.
std::optional<std::string> optionalBytes(const Json& object, std::string_view key)
{
    auto text = optional<std::string>(object, key);
    if (!text)
        return std::nullopt;
    return bytesOf(*text, key);
}

// Decodes as a 64-bit integer first and clamps afterwards, so 3000000000 gives 2147483647. A
// missing key, a value of another type or a fraction such as 2.5 still throws.
int requiredClampedInt(const Json& object, std::string_view key)
{
    return static_cast<int>(std::clamp<std::int64_t>(required<std::int64_t>(object, key),
                                                      std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The path is left empty because a lone value does not know where it will be stored. put and the
// vector overload add the key or index as the error passes through them.
Json encode(double value)
{
    if (!std::isfinite(value))
        throw EncodingError("", "A number that is not finite cannot be stored.");
    return Json(value);
}

Json encode(float value) { return encode(shortestFloatValue(value)); }
Json encode(std::int64_t value) { return Json(value); }
Json encode(int value) { return Json(value); }
Json encode(bool value) { return Json(value); }
// A valid text is copied once, straight into the value; the repaired copy is made only when it is
// needed.
Json encode(const std::string& value) { return isValidUTF8(value) ? Json(value) : Json(validUTF8(value)); }
Json encode(std::string_view value) { return Json(validUTF8(value)); }
// Without this overload a string literal would choose encode(bool), since pointer to bool is a
// standard conversion and ranks above building a string. The pointer must be non-null and the text
// null-terminated.
Json encode(const char* value) { return encode(std::string_view(value)); }
Json encode(const Uuid& value) { return Json(value.toString()); }

// Replaces a value already stored under the key. Base64 text is plain ASCII, so it needs no UTF-8
// repair and the bytes may be anything.
void putBytes(Json& object, std::string_view key, std::string_view bytes)
{
    object[std::string(key)] = base64Encode(bytes);
}

} // namespace StoredFormat
