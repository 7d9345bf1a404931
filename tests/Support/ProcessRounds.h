#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// What one whole process cost: the wall-clock seconds from start to exit, the processor seconds
// of all its threads (and of children it waited for), and its largest resident size in bytes.
struct ProcessTime {
    double seconds = 0;
    double processor = 0;
    double peakBytes = 0;
};

// Runs a program directly (no shell) with its output discarded; nothing when it could not start or failed.
std::optional<ProcessTime> timeProcess(const std::vector<std::string>& arguments);

// The path of the running program, so a benchmark can start itself in one of its command-line modes.
std::string runningProgram();

// The machine's load averages over one, five and fifteen minutes, as /proc/loadavg gives them.
std::string loadAverage();

// The ratios of `rounds` alternating rounds of two whole processes doing equal work.
struct RoundsResult {
    std::vector<double> ratios; // their time over ours, one a round: above 1, ours is faster
    double min = 0;
    double median = 0;
    double max = 0;
};

// Runs `ours` and `theirs` as whole processes, `rounds` times, alternating which goes first so both
// meet the same machine, and prints each round and the min / median / max of their time over ours.
// Each run does `work` of `unit` (frame, film), for the rates and the processor time a unit. Nothing when a run failed.
// In a bench's token run ours runs once, the peer not at all, and the result holds no ratios.
std::optional<RoundsResult> compareProcesses(const std::string& what, int rounds, const std::vector<std::string>& ours,
                                             const std::vector<std::string>& theirs, double work = 0,
                                             const std::string& unit = "frame");

} // namespace velmora::test
