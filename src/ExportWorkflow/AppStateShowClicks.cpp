// The click track of a whole act: each enabled cue's clicks on the act timeline, only while it is current.

#include "State/AppState.h"

#include "Show/ShowSchedule.h"

#include <algorithm>

// Walks the enabled cues of the active act, shifts their beats from cue time to act time and
// merges them into one list ordered by time. Without an active act the list is empty.
std::vector<ClickTrackExporter::Event> AppState::showExportClicks(const ShowProject& show,
                                                                  const std::map<Uuid, ParserRef>& parsers)
{
    const ShowAct* act = show.activeAct();
    if (!act)
        return {};
    const std::vector<ShowCueTiming> ordered = ShowSchedule::ordered(show.timings());
    std::vector<ClickTrackExporter::Event> events;
    for (const ShowCue& cue : act->cues) {
        if (!cue.enabled)
            continue;
        // A null parser counts as a missing one. Either stops the whole export, so a cue is not
        // left silent without notice.
        const auto parser = parsers.find(cue.id);
        if (parser == parsers.end() || !parser->second)
            throw Error(Error::Domain::showExporter, 2, "MIDI is unavailable for \u201C" + cue.name + "\u201D.");
        const auto row = std::find_if(ordered.begin(), ordered.end(),
                                      [&](const ShowCueTiming& timing) { return timing.id == cue.id; });
        if (row == ordered.end())
            continue;
        const bool accent = cue.project.accentDownbeat.value_or(true);
        for (const ClickBeat& beat : cue.project.clickSchedule(*parser->second, cue.duration, cue.duration)) {
            // Beat times count from the cue's start. A beat at -2 in a cue starting at 10 lands at
            // 8; in a cue starting at 1 it would land at -1 and is dropped.
            const double t = beat.time + row->start;
            if (t < 0)
                continue;
            // Where cues overlap, only the current one clicks.
            const auto current = ShowSchedule::current(t, ordered);
            if (!current || current->id != cue.id)
                continue;
            ClickTrackExporter::Event event;
            event.time = t;
            event.isDownbeat = accent && beat.isDownbeat;
            event.gain = 1;
            if (beat.endTime)
                event.endTime = *beat.endTime + row->start;
            events.push_back(event);
        }
    }
    // Cues are visited in the act's list order, which need not be time order, and a count-in can
    // reach back before its cue.
    std::stable_sort(events.begin(), events.end(),
                     [](const ClickTrackExporter::Event& a, const ClickTrackExporter::Event& b) { return a.time < b.time; });
    return events;
}
