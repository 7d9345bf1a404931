#pragma once

#include "Platform/Uuid.h"

#include <set>
#include <vector>

// Groups markers along a line so that their labels never crowd each other: a marker whose label
// would come within 4 points of the group before it joins that group, drawn as one box.
namespace TimelineMarkerLayout {

// Which point of a marker's box its x names.
enum class Alignment { center, leading };

struct Marker {
    Uuid id;
    double x = 0;
};

struct Cluster {
    std::vector<Uuid> ids; // in the order they were grouped; never empty
    double firstX = 0;
    double lastX = 0;
    double center = 0;     // of the cluster's box
    double width = 0;      // of the cluster's box
    const Uuid& id() const { return ids.front(); }
    bool operator==(const Cluster&) const = default;
};

inline constexpr double groupWidth = 80;
inline constexpr double minimumGap = 4;

// Clusters in x order. No clusters for a width that is not a positive number; markers whose x
// is not finite are left out. Markers named in `isolatedIDs` always stand alone.
std::vector<Cluster> clusters(std::vector<Marker> markers, double width, double markerWidth, Alignment alignment,
                              const std::set<Uuid>& isolatedIDs = {});

} // namespace TimelineMarkerLayout
