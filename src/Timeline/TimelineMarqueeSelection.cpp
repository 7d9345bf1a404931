/*
 * Turns the marquee's horizontal extent into a time span, tests the events of each lane it reaches
 * against that span, and then stores the three selections. The rectangle must have a width that is
 * not negative, as the tests rely on `t0` not exceeding `t1`.
 */
#include "Timeline/TimelineMarqueeSelection.h"

#include "State/AppState.h"

#include <algorithm>

void performMarqueeSelection(AppState& state, const TimelineRect& rect, const TimelineLayout& layout, bool additive)
{
    const double trackTop = layout.trackTop();
    const double laneMid = trackTop + layout.trackHeight / 2;
    const double width = layout.timelineWidth;
    const TimelineMapping& mapping = state.timelineMapping();
    // Without a width no x has a time: the marquee spans the whole mapped span.
    double t0 = mapping.startTime;
    double t1 = mapping.endTime;
    if (width > 0) {
        // Document x includes the leading inset, timeline x does not. On a width of 1000, an edge
        // at 1050 after the inset is cut to 1000.
        const double x0 = std::max(std::min(rect.x - TimelineGeometry::leadingInset, width), 0.0);
        const double x1 = std::max(std::min(rect.maxX() - TimelineGeometry::leadingInset, width), 0.0);
        t0 = mapping.timeForX(x0, width);
        t1 = mapping.timeForX(x1, width);
    }

    AppState::IDSet streamers = additive ? state.selectedStreamerIDs() : AppState::IDSet{};
    AppState::IDSet punches = additive ? state.selectedPunchIDs() : AppState::IDSet{};
    AppState::IDSet flutters = additive ? state.selectedFlutterIDs() : AppState::IDSet{};
    // The 3 points on either side of the middle belong to no lane, so a marquee wholly inside that
    // gap hits nothing. A streamer punching at 10 with a duration of 3 covers 7 to 10, and a span
    // of 9 to 12 selects it.
    if (rect.y < laneMid - 3 && rect.maxY() > trackTop)
        for (const StreamerConfig& streamer : state.activeStreamers())
            if (streamer.punchTime - streamer.duration <= t1 && streamer.punchTime >= t0)
                streamers.insert(streamer.id);
    if (rect.y < trackTop + layout.trackHeight && rect.maxY() > laneMid + 3) {
        for (const PunchConfig& punch : state.activePunches())
            if (t0 <= punch.punchTime && punch.punchTime <= t1)
                punches.insert(punch.id);
        for (const FlutterConfig& flutter : state.activeFlutters())
            if (t0 <= flutter.flutterTime && flutter.flutterTime <= t1)
                flutters.insert(flutter.id);
    }
    // One assignment per kind: the selection's observers run once, not once per event.
    state.setSelectedStreamerIDs(std::move(streamers));
    // Stored even when empty, which is what clears a kind the marquee did not reach.
    state.setSelectedPunchIDs(std::move(punches));
    state.setSelectedFlutterIDs(std::move(flutters));
}
