// Entry of the benchmark programs that need Qt widgets: one QApplication, on the offscreen platform
// unless another is asked for, with the platform's remarks on raising and sizing windows dropped.
#include "Support/QuietOffscreen.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    velmora::test::QuietOffscreen quiet;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
