#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

class TimelineMapping;

// The events of one kind in time order, so a paint finds those in view by bisection instead of
// walking every event of a long cue, and reads where they stand instead of mapping each again.
// Rebuilt when the list changes and an event's extent with it.
class TimelineEventIndex {
public:
    // `starts[i]` and `ends[i]` are the time extent of event i (equal for a punch or a flutter).
    void rebuild(const std::vector<double>& starts, const std::vector<double>& ends);
    std::size_t size() const { return order_.size(); }

    // The places (in time order of the starts) of the events that may meet [from, to]: every event
    // that does lies in [first, last); `meets` tells which do.
    std::pair<std::size_t, std::size_t> span(double from, double to) const;
    bool meets(std::size_t place, double from) const { return sortedEnds_[place] >= from || sortedStarts_[place] >= from; }
    // The event at a place.
    std::size_t event(std::size_t place) const { return order_[place]; }

    // Where the events stand, by place: the timeline x of each start and end for one mapping and width
    // (all 0 without a positive total duration), and for each place the next one whose start stands in
    // another whole-point column (the events between share the column); the furthest end x of the
    // places up to each, and the widest extent of all. Worked out on first use and kept while the
    // events, the mapping, the width and the duration stay the same.
    struct Positions {
        std::vector<double> startX;
        std::vector<double> endX;
        std::vector<std::size_t> nextColumn;
        std::vector<double> reachX;
        double widest = 0;
    };
    const Positions& positions(const TimelineMapping& mapping, double width, double totalDuration) const;

    // What differs between two versions of one kind's events, so a repaint covers only that. A `Drawn`
    // holds an event's time extent (`start`, `end`) and compares equal when the event looks the same.
    // `changed(start, end)` gets the old and the new extent of every event that came, went, moved or
    // changed its look. The runs alike at both ends are passed over; between them, lists of one length
    // are compared event by event (a selection, a move, a recolour), others count as changed there
    // throughout (an insertion, a deletion).
    template <class Drawn, class Changed>
    static void differences(const std::vector<Drawn>& before, const std::vector<Drawn>& after, Changed changed);

private:
    // Whether the index was made from exactly these extents.
    bool holds(const std::vector<double>& starts, const std::vector<double>& ends) const;

    std::vector<std::size_t> order_;  // event indexes by start time
    std::vector<double> sortedStarts_;
    std::vector<double> sortedEnds_;  // by place
    double longest_ = 0;              // the longest extent, how far before `from` a start may lie

    mutable Positions positions_;
    mutable bool positionsValid_ = false;
    mutable std::array<double, 9> positionsKey_{};
    mutable const void* positionsParser_ = nullptr;
};

template <class Drawn, class Changed>
void TimelineEventIndex::differences(const std::vector<Drawn>& before, const std::vector<Drawn>& after,
                                     Changed changed)
{
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const std::size_t beforeEnd = before.size() - tail, afterEnd = after.size() - tail;
    if (before.size() == after.size()) {
        for (std::size_t i = head; i < beforeEnd; ++i)
            if (!(before[i] == after[i])) {
                changed(before[i].start, before[i].end);
                changed(after[i].start, after[i].end);
            }
        return;
    }
    for (std::size_t i = head; i < beforeEnd; ++i)
        changed(before[i].start, before[i].end);
    for (std::size_t i = head; i < afterEnd; ++i)
        changed(after[i].start, after[i].end);
}
