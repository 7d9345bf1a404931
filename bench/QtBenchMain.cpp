// Entry of the benchmark programs that need Qt widgets or draw: one QApplication with the app's own
// process-wide settings, on the offscreen platform unless another is asked for, with the platform's
// remarks on raising and sizing windows dropped. Built with VELMORA_BENCH_LARGE_SCREEN, the offscreen
// platform gets a 2560 x 1440 screen, so a 1920 x 1080 main window keeps its size (the default offscreen
// screen would refit it smaller); a platform given in QT_QPA_PLATFORM (xcb under Xvfb, say) is used as it is.
#include "Shell/ApplicationStartup.h"
#include "Support/QuietOffscreen.h"

#include <QApplication>

#include "BenchRun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::filesystem::path screens;
    if (!std::getenv("QT_QPA_PLATFORM")) {
        std::string platform = "offscreen";
#ifdef VELMORA_BENCH_LARGE_SCREEN
        screens = std::filesystem::temp_directory_path() / ("velmora-bench-screens-" + std::to_string(getpid()) + ".json");
        std::ofstream(screens) << R"({"screens":[{"name":"bench","x":0,"y":0,"width":2560,"height":1440,)"
                                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        platform += ":configfile=" + screens.string();
#endif
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ApplicationStartup::configure(app);
        velmora::test::QuietOffscreen quiet;
        result = velmora::bench::runBenchmarks(argc, argv);
    }
    if (!screens.empty()) {
        std::error_code ignored;
        std::filesystem::remove(screens, ignored);
    }
    return result;
}
