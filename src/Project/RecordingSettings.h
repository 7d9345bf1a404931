#pragma once

#include "CueModel/StoredFormat.h"
#include "Show/SessionTriggers.h"

#include <optional>
#include <vector>

// Recording settings of a cue or show. An absent list and an empty list are different values;
// a NaN picture advance equals nothing, itself included.
struct RecordingSettings {
    double pictureAdvanceMS = 0;
    bool halfRateMTC = false;
    std::optional<std::vector<SessionTriggerMapping>> triggerMappings;
    std::optional<double> triggerTravelSeconds;

    // "pictureAdvanceMS" and "halfRateMTC" are required; the two optional keys are written only with a value.
    Json toJSON() const;
    static RecordingSettings fromJSON(const Json& json);

    bool operator==(const RecordingSettings&) const = default;
};
