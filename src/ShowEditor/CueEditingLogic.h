#pragma once

#include <optional>
#include <vector>

// Searches over ascending time stamps (seconds) with a one-millisecond tolerance.
namespace CueEditingLogic {

inline constexpr double placementTolerance = 0.001;

// The first stamp later than `after` by more than the tolerance, so stepping never stalls on the
// stamp it has just reached; none when every stamp is at or before that.
std::optional<double> nextStamp(double after, const std::vector<double>& stamps);

// Some stamp lies strictly within the tolerance of `at`.
bool containsPlacement(double at, const std::vector<double>& stamps);

} // namespace CueEditingLogic
