// Any bytes read as a stored record either decode or fail with a DecodingError; what decodes
// writes back and reads back with the same count.
#include "Click/ClickEvents.h"
#include "CueModel/StreamerConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Parses the input once as JSON, then tries that value as a list of each record type: decode,
// write, parse, decode again, and trap if the count changed. A DecodingError ends only the attempt
// for that type, so one input can still reach the others. Flutters are then decoded once more for
// their flash times, and the raw text goes separately through the palette reader.
template <class T>
void roundTrip(const Json& json)
{
    try {
        auto records = StoredFormat::decode<std::vector<T>>(json);
        std::string text = StoredFormat::dump(StoredFormat::encode(records));
        auto again = StoredFormat::decode<std::vector<T>>(StoredFormat::parse(text));
        if (again.size() != records.size())
            __builtin_trap();
        for (const auto& record : again) {
            // The volatile store keeps the read of the id from being optimized away.
            volatile auto touched = record.id.isNil();
            (void)touched;
        }
    } catch (const DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Json json;
    try {
        json = StoredFormat::parse(text);
    } catch (const DecodingError&) {
        return 0;
    }
    roundTrip<StreamerConfig>(json);
    roundTrip<PunchConfig>(json);
    roundTrip<FlutterConfig>(json);
    roundTrip<PaletteColor>(json);
    roundTrip<ClickEvent>(json);
    // A list that does not decode as flutters becomes an empty one, which skips the loop.
    for (const auto& flutter : [&] {
             try {
                 return StoredFormat::decode<std::vector<FlutterConfig>>(json);
             } catch (const DecodingError&) {
                 return std::vector<FlutterConfig>{};
             }
         }()) {
        (void)flutter.flashTimes();
        (void)flutter.latestFlashTime();
    }
    if (auto palette = decodePalette(text))
        for (const auto& color : *palette)
            (void)color.color();
    return 0;
}
