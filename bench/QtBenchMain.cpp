// Entry of the benchmark programs that need Qt widgets or draw: one QApplication with the app's own
// process-wide settings, on the offscreen platform unless another is asked for, with the platform's
// remarks on raising and sizing windows dropped.
#include "Shell/ApplicationStartup.h"
#include "Support/QuietOffscreen.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ApplicationStartup::configure(app);
    velmora::test::QuietOffscreen quiet;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
