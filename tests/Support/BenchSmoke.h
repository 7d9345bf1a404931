#pragma once

#include <cstdlib>

namespace velmora::bench {

// True in the check that every bench starts and runs once (VELMORA_BENCH_SMOKE set): a token run. The benches
// then do the least work that still reaches their figure (a few frames, one small film, no 4K) and run no peer
// process; their times mean nothing. The figures come from the benches run by hand.
inline bool smokeRun()
{
    const char* value = std::getenv("VELMORA_BENCH_SMOKE");
    return value && *value && *value != '0';
}

// A count of iterations, repetitions or rounds: `count`, or 1 in the token run.
inline int smokeCount(int count)
{
    return smokeRun() ? 1 : count;
}

// A size of the work (frames, seconds, a film's length): `full`, or `token` in the token run.
template <typename T>
T smokeOr(T full, T token)
{
    return smokeRun() ? token : full;
}

} // namespace velmora::bench
