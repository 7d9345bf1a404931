#pragma once

#include <optional>

// One scheduled click: the common currency of the click schedule, the click player, the click
// exporter and the timeline.
struct ClickBeat {
    double time = 0;                 // seconds, project time
    bool isDownbeat = false;
    std::optional<double> endTime;   // when the click is held (the end of a gate), else nothing
    bool operator==(const ClickBeat&) const = default;
};
