// Reads arbitrary bytes as a cue-event file: a table comes back rectangular and within the limits,
// and converting it under a mapping taken from the input either fails cleanly or keeps row order.
#include "VisualEvents/DelimitedEvents.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int timecode = data[0] % 6 - 1;
    const int kind = data[1] % 6 - 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    DelimitedEvents::Table table;
    try {
        table = DelimitedEvents::read(text);
    } catch (const DelimitedEvents::ParseError& error) {
        if (error.message().empty())
            __builtin_trap();
        return 0;
    }
    if (table.rows.empty() || table.rows.size() > 10'000 || table.headers.size() > 128)
        __builtin_trap();
    for (const auto& row : table.rows)
        if (row.size() != table.headers.size())
            __builtin_trap();
    try {
        const auto events = DelimitedEvents::events(table, {timecode, kind, kind + 1, timecode + 1}, 25, 0);
        if (events.size() != table.rows.size())
            __builtin_trap();
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].id != static_cast<int>(i) || !std::isfinite(events[i].time))
                __builtin_trap();
    } catch (const DelimitedEvents::ParseError& error) {
        if (error.message().empty())
            __builtin_trap();
    }
    return 0;
}
