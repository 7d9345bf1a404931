#pragma once

#include <cstddef>
#include <vector>

// The events of one kind in time order, so a paint finds those in view by bisection instead of
// walking every event of a long cue. Rebuilt when the list changes.
class TimelineEventIndex {
public:
    // `starts[i]` and `ends[i]` are the time extent of event i (equal for a punch or a flutter).
    void rebuild(const std::vector<double>& starts, const std::vector<double>& ends);
    // The events whose extent meets [from, to], in time order of their starts.
    std::vector<std::size_t> within(double from, double to) const;
    std::size_t size() const { return order_.size(); }

private:
    std::vector<std::size_t> order_;  // event indexes by start time
    std::vector<double> sortedStarts_;
    std::vector<double> ends_;        // by event index
    double longest_ = 0;              // the longest extent, how far before `from` a start may lie
};
