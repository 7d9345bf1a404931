/*
 * Two lookups in a list of time stamps that treat times closer than the tolerance as one place.
 */
#include "ShowEditor/CueEditingLogic.h"

#include <algorithm>
#include <cmath>

namespace CueEditingLogic {

std::optional<double> nextStamp(double after, const std::vector<double>& stamps)
{
    // For 2.0 the limit is 2.001: a stamp at 2.0005 is passed over and one at 2.5 is returned.
    const double limit = after + placementTolerance;
    // The binary search needs ascending stamps.
    const auto found = std::upper_bound(stamps.begin(), stamps.end(), limit);
    if (found == stamps.end())
        return std::nullopt;
    return *found;
}

bool containsPlacement(double at, const std::vector<double>& stamps)
{
    return std::any_of(stamps.begin(), stamps.end(),
                       [at](double stamp) { return std::abs(stamp - at) < placementTolerance; });
}

} // namespace CueEditingLogic
