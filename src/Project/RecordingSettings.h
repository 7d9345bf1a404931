#pragma once

#include "Show/SessionTriggers.h"

#include <optional>
#include <vector>

// Recording settings of a cue or show. An absent list and an empty list are different values.
struct RecordingSettings {
    double pictureAdvanceMS = 0;
    bool halfRateMTC = false;
    std::optional<std::vector<SessionTriggerMapping>> triggerMappings;
    std::optional<double> triggerTravelSeconds;

    bool operator==(const RecordingSettings&) const = default;
};
