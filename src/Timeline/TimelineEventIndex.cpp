#include "Timeline/TimelineEventIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

void TimelineEventIndex::rebuild(const std::vector<double>& starts, const std::vector<double>& ends)
{
    order_.resize(starts.size());
    std::iota(order_.begin(), order_.end(), std::size_t(0));
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
    sortedStarts_.clear();
    longest_ = 0;
    for (std::size_t i : order_) {
        sortedStarts_.push_back(starts[i]);
        if (std::isfinite(ends[i] - starts[i]))
            longest_ = std::max(longest_, std::abs(ends[i] - starts[i]));
    }
    ends_ = ends;
}

std::vector<std::size_t> TimelineEventIndex::within(double from, double to) const
{
    std::vector<std::size_t> result;
    const auto first = std::lower_bound(sortedStarts_.begin(), sortedStarts_.end(), from - longest_);
    for (auto it = first; it != sortedStarts_.end() && *it <= to; ++it) {
        const std::size_t event = order_[std::size_t(it - sortedStarts_.begin())];
        if (std::max(ends_[event], *it) >= from)
            result.push_back(event);
    }
    return result;
}
