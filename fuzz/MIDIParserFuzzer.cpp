// Feeds arbitrary bytes to the MIDI analysis: anything may be refused, nothing may crash or hang.
#include "CueModel/MIDIParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const MIDIParser parser = MIDIParser::fromData(std::string(reinterpret_cast<const char*>(data), size));
        const double end = parser.trueDurationInSeconds();
        parser.position(end / 2);
        parser.currentMetrics(end);
        parser.beatTimestamps(end + 4);
        for (const MIDIMarker& marker : parser.textMarkers())
            marker.barBeat.text();
    } catch (const MIDIParserError&) {
    }
    return 0;
}
