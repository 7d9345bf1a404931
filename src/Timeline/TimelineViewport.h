#pragma once

#include "Platform/Uuid.h"

#include <optional>
#include <vector>

// The part of a timeline to bring into view, and the maths shared by the cue timeline and the show
// timeline for turning a selection into that part. Pure.
namespace TimelineViewport {

// A closed range; for a focus range, fractions of the bounds (0 = start, 1 = end).
struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range&) const = default;
};

// The window that frames `ranges` with a tenth of their span spare on each side, never narrower
// than `minimumSpan` nor wider than the bounds, shifted rather than cut near an end; as fractions
// of the bounds. None for inverted or undefined bounds, or when no range has two defined ends.
std::optional<Range> focusRange(const std::vector<Range>& ranges, Range bounds, double minimumSpan);

} // namespace TimelineViewport

// A request to bring a range of the timeline (fractions of its length) into view. A scroll view
// carries out each id once; the same range under a new id is carried out again.
struct TimelineFocusRequest {
    Uuid id;
    TimelineViewport::Range range;
    bool operator==(const TimelineFocusRequest&) const = default;
};
