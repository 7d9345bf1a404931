#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace velmora::bench {

// Runs the benchmarks asked for on the command line, printed as usual; 1 when any of them ended in an
// error, so that the check that every bench runs fails with it.
inline int runBenchmarks(int& argc, char** argv)
{
    class Reporter final : public benchmark::ConsoleReporter {
    public:
        bool failed = false;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& run : runs)
                failed = failed || run.error_occurred;
            ConsoleReporter::ReportRuns(runs);
        }
    };
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    const bool ran = benchmark::RunSpecifiedBenchmarks(&reporter) > 0;
    benchmark::Shutdown();
    return ran && !reporter.failed ? 0 : 1;
}

} // namespace velmora::bench
