// Builds the click schedule, count-in and timeline of arbitrary MIDI bytes: nothing may crash or hang.
#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Show/ClickOut.h"
#include "Timeline/TimelineMapping.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Splits the input into two setting bytes and MIDI data, then runs one shared parser through the
// count-in plan, the click map with its events applied, the overlay texts, the click-out beats and
// a timeline mapping there and back. Data that the parser refuses ends the run early. Results are
// not compared with anything, so a failure shows only as a crash, an uncaught exception or a hang.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the pulse and the displayed first bar.
    const auto pulse = static_cast<ClickPulse>(data[0] % allCases<ClickPulse>().size());
    // The signed cast lets the first bar run from -128 to 127, so a byte of 0xFF means bar -1.
    const std::int64_t startingBar = static_cast<std::int8_t>(data[1]);
    std::shared_ptr<const MIDIParser> parser;
    try {
        parser = std::make_shared<const MIDIParser>(
            MIDIParser::fromData(std::string(reinterpret_cast<const char*>(data + 2), size - 2)));
    } catch (const MIDIParserError&) {
        return 0;
    }
    const double end = parser->trueDurationInSeconds();
    const std::vector<ClickEvent> events{ClickEvent(2, 3, ClickEvent::Kind::pulse, ClickPulse::eighth),
                                         ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                         ClickEvent(4, 9, ClickEvent::Kind::clickIn)};
    const CountInPlan plan(4, *parser, pulse, events, startingBar);
    const auto clicks = ClickAutomation::applying(ClickMap::build(*parser, plan, end, pulse, events), events, *parser, end);
    plan.authoredOverlayText(end / 3);
    AuthoredCountIn::overlayText(*parser, startingBar, end / 5);
    ClickOut::beatsInBar(parser.get(), 3, startingBar);
    const TimelineMapping mapping(plan, -1.0, end, true, parser);
    mapping.timeForX(mapping.x(end / 2, 1000), 1000);
    return static_cast<int>(clicks.size() & 0);
}
