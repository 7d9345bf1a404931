#pragma once

#include <chrono>

namespace velmora::test {

// The one bound on every wait for work a test started, which ends as soon as that work ends or fails. It is
// longer than ctest's own time limit for any test, so a test whose work hangs is ended by ctest; a test run by
// hand still ends.
inline constexpr std::chrono::milliseconds waitLimit = std::chrono::minutes(15);
inline constexpr int waitLimitMs = static_cast<int>(waitLimit.count());

} // namespace velmora::test
