/*
 * Keeps event extents sorted by start time, finds the candidates for a time window by bisection,
 * and caches their x positions for one mapping. `rebuild` fills the sorted arrays that `span` and
 * `positions` read, and drops the cached positions when the extents changed. Results are in
 * places, which `order_` turns back into list indexes.
 */
#include "Timeline/TimelineEventIndex.h"

#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

bool TimelineEventIndex::holds(const std::vector<double>& starts, const std::vector<double>& ends) const
{
    if (starts.size() != order_.size() || ends.size() != order_.size())
        return false;
    // Bit for bit, so the same extents (NaN included) always give the order already made.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t place = 0; place < order_.size(); ++place) {
        const std::size_t i = order_[place];
        if (!same(starts[i], sortedStarts_[place]) || !same(ends[i], sortedEnds_[place]))
            return false;
    }
    return true;
}

// Both lists must have the same length, since `ends` is read with the indexes of `starts`.
void TimelineEventIndex::rebuild(const std::vector<double>& starts, const std::vector<double>& ends)
{
    // An edit that moves nothing (a colour, a label) keeps the order and the positions worked out.
    if (holds(starts, ends))
        return;
    order_.resize(starts.size());
    std::iota(order_.begin(), order_.end(), std::size_t(0));
    // Stable, so events starting together keep their list order.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
    sortedStarts_.clear();
    sortedEnds_.clear();
    longest_ = 0;
    for (std::size_t i : order_) {
        sortedStarts_.push_back(starts[i]);
        sortedEnds_.push_back(ends[i]);
        // The absolute value covers an end before its start. Infinite and NaN extents are left
        // out, as one infinite length would make every search begin at the first event.
        if (std::isfinite(ends[i] - starts[i]))
            longest_ = std::max(longest_, std::abs(ends[i] - starts[i]));
    }
    positionsValid_ = false;
}

std::pair<std::size_t, std::size_t> TimelineEventIndex::span(double from, double to) const
{
    // Only starts are sorted, so the search begins one longest extent early. For 2–6, 7–9, 12–13
    // and 21–22 the longest is 4; the window 10 to 20 searches from 6 and gives places 1 and 2.
    // Place 1 ends at 9 and is left for `meets` to reject.
    const auto first = std::lower_bound(sortedStarts_.begin(), sortedStarts_.end(), from - longest_);
    const auto last = std::upper_bound(first, sortedStarts_.end(), to);
    return {std::size_t(first - sortedStarts_.begin()), std::size_t(last - sortedStarts_.begin())};
}

const TimelineEventIndex::Positions& TimelineEventIndex::positions(const TimelineMapping& mapping, double width,
                                                                   double totalDuration) const
{
    const auto signature = mapping.signature();
    const std::array<double, 9> key{signature[0], signature[1], signature[2], signature[3], signature[4],
                                    mapping.preRollQuarterNotesPerSecond, width, totalDuration, 0};
    // Compared bit for bit: a NaN in the key never matches, so it is worked out again.
    const auto same = [](const std::array<double, 9>& a, const std::array<double, 9>& b) {
        return std::equal(a.begin(), a.end(), b.begin());
    };
    if (positionsValid_ && same(key, positionsKey_) && positionsParser_ == mapping.parser.get())
        return positions_;
    const std::size_t count = order_.size();
    positions_.startX.resize(count);
    positions_.endX.resize(count);
    positions_.nextColumn.resize(count);
    positions_.reachX.resize(count);
    positions_.widest = 0;
    for (std::size_t place = 0; place < count; ++place) {
        const double startX = timelineX(mapping, width, totalDuration, sortedStarts_[place]);
        // A punch or flutter is mapped once, and its end x equals its start x exactly.
        const double endX = sortedEnds_[place] == sortedStarts_[place]
                                ? startX
                                : timelineX(mapping, width, totalDuration, sortedEnds_[place]);
        positions_.startX[place] = startX;
        positions_.endX[place] = endX;
        // A running maximum, so it never falls and can be bisected: ends at 50, 200, 120 give 50,
        // 200, 200.
        positions_.reachX[place] = place == 0 ? endX : std::max(positions_.reachX[place - 1], endX);
        positions_.widest = std::max(positions_.widest, endX - startX);
    }
    const auto column = [&](std::size_t place) { return static_cast<long long>(std::floor(positions_.startX[place])); };
    // Runs from the back because each place copies its successor's answer within a column. Starts
    // at 10.2, 10.7 and 11.1 give 2, 2 and 3, the last being the count.
    for (std::size_t place = count; place-- > 0;) {
        const std::size_t next = place + 1;
        positions_.nextColumn[place] = next < count && column(next) == column(place) ? positions_.nextColumn[next] : next;
    }
    positionsKey_ = key;
    positionsParser_ = mapping.parser.get();
    positionsValid_ = true;
    // The reference is to the one cached set, so a call with another mapping, width or duration
    // overwrites what an earlier caller still holds.
    return positions_;
}
