#pragma once

#include "Show/ShowCueTiming.h"
#include "Timeline/TimelineGeometry.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Where the show timeline puts things: the ruler band, the cue rows and their blocks, the labels,
// what lies under the pointer, and the frame-exact times that scrubbing and the arrows reach. One
// place for painting, the pointer and the scroll view. Pure; y grows downward, x counts film time.
namespace ShowTimelineGeometry {

inline constexpr double rulerHeight = 32;      // pinned to the top of the visible area
inline constexpr double rowsTop = 40;          // the ruler and an 8-point gap
inline constexpr double minimumRowPitch = 44;
inline constexpr double blockRadius = 3;
inline constexpr double focusRingRadius = 4;
inline constexpr double labelSpacing = 112;    // the least room between two ruler labels
inline constexpr double minimumPanelHeight = 96;

using Lanes = std::unordered_map<Uuid, int>;

// Rows needed for the lanes: the largest lane + 1, or 1 without lanes.
int laneCount(const Lanes& lanes);
// A cue's lane; a cue without one (no usable extent) sits on lane 0.
int lane(const Lanes& lanes, const Uuid& id);
// The document height the lanes need: 44 per row under the 40 points of ruler and gap.
double neededHeight(const Lanes& lanes);
// The panel's least height: 96, plus 44 for each lane beyond the first, up to three more.
double panelMinimumHeight(const Lanes& lanes);

// The document of the timeline: its size in points and the act's length in seconds.
struct Document {
    double width = 0;
    double height = 0;
    double duration = 1;

    // Points per second.
    double scale() const;
    // The cue's block: from max(start, 0) to its end cut at the act's end, on its lane's row; the
    // empty rectangle when nothing of it is left.
    TimelineRect cueRect(const ShowCueTiming& cue, const Lanes& lanes) const;
    // Where the cue's name goes: inside its block and the visible area, clear of the ruler.
    std::optional<TimelineRect> labelRect(const TimelineRect& cue, const TimelineRect& visible) const;
    // The rows under a point, in list order (the last is drawn on top); none in the ruler band.
    std::vector<ShowCueTiming> cuesAt(double x, double y, const TimelineRect& visible,
                                      const std::vector<ShowCueTiming>& cues, const Lanes& lanes) const;
    // The film time at a document x, on a frame boundary of the act's rate, within 0 ... duration.
    double scrubTime(double x, double fps) const;
};

// A step of whole frames from a position, kept within 0 ... duration.
double steppedTime(double position, int frames, double duration, double fps);

// One tooltip line per cue: "Intro · 01:00:10:00–01:00:40:00", with " · Excluded" for an excluded cue.
std::string tooltip(const std::vector<ShowCueTiming>& cues, double origin, double fps, bool dropFrame);

// The cues by start, ties in act order: the order clicks and keys step through.
std::vector<Uuid> timelineOrder(const std::vector<ShowCueTiming>& cues);

} // namespace ShowTimelineGeometry
