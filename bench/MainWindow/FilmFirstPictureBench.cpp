// A Matroska film never opened before, as the real main window shows it: a cue loaded, the 1920 x 1080 window
// shown, the film loaded as the app loads it, timed until the film view first paints a picture and until the film
// is installed (its whole index made), in whole processes, against `ffmpeg -i FILM -frames:v 1 -f null -` on the
// same film, in rounds that alternate which runs first. The first picture must never wait for the index: the
// rounds say how far each first picture came before its film was installed.
// With --cold the film's pages are dropped from the page cache before every run, as after a reboot, and each
// timed run follows a thrown-away run of its own side (a cold run straight after another program's reads of the
// same film is slowed or sped by what the disk and the host kept of them).
// Run: film_first_picture_bench [--cold] [--rounds N] [--film-2h-1080p | film.mkv]
//   --film-2h-1080p  the two-hour 1080p H.264 film with AC-3 sound that matroska_bench --film-2h-1080p makes in
//                    VELMORA_BENCH_FILMS (else the build's bench cache)
// Without a film a short 1080p Matroska film is made in a temporary folder. Offscreen unless QT_QPA_PLATFORM
// names another platform (xcb under Xvfb, say).
#include "Platform/FilmView.h"
#include "Platform/ProcessEnd.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/ApplicationStartup.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Spread.h"
#include "Support/BenchSmoke.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
#include "Support/QuietOffscreen.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long long kernelReadBytes()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == "read_bytes:")
            return value;
    return 0;
}

void dropPages(const std::filesystem::path& film)
{
    const int fd = ::open(film.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Notes the first paint of the film view that shows a picture.
class FirstPaint : public QObject {
public:
    FirstPaint(FilmView& view, Clock::time_point start) : view_(view), start_(start) { view.installEventFilter(this); }
    ~FirstPaint() override { view_.removeEventFilter(this); }
    double seconds = 0; // from the load; 0 until painted

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &view_ && event->type() == QEvent::Paint && seconds == 0 && view_.shownSerial() != 0)
            seconds = std::max(since(start_), 1e-6);
        return false;
    }

private:
    FilmView& view_;
    Clock::time_point start_;
};

// The child: the main window loads the film; writes first_picture, installed and kernel_read_MB to `report`.
int child(const std::filesystem::path& film, const std::filesystem::path& report)
{
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("velmora-bench-screens-" + std::to_string(::getpid()) + ".json");
    if (!std::getenv("QT_QPA_PLATFORM")) {
        // A screen large enough for the 1920 x 1080 window; the default offscreen screen would refit it smaller.
        std::ofstream(screens) << R"({"screens":[{"name":"bench","x":0,"y":0,"width":2560,"height":1440,)"
                                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    }
    int result = 1;
    {
        int argc = 1;
        char name[] = "film_first_picture_bench";
        char* argv[] = {name, nullptr};
        QApplication qt(argc, argv);
        ApplicationStartup::configure(qt);
        velmora::test::QuietOffscreen quiet;
        velmora::test::TempDir dir;
        velmora::test::MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 600).write(dir.file("Cue.mid"));
        VelmoraApp app(false);
        AppState& state = app.state();
        app.launch();
        QMainWindow& window = *app.mainWindow();
        window.setGeometry(QRect(window.geometry().topLeft(), QSize(1920, 1080)));
        velmora::test::runMainLoopTurns(20);
        FilmView* view = app.contentView() ? app.contentView()->picture()->filmView() : nullptr;
        if (view && state.loadMIDI(dir.file("Cue.mid"), false)) {
            velmora::test::runMainLoopFor(300);
            const long long before = kernelReadBytes();
            const auto start = Clock::now();
            FirstPaint painted(*view, start);
            double installed = 0;
            double kernelMB = 0;
            bool failed = false;
            state.referenceVideo().load(film, 1, 0, {}, [&](bool ok) {
                installed = std::max(since(start), 1e-6);
                kernelMB = static_cast<double>(kernelReadBytes() - before) / 1e6;
                failed = !ok;
            });
            velmora::test::runMainLoopUntil([&] { return failed || (installed > 0 && painted.seconds > 0); });
            if (!failed && installed > 0 && painted.seconds > 0) {
                std::ofstream(report) << "first_picture " << painted.seconds << "\ninstalled " << installed
                                      << "\nkernel_read_MB " << kernelMB << "\n";
                result = 0;
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove(screens, ignored);
    return result;
}

std::map<std::string, double> reported(const std::filesystem::path& report)
{
    std::map<std::string, double> values;
    std::ifstream in(report);
    std::string name;
    double value = 0;
    while (in >> name >> value)
        values[name] = value;
    return values;
}

using velmora::bench::Spread;
using velmora::bench::spread;

void print(const char* what, const Spread& s, const char* unit)
{
    std::printf("%-52s min %8.3f  median %8.3f  max %8.3f %s\n", what, s.min, s.median, s.max, unit);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--child")
        ProcessEnd::finish(child(arguments[1], arguments[2]));

    bool cold = false;
    int rounds = 7;
    std::filesystem::path film;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--cold") {
            cold = true;
        } else if (arguments[i] == "--rounds" && i + 1 < arguments.size()) {
            rounds = std::max(1, std::atoi(arguments[++i].c_str()));
        } else if (arguments[i] == "--film-2h-1080p") {
            const char* told = std::getenv("VELMORA_BENCH_FILMS");
            film = std::filesystem::path(told ? told : VELMORA_BENCH_CACHE) / "two-hours-1080p-h264-ac3.mkv";
        } else if (!arguments[i].starts_with("--")) {
            film = arguments[i];
        } else {
            std::fprintf(stderr, "usage: film_first_picture_bench [--cold] [--rounds N] [--film-2h-1080p | film.mkv]\n");
            return 2;
        }
    }
    velmora::test::TempDir dir;
    if (film.empty()) {
        velmora::test::FilmFixtureSpec spec;
        spec.name = "first-picture";
        spec.container = "matroska";
        spec.width = 1920;
        spec.height = 1080;
        spec.frames = velmora::bench::smokeOr(240, 12);
        spec.audioTracks = 1;
        film = velmora::test::filmFixture(spec);
    }
    if (!std::filesystem::exists(film)) {
        std::fprintf(stderr, "no film %s (matroska_bench --film-2h-1080p makes it)\n", film.c_str());
        return 2;
    }
    rounds = velmora::bench::smokeCount(rounds);
    const bool peer = !velmora::bench::smokeRun() && velmora::test::haveTool("ffmpeg");
    std::printf("film %s (%.2f GB), %s cache, %d rounds; load %s\n", film.c_str(),
                static_cast<double>(std::filesystem::file_size(film)) / 1e9, cold ? "cold" : "warm", rounds,
                velmora::test::loadAverage().c_str());

    const std::string self = velmora::test::runningProgram();
    const std::filesystem::path report = dir.file("report.txt");
    std::map<std::string, double> figures;
    const auto ours = [&] {
        if (cold)
            dropPages(film);
        std::filesystem::remove(report);
        const double seconds = velmora::test::timedRun({self, "--child", film.string(), report.string()}).value_or(0);
        figures = reported(report);
        return figures.contains("installed") ? seconds : 0;
    };
    const auto ffmpeg = [&] {
        if (cold)
            dropPages(film);
        return velmora::test::timedRun({"ffmpeg", "-v", "error", "-i", film.string(), "-frames:v", "1", "-f", "null", "-"})
            .value_or(0);
    };
    // With --cold a side's timed run follows a thrown-away run of the same side.
    const auto timed = [&](const auto& run) {
        if (cold)
            run();
        return run();
    };

    std::vector<double> pictures, installs, processes, theirs, ratios, kernel;
    int late = 0;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        double mine = 0;
        double peerSeconds = 0;
        if (round % 2 == 0 && peer)
            peerSeconds = timed(ffmpeg);
        mine = timed(ours);
        if (round % 2 == 1 && peer)
            peerSeconds = timed(ffmpeg);
        if (!(mine > 0)) {
            ++failures;
            std::fprintf(stderr, "round %d: the main window did not show the film\n", round + 1);
            continue;
        }
        const double picture = figures["first_picture"];
        const double installed = figures["installed"];
        pictures.push_back(picture);
        installs.push_back(installed);
        processes.push_back(mine);
        kernel.push_back(figures["kernel_read_MB"]);
        late += picture >= installed;
        if (peerSeconds > 0) {
            theirs.push_back(peerSeconds);
            ratios.push_back(picture / peerSeconds);
        }
        std::printf("round %d (%s first): first picture painted %.3f s, installed %.3f s (in process), process %.3f s, "
                    "the kernel read %.0f MB; ffmpeg -frames:v 1 %.3f s; load %s\n",
                    round + 1, round % 2 == 0 ? "ffmpeg" : "ours", picture, installed, mine, figures["kernel_read_MB"],
                    peerSeconds, velmora::test::loadAverage().c_str());
    }
    print("main window: first picture painted (in process)", spread(pictures), "s");
    print("main window: film installed, index made (in process)", spread(installs), "s");
    print("main window: whole process", spread(processes), "s");
    print("main window: kernel read until installed", spread(kernel), "MB");
    if (!theirs.empty()) {
        print("ffmpeg -frames:v 1 (process)", spread(theirs), "s");
        print("ratio first picture (in process) / ffmpeg (process)", spread(ratios), "");
    }
    std::printf("first pictures painted no sooner than their film was installed: %d of %zu\n", late, pictures.size());
    std::printf("load at the end %s\n", velmora::test::loadAverage().c_str());
    return failures > 0 ? 1 : 0;
}
