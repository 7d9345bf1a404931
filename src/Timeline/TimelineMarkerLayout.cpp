/*
 * Sweeps the markers from left to right and merges each one into the groups before it as long as
 * their boxes come too close. Isolated markers bypass the sweep and are put back in order at the
 * end, so their boxes may overlap others.
 */
#include "Timeline/TimelineMarkerLayout.h"

#include <algorithm>
#include <cmath>

namespace TimelineMarkerLayout {

std::vector<Cluster> clusters(std::vector<Marker> markers, double width, double markerWidth, Alignment alignment,
                              const std::set<Uuid>& isolatedIDs)
{
    if (!std::isfinite(width) || width <= 0)
        return {};
    // An undefined x would also break the strict ordering that `std::sort` requires.
    std::erase_if(markers, [](const Marker& marker) { return !std::isfinite(marker.x); });
    // Ids compare as their text, so equal positions order the same whatever order they came in.
    std::sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) {
        return a.x != b.x ? a.x < b.x : a.id.toString() < b.id.toString();
    });

    // Neither box may be wider than the line, or `keepInside` could not fit it between both ends.
    const double mw = std::min(markerWidth, width);
    const double groupW = std::min(groupWidth, width);
    auto keepInside = [width](double center, double boxWidth) {
        return std::min(std::max(center, boxWidth / 2), width - boxWidth / 2);
    };
    auto place = [&](double x) { return keepInside(alignment == Alignment::center ? x : x + mw / 2, mw); };

    std::vector<Cluster> grouped;
    std::vector<Cluster> isolated;
    for (const Marker& marker : markers) {
        if (isolatedIDs.contains(marker.id)) {
            isolated.push_back({{marker.id}, marker.x, marker.x, place(marker.x), mw});
            continue;
        }
        std::vector<Uuid> ids{marker.id};
        double firstX = marker.x;
        double center = place(marker.x);
        double boxWidth = mw;
        // A crowded box swallows the group before it, and a grown group may swallow more.
        while (!grouped.empty() &&
               grouped.back().center + grouped.back().width / 2 + minimumGap > center - boxWidth / 2) {
            // With a marker width of 20 and centre alignment, markers at 50 and 70 have boxes
            // 40-60 and 60-80; 60 + 4 > 60, so they merge into a box 80 wide around 60, if the
            // line has room.
            Cluster last = std::move(grouped.back());
            grouped.pop_back();
            // Earlier ids stay in front, so the cluster's `id()` remains that of its leftmost
            // marker.
            last.ids.insert(last.ids.end(), ids.begin(), ids.end());
            ids = std::move(last.ids);
            firstX = last.firstX;
            boxWidth = ids.size() == 1 ? mw : groupW;
            center = keepInside(alignment == Alignment::leading ? firstX + boxWidth / 2 : (firstX + marker.x) / 2,
                                boxWidth);
        }
        grouped.push_back({std::move(ids), firstX, marker.x, center, boxWidth});
    }

    grouped.insert(grouped.end(), isolated.begin(), isolated.end());
    std::stable_sort(grouped.begin(), grouped.end(), [](const Cluster& a, const Cluster& b) {
        return a.firstX != b.firstX ? a.firstX < b.firstX : a.id().toString() < b.id().toString();
    });
    return grouped;
}

} // namespace TimelineMarkerLayout
