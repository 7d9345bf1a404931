#pragma once

// The rules every stored record of the app follows (projects, shows, palettes, recovery, recent
// files), in one place:
// - `Json` is nlohmann::ordered_json: records write their keys in their declared order; a writer
//   that wants sorted keys (the show file, the recovery store) uses `dumpSorted`.
// - Reading: an absent key and a null value both mean "no value"; unknown keys are ignored; a
//   value of the wrong type, a missing required key or an unknown enum text throws DecodingError
//   naming the key path ("activeStreamers[2].color.hex"). Nothing is partially decoded.
// - Writing: non-finite numbers throw EncodingError (never a silent null); optional fields
//   without a value are left out; Float fields are written with their shortest float text.
// - UUIDs are upper-case text (either case is read), bytes are Base64, dates are seconds since
//   2001-01-01 00:00:00 UTC.
// - Enums stored by text specialise `EnumTexts<E>` with their cases in declared order; `toString`,
//   `fromString<E>` and `allCases<E>` come from it.
// - A record type supplies `Json toJSON() const` and `static T fromJSON(const Json&)`; the
//   helpers below then handle it as a field, in arrays and in optionals.

#include "Platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

// A stored value could not be read: `keyPath` names where ("" for the top level).
class DecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };
    DecodingError(Kind kind, std::string keyPath, std::string detail);

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    const std::string& detail() const { return detail_; }
    // The same error seen from the enclosing object or array.
    DecodingError within(std::string_view parentKey) const;
    DecodingError within(std::size_t index) const;

private:
    Kind kind_;
    std::string keyPath_;
    std::string detail_;
};

// A value cannot be stored (a NaN or infinite number): `keyPath` names where.
class EncodingError : public std::runtime_error {
public:
    EncodingError(std::string keyPath, std::string detail);
    const std::string& keyPath() const { return keyPath_; }
    const std::string& detail() const { return detail_; }
    EncodingError within(std::string_view parentKey) const;
    EncodingError within(std::size_t index) const;

private:
    std::string keyPath_;
    std::string detail_;
};

// The stored texts of an enum: specialise with `static constexpr std::array cases` of
// {value, text} pairs, in the enum's declared order.
template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTexts<E>::cases; };

template <TextEnum E>
constexpr std::string_view toString(E value)
{
    for (const auto& [candidate, text] : EnumTexts<E>::cases)
        if (candidate == value)
            return text;
    return {};
}

// Exact match (letter case included), otherwise nothing.
template <TextEnum E>
constexpr std::optional<E> fromString(std::string_view text)
{
    for (const auto& [candidate, caseText] : EnumTexts<E>::cases)
        if (caseText == text)
            return candidate;
    return std::nullopt;
}

template <TextEnum E>
constexpr auto allCases()
{
    std::array<E, EnumTexts<E>::cases.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = EnumTexts<E>::cases[i].first;
    return result;
}

template <class T>
concept StoredRecord = requires(const T& value, const Json& json) {
    { value.toJSON() } -> std::convertible_to<Json>;
    { T::fromJSON(json) } -> std::convertible_to<T>;
};

namespace StoredFormat {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored dates.
inline constexpr double referenceDateOffset = 978307200.0;
// A stored date (seconds since 2001-01-01 UTC) from Unix seconds and back.
double dateFromUnixTime(double unixSeconds);
double unixTimeFromDate(double date);
// Now, as a stored date.
double now();
// The earliest date there is (0001-01-01 UTC), for dates that are missing; it sorts before any other.
inline constexpr double distantPast = -63114076800.0;

std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; anything else gives nothing.
std::optional<std::string> base64Decode(std::string_view text);

// The JSON number whose text is the shortest one that reads back as the same float (0.1f → 0.1).
double shortestFloatValue(float value);

// What a stored text may hold, checked in one linear pass before any of it is built: the tree of a
// parsed text takes many times the bytes of the text (an array of zeros, 2 bytes an element, takes
// 16 bytes and more an element), so a reader of a large file caps what its record can really hold.
// Each document keeps its limits in one constant that its reader and its writer both use: a writer
// refuses (before anything is replaced) what its reader would refuse.
inline constexpr int maximumNesting = 256;
// The longest text a stored document holds, in bytes as written (escapes included); an import
// refuses a longer cell.
inline constexpr std::size_t maximumTextBytes = 1024 * 1024;
struct TextLimits {
    int nesting = maximumNesting; // levels of arrays and objects
    std::size_t values = SIZE_MAX; // values of every kind, object keys and arrays and objects included
    std::size_t tokenBytes = SIZE_MAX; // bytes of the longest string (quotes excluded), number or literal
    std::size_t bytes = SIZE_MAX; // bytes of the whole text
};
enum class Limit { none, bytes, nesting, values, tokenBytes };
// The first limit `text` goes beyond, or none. Brackets inside strings (escapes included) do not
// count. Whether the text is otherwise valid JSON is the parser's to say.
Limit exceededLimit(std::string_view text, const TextLimits& limits);
// Whether `text` keeps within `limits`.
bool withinLimits(std::string_view text, const TextLimits& limits);
// The writer's side: `text` when it keeps within `limits`; otherwise throws EncodingError whose
// message is `subject` + " is too large to save: it " + the limit passed + ". " + `remedy`.
const std::string& requireWithinLimits(const std::string& text, const TextLimits& limits, std::string_view subject,
                                       std::string_view remedy);
// Parses JSON text; malformed text, or text beyond `limits`, throws DecodingError (dataCorrupted,
// top level) before any of the tree is built.
Json parse(std::string_view text, const TextLimits& limits = {});
// Serialises; a non-finite number anywhere throws EncodingError naming its path. Text that is
// not valid UTF-8 is written with U+FFFD as validUTF8 gives it, never refused.
// indent < 0 gives compact text.
std::string dump(const Json& json, int indent = -1);
// As dump, with every object's keys sorted (byte order).
std::string dumpSorted(const Json& json, int indent = -1);

// ---- text ----

// Whether `text` is well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text);
// `text` with every ill-formed sequence (the longest start of a character it holds, else one byte)
// replaced by one U+FFFD, as the JSON writer replaces them. Every text that enters a document from
// outside (a file name, a MIDI text, a typed, pasted or recovered text) passes through this once,
// so what is shown is what is stored.
std::string validUTF8(std::string_view text);
// The same in place; a valid text is left untouched and not copied.
void makeValidUTF8(std::string& text);
// The bytes of `text` as a JSON string written by dump, quotes excluded.
std::size_t storedTextBytes(std::string_view text);

// ---- reading one value ----

// The value stored under `key`, or nothing when the key is absent or null.
// Throws typeMismatch when `object` is not an object.
const Json* find(const Json& object, std::string_view key);

// Decodes one JSON value as T: double, float, integers, bool, std::string, Uuid, TextEnum,
// StoredRecord, std::vector of those. Errors carry a key path relative to `value`.
template <class T>
T decode(const Json& value);

template <>
double decode<double>(const Json& value);
template <>
float decode<float>(const Json& value);
template <>
std::int64_t decode<std::int64_t>(const Json& value);
template <>
int decode<int>(const Json& value);
template <>
bool decode<bool>(const Json& value);
template <>
std::string decode<std::string>(const Json& value);
template <>
Uuid decode<Uuid>(const Json& value);

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

[[noreturn]] void throwTypeMismatch(const Json& value, std::string_view expected);
[[noreturn]] void throwUnknownCase(std::string_view text);
[[noreturn]] void throwKeyNotFound(std::string_view key);
} // namespace detail

template <class T>
T decode(const Json& value)
{
    if constexpr (TextEnum<T>) {
        if (!value.is_string())
            detail::throwTypeMismatch(value, "a string");
        const auto& text = value.get_ref<const std::string&>();
        if (auto result = fromString<T>(text))
            return *result;
        detail::throwUnknownCase(text);
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array())
            detail::throwTypeMismatch(value, "an array");
        T result;
        // The length comes from a file: reserve ahead only as much as a real list of large records
        // needs, and let the vector grow past it.
        result.reserve(std::min<std::size_t>(value.size(), 4096));
        for (std::size_t i = 0; i < value.size(); ++i) {
            try {
                result.push_back(decode<typename T::value_type>(value[i]));
            } catch (const DecodingError& error) {
                throw error.within(i);
            }
        }
        return result;
    } else {
        static_assert(StoredRecord<T>, "no stored form for this type");
        if (!value.is_object())
            detail::throwTypeMismatch(value, "an object");
        return T::fromJSON(value);
    }
}

// A value that must be present and not null.
template <class T>
T required(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        detail::throwKeyNotFound(key);
    try {
        return decode<T>(*value);
    } catch (const DecodingError& error) {
        throw error.within(key);
    }
}

// A value that may be absent or null (both give nothing); a present value must decode.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    try {
        return decode<T>(*value);
    } catch (const DecodingError& error) {
        throw error.within(key);
    }
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
} // namespace detail

// Reads a field by its declared type: an optional field as optional, any other as required.
template <class T>
void readField(const Json& object, std::string_view key, T& field)
{
    if constexpr (detail::IsOptional<T>::value)
        field = optional<typename T::value_type>(object, key);
    else
        field = required<T>(object, key);
}

// Base64 bytes and stored dates, which share their JSON type with other fields.
std::string requiredBytes(const Json& object, std::string_view key);
std::optional<std::string> optionalBytes(const Json& object, std::string_view key);

// A whole number of any size held to the range of int rather than refused (counts and indices from files).
int requiredClampedInt(const Json& object, std::string_view key);

// ---- writing one value ----

// The JSON form of a value; non-finite numbers throw EncodingError (top level path); a text is
// stored as validUTF8 gives it.
Json encode(double value);
Json encode(float value); // shortest float text
Json encode(std::int64_t value);
Json encode(int value);
Json encode(bool value);
Json encode(const std::string& value);
Json encode(std::string_view value);
Json encode(const char* value);
Json encode(const Uuid& value);

template <TextEnum E>
Json encode(E value)
{
    return Json(std::string(toString(value)));
}

template <StoredRecord T>
Json encode(const T& value)
{
    return value.toJSON();
}

template <class T>
Json encode(const std::vector<T>& values)
{
    Json array = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) {
        try {
            array.push_back(encode(values[i]));
        } catch (const EncodingError& error) {
            throw error.within(i);
        }
    }
    return array;
}

// Stores `value` under `key`, naming the key in any EncodingError.
template <class T>
void put(Json& object, std::string_view key, const T& value)
{
    try {
        object[std::string(key)] = encode(value);
    } catch (const EncodingError& error) {
        throw error.within(key);
    }
}

// Stores the value when there is one; an absent value writes no key (never null).
template <class T>
void put(Json& object, std::string_view key, const std::optional<T>& value)
{
    if (value)
        put(object, key, *value);
}

// Stores bytes as Base64 text.
void putBytes(Json& object, std::string_view key, std::string_view bytes);

} // namespace StoredFormat
