// Reads arbitrary text as a timecode at each project rate: every accepted text formats to a text that reads again.
#include "Show/ShowTimecode.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr double rates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60, 0, -1, 0.3, 1e300};
    if (size == 0)
        return 0;
    const double fps = rates[data[0] % std::size(rates)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto seconds = ShowTimecode::seconds(text, fps);
    if (seconds) {
        const bool dropFrame = text.find(';') != std::string_view::npos;
        if (!std::isfinite(*seconds) || !ShowTimecode::seconds(ShowTimecode::string(*seconds, fps, dropFrame), fps))
            __builtin_trap();
        if (!ShowTimecode::seconds(ShowTimecode::placementAtOrAfter(*seconds, fps, text), fps))
            __builtin_trap();
    }
    ShowTimecode::countdown(seconds.value_or(-1));
    return 0;
}
