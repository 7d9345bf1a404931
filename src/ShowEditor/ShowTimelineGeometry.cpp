/*
 * Turns cue timings and a document size into block and label rectangles, pointer hits,
 * frame-rounded times, tooltip text and a cue order. Nothing here keeps state, so equal arguments
 * give equal results. Hit testing goes through the same block rectangle that is used for placing a
 * cue, and the label is fitted into that rectangle, so all three agree only when given the same
 * document and lanes.
 */
#include "ShowEditor/ShowTimelineGeometry.h"

#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>

namespace ShowTimelineGeometry {

int laneCount(const Lanes& lanes)
{
    // Starting from 0 makes the result at least 1, which cueRect relies on when it divides by it.
    int largest = 0;
    for (const auto& entry : lanes)
        largest = std::max(largest, entry.second);
    return largest + 1;
}

int lane(const Lanes& lanes, const Uuid& id)
{
    const auto found = lanes.find(id);
    return found == lanes.end() ? 0 : found->second;
}

double neededHeight(const Lanes& lanes)
{
    return laneCount(lanes) * minimumRowPitch + rowsTop;
}

double panelMinimumHeight(const Lanes& lanes)
{
    if (lanes.empty())
        return minimumPanelHeight;
    // Six lanes give 96 + 44 * 3 = 228, the same as four.
    return minimumPanelHeight + minimumRowPitch * std::min(laneCount(lanes) - 1, 3);
}

double Document::scale() const
{
    // An act shorter than a second is laid out as if it lasted one, so a zero duration does not
    // divide by zero.
    return width / std::max(duration, 1.0);
}

TimelineRect Document::cueRect(const ShowCueTiming& cue, const Lanes& lanes) const
{
    const double s = scale();
    const double x0 = std::max(cue.start, 0.0) * s;
    const double x1 = std::min(cue.start + cue.duration, duration) * s;
    // Also catches undefined starts and lengths, which compare false.
    if (!(x1 > x0))
        return {};
    // Rows share the height under the ruler but never go below the minimum pitch. Two lanes in 260
    // points get 110 each and blocks of 100; in 100 points they would get 30, so the pitch stays
    // 44 and blocks are 34. Either way 10 points separate the rows.
    const double rowHeight = (height - rowsTop) / laneCount(lanes);
    const double y = rowsTop + lane(lanes, cue.id) * std::max(rowHeight, minimumRowPitch);
    const double blockHeight = rowHeight >= minimumRowPitch ? rowHeight - 10 : 34;
    return {x0, y, x1 - x0, blockHeight};
}

std::optional<TimelineRect> Document::labelRect(const TimelineRect& cue, const TimelineRect& visible) const
{
    // The name sticks to the visible left edge while its block runs off it: a block from 100 to
    // 400 seen from 250 puts it at 255.
    const double x = std::max(cue.x, visible.x) + 5;
    const double width = std::max(std::min(visible.maxX(), cue.maxX()) - 5 - x, 0.0);
    const TimelineRect label{x, cue.y + 9, width, 16};
    if (width > 12 && label.y >= visible.y + rulerHeight && label.maxY() <= visible.maxY())
        return label;
    return std::nullopt;
}

std::vector<ShowCueTiming> Document::cuesAt(double x, double y, const TimelineRect& visible,
                                            const std::vector<ShowCueTiming>& cues, const Lanes& lanes) const
{
    std::vector<ShowCueTiming> hits;
    if (y < visible.y + rulerHeight)
        return hits;
    for (const ShowCueTiming& cue : cues) {
        const TimelineRect r = cueRect(cue, lanes);
        if (r.width <= 0 && r.height <= 0)
            continue;
        // A sliver of a block is still two points wide under the pointer.
        const double width = std::max(r.width, 2.0);
        // Right and bottom edges are excluded, so blocks that touch do not both claim their shared
        // edge.
        if (x >= r.x && x < r.x + width && y >= r.y && y < r.maxY())
            hits.push_back(cue);
    }
    return hits;
}

double Document::scrubTime(double x, double fps) const
{
    if (!std::isfinite(x) || !(width > 0) || !std::isfinite(width) || !(duration > 0) || !std::isfinite(duration))
        return 0;
    const double rate = ShowTimecode::rate(fps);
    double t = std::clamp(x / width * duration, 0.0, duration);
    t = std::round(t * rate) / rate;
    // Rounding can pass the end: at 24 frames a second, 10.03 rounds to 241 / 24 = 10.042 and is
    // cut back to 10.03, which need not be a frame boundary.
    return std::min(std::max(t, 0.0), duration);
}

double steppedTime(double position, int frames, double duration, double fps)
{
    return std::max(std::min(position + frames / ShowTimecode::rate(fps), duration), 0.0);
}

std::string tooltip(const std::vector<ShowCueTiming>& cues, double origin, double fps, bool dropFrame)
{
    std::string text;
    for (const ShowCueTiming& cue : cues) {
        if (!text.empty())
            text += '\n';
        // Uses the cue's own start and end, not the cut ones of its block.
        text += cue.name + " \u00B7 " + ShowTimecode::string(origin + cue.start, fps, dropFrame) + "\u2013" +
                ShowTimecode::string(origin + cue.start + cue.duration, fps, dropFrame);
        if (!cue.enabled)
            text += " \u00B7 Excluded";
    }
    return text;
}

std::vector<Uuid> timelineOrder(const std::vector<ShowCueTiming>& cues)
{
    std::vector<const ShowCueTiming*> sorted;
    for (const ShowCueTiming& cue : cues)
        sorted.push_back(&cue);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowCueTiming* a, const ShowCueTiming* b) { return a->start < b->start; });
    std::vector<Uuid> order;
    for (const ShowCueTiming* cue : sorted)
        order.push_back(cue->id);
    return order;
}

} // namespace ShowTimelineGeometry
