// Opening a hostile "show.json" near the package's size cap: each shape is read by a whole process
// that must refuse it with the damaged-package error, and the time to that refusal and the process's
// peak resident size are printed over alternating rounds (min / median / max), beside a process that
// only reads the same bytes and a large real show that must still open.
// Goals: every refusal under 2 s and under 4 times the file's size in memory.
// Run: build/bench/ShowPackage/show_package_bench [megabytes] [rounds]; the files go to a temporary folder
// (TMPDIR) and are removed at the end.
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Show/ShowPackage.h"
#include "Show/ShowProject.h"
#include "Support/CueFixtures.h"
#include "Support/ProcessRounds.h"
#include "Support/BenchSmoke.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace velmora::test;
using Path = std::filesystem::path;

namespace {

constexpr std::size_t maximumShowBytes = 256 * 1024 * 1024;

// Child modes: 0 when the process did what its mode names.
int refuse(const Path& package)
{
    try {
        ShowPackage::read(package);
    } catch (const Error& error) {
        if (error.message() == Error::corruptFile(package).message())
            return 0;
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 3;
}

int open(const Path& package)
{
    try {
        return ShowPackage::read(package).acts.empty() ? 1 : 0;
    } catch (...) {
        return 2;
    }
}

int readBytes(const Path& package)
{
    return FileSystem::readRegularFile(package / "show.json", maximumShowBytes).empty() ? 1 : 0;
}

ShowCue smallCue(int number)
{
    ShowCue cue = showCueAt("1M" + std::to_string(number), "01:00:00:00");
    cue.project.schemaVersion = VelmoraProject::currentSchemaVersion;
    cue.project.cueName = cue.name;
    cue.duration = 60;
    return cue;
}

// A one-act show as compact text with `marker` in place of the act's cue list, for the shapes to fill.
std::string showAround(const std::string& marker)
{
    ShowProject show("Hostile");
    std::string text = show.toJSON().dump();
    const std::string cues = "\"cues\":[]";
    const std::size_t at = text.find(cues);
    if (at == std::string::npos)
        std::abort();
    return text.replace(at, cues.size(), "\"cues\":[" + marker + "]");
}

// Repeats `unit` (joined by `separator`) inside the show's cue list until the file is about `bytes`.
std::string filled(std::size_t bytes, const std::string& unit, const std::string& separator)
{
    const std::string around = showAround("@");
    const std::size_t at = around.find('@');
    std::string text = around.substr(0, at);
    text.reserve(bytes + unit.size() + around.size());
    // Two units at least: one cue repeated is refused for its repeated identifier, where one alone opens.
    text += unit;
    while (text.size() + separator.size() + unit.size() + around.size() < bytes) {
        text += separator;
        text += unit;
    }
    text += separator;
    text += unit;
    text += around.substr(at + 1);
    return text;
}

// The values `text` holds, as the show's limits count them.
std::size_t valuesIn(const std::string& text)
{
    std::size_t low = 0, high = text.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (StoredFormat::withinLimits(text, {.values = middle}))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Whitespace after the show, up to `bytes`.
std::string padded(std::string text, std::size_t bytes)
{
    if (text.size() < bytes)
        text.append(bytes - text.size(), ' ');
    return text;
}

struct Shape {
    std::string name;
    std::function<std::string(std::size_t)> make;
};

std::vector<Shape> hostileShapes()
{
    return {
        {"many cues", [](std::size_t bytes) { return filled(bytes, smallCue(1).toJSON().dump(), ","); }},
        {"deep nesting", [](std::size_t bytes) {
             // 250 levels a block, inside the act's cue list: within the parser's depth limit.
             return filled(bytes, std::string(250, '[') + std::string(250, ']'), ",");
         }},
        {"many numbers", [](std::size_t bytes) { return filled(bytes, "0", ","); }},
        {"giant string", [](std::size_t bytes) {
             ShowProject show("Hostile");
             ShowCue cue = smallCue(1);
             cue.name = std::string(bytes, 'a');
             show.acts.front().cues.push_back(std::move(cue));
             return show.toJSON().dump();
         }},
        {"long number", [](std::size_t bytes) {
             const std::size_t around = showAround("").size();
             return showAround("1" + std::string(bytes > around ? bytes - around : 1, '0'));
         }},
        // Just within the limits, so the whole tree is built and decoded before the check of the show
        // (one identifier shared by every cue) refuses it.
        {"cues up to the value limit", [](std::size_t bytes) {
             const std::string cue = smallCue(1).toJSON().dump();
             const std::size_t count = (ShowPackage::textLimits.values - 1000) / valuesIn(cue);
             std::string cues = cue;
             for (std::size_t i = 1; i < count; ++i)
                 cues += "," + cue;
             return padded(showAround(cues), bytes);
         }},
        {"names up to the text limit", [](std::size_t bytes) {
             ShowCue cue = smallCue(1);
             cue.name = std::string(ShowPackage::textLimits.tokenBytes, 'a');
             const std::string one = cue.toJSON().dump();
             return filled(bytes - one.size(), one, ",");
         }},
    };
}

// A real show at the large end: 12 acts of 25 cues (2 in a token run), each cue with 400 hits, written as the app
// writes it.
std::string largeRealShow()
{
    ShowProject show("Large Show");
    show.acts.clear();
    const PaletteColor red(Uuid::random(), "Red", "#FF3B30");
    for (int a = 0; a < velmora::bench::smokeOr(12, 2); ++a) {
        ShowAct act;
        act.id = Uuid::random();
        act.name = "Act " + std::to_string(a + 1);
        act.origin = "0" + std::to_string(a % 9 + 1) + ":00:00:00";
        for (int c = 0; c < 25; ++c) {
            ShowCue cue = smallCue(c + 1);
            cue.project.smpteTimecode = act.origin.substr(0, 3) + (c < 10 ? "0" : "") + std::to_string(c) + ":00:00";
            for (int i = 0; i < 400; ++i) {
                StreamerConfig streamer = drawnStreamerAt(i * 0.125, 2, red);
                streamer.label = "Hit " + std::to_string(i);
                cue.project.activeStreamers.push_back(std::move(streamer));
            }
            act.cues.push_back(std::move(cue));
        }
        show.acts.push_back(std::move(act));
    }
    show.selectedActID = show.acts.front().id;
    return StoredFormat::dumpSorted(show.toJSON(), 2);
}

Path packageOf(const Path& folder, const std::string& name) { return folder / (name + ".velmoraproj"); }

void writePackage(const Path& folder, const std::string& name, const std::string& text)
{
    const Path package = packageOf(folder, name);
    std::filesystem::create_directories(package);
    std::ofstream(package / "show.json", std::ios::binary) << text;
}

const std::string realShowName = "large real show";

// Run as a process of its own, so that the measuring process stays small: a spawned child starts
// with its parent's peak resident size.
int writeAll(const Path& folder, std::size_t bytes)
{
    for (const Shape& shape : hostileShapes())
        writePackage(folder, shape.name, shape.make(bytes));
    writePackage(folder, realShowName, largeRealShow());
    return 0;
}

struct Figures {
    std::vector<double> seconds, processor, peaks;
};

void printRow(const std::string& name, double fileBytes, Figures figures)
{
    std::sort(figures.seconds.begin(), figures.seconds.end());
    std::sort(figures.processor.begin(), figures.processor.end());
    std::sort(figures.peaks.begin(), figures.peaks.end());
    const auto median = [](const std::vector<double>& v) {
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    constexpr double mega = 1e6;
    std::printf("%-28s %6.1f MB | %5.2f / %5.2f / %5.2f s | processor %5.2f s | %6.1f / %6.1f / %6.1f MB | %4.2f x file\n",
                name.c_str(), fileBytes / mega, figures.seconds.front(), median(figures.seconds),
                figures.seconds.back(), median(figures.processor), figures.peaks.front() / mega,
                median(figures.peaks) / mega, figures.peaks.back() / mega, median(figures.peaks) / fileBytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--refuse") == 0)
        return refuse(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return open(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--read-bytes") == 0)
        return readBytes(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
        return writeAll(argv[2], std::strtoull(argv[3], nullptr, 10));
    const std::size_t bytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 229) * 1'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    TempDir folder;
    if (!timeProcess({runningProgram(), "--write", folder.path().string(), std::to_string(bytes)}))
        return 1;
    struct Run {
        std::string name, mode;
        Path package;
        double fileBytes;
        Figures figures;
    };
    std::vector<Run> runs;
    const auto add = [&](const std::string& name, const std::string& mode, const std::string& shape) {
        const Path package = packageOf(folder.path(), shape);
        runs.push_back({name, mode, package, double(std::filesystem::file_size(package / "show.json")), {}});
    };
    for (const Shape& shape : hostileShapes()) {
        add(shape.name, "--refuse", shape.name);
        add("  reading its bytes only", "--read-bytes", shape.name);
    }
    add(realShowName + " (opens)", "--open", realShowName);

    int failures = 0;
    // Each round runs every process once, in turn forwards and backwards, so all meet the same machine.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            Run& run = runs[round % 2 == 0 ? k : runs.size() - 1 - k];
            const auto time = timeProcess({runningProgram(), run.mode, run.package.string()});
            if (!time) {
                std::printf("%s: the process failed or did not do what %s asks\n", run.name.c_str(), run.mode.c_str());
                ++failures;
                continue;
            }
            run.figures.seconds.push_back(time->seconds);
            run.figures.processor.push_back(time->processor);
            run.figures.peaks.push_back(time->peakBytes);
        }

    std::printf("show.json opened by whole processes, %d alternating rounds: min / median / max of the time, the median "
                "processor time, min / median / max of the peak memory\n",
                rounds);
    for (const Run& run : runs)
        if (!run.figures.seconds.empty())
            printRow(run.name, run.fileBytes, run.figures);
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    return failures == 0 ? 0 : 1;
}
