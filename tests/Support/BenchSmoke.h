#pragma once

#include <cstdlib>

namespace velmora::bench {

// True in the check that every bench starts and runs once (VELMORA_BENCH_SMOKE set): the benches then
// do the least work that still reaches their figure, and their times mean nothing.
inline bool smokeRun()
{
    const char* value = std::getenv("VELMORA_BENCH_SMOKE");
    return value && *value && *value != '0';
}

// A count of iterations, repetitions or rounds: `count`, or 1 in the check that every bench runs.
inline int smokeCount(int count)
{
    return smokeRun() ? 1 : count;
}

} // namespace velmora::bench
