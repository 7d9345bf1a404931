#pragma once

#include "Show/ShowCueTiming.h"

#include <unordered_map>
#include <vector>

// Rows (lanes) of the show timeline, so that overlapping cues never share one.
namespace ShowTimelineMath {

// Lane 0, 1, 2 ... of every drawable row; rows without a finite, positive extent get none.
std::unordered_map<Uuid, int> lanes(const std::vector<ShowCueTiming>& cues);

} // namespace ShowTimelineMath
