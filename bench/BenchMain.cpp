// Entry of the benchmark programs without widgets: the benchmarks asked for, failing when one ends in an error.
#include "BenchRun.h"

int main(int argc, char** argv)
{
    return velmora::bench::runBenchmarks(argc, argv);
}
