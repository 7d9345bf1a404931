// Importing a cue-event file of 10,000 rows (the reader's limit) into a three-hour cue open in the main window:
// the file is read, the "Import Cue Events" sheet opens on it and "Add Events" adds every row. Each run is a
// whole process; its peer is a process that opens the same window and cue and only reads the same file.
// They run in alternating rounds, and each round prints both times, their difference and the import alone as
// the importing process measured it (from the read to the sheet closed), with min / median / max at the end.
// Goal: the import alone under 0.5 s.
// Run: build/bench/VisualEvents/event_import_bench [rounds]; the files go to a temporary folder (TMPDIR).
#include "Shell/ApplicationStartup.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
#include "Support/QuietOffscreen.h"
#include "Support/TempDir.h"
#include "VisualEvents/DelimitedEvents.h"
#include "VisualEvents/EventImportView.h"
#include "Controls/WorkbenchButtons.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace velmora::test;
using Path = std::filesystem::path;

namespace {

constexpr int rowCount = 10'000;

// A three-hour cue at 120 BPM in 4/4, and rows a second apart from its start, streamers, punches and flutters in
// turn, each with a label and an ID.
int writeFiles(const Path& folder)
{
    MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 3 * 3600 * 2).write(folder / "cue.mid");
    std::ofstream rows(folder / "events.csv", std::ios::binary);
    rows << "Timecode,Type,Label,ID\n";
    static const char* const kinds[] = {"Streamer", "Punch", "Flutter"};
    for (int i = 0; i < rowCount; ++i) {
        const int second = i + 1;
        char line[96];
        std::snprintf(line, sizeof line, "%02d:%02d:%02d:00,%s,Hit %d,E%d\n", 1 + second / 3600, second / 60 % 60,
                      second % 60, kinds[i % 3], i + 1, i + 1);
        rows << line;
    }
    return rows.good() ? 0 : 1;
}

EventImportView* openSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = widget->findChild<EventImportView*>(); sheet && sheet->isVisible())
            return sheet;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<EventImportView*>(widget); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

// The main window with the cue open; then the file read, imported through the sheet (`import`) or only read.
int run(const Path& folder, bool import, const char* timingFile)
{
    VelmoraApp app(false);
    AppState& state = app.state();
    app.mainWindow()->resize(1600, 1000);
    app.launch();
    if (!state.loadMIDI(folder / "cue.mid", false))
        return 2;
    state.smpteTimecode = "01:00:00:00";
    runMainLoopTurns(20);

    const auto start = std::chrono::steady_clock::now();
    DelimitedEvents::Table table = DelimitedEvents::readFile(folder / "events.csv");
    if (!import)
        return table.rows.size() == rowCount ? 0 : 3;
    // What choosing the file does once the panel has given it.
    state.setEventImport(EventImportRequest{Uuid::random(), state.documentGeneration, state.currentImportCueID(),
                                            std::move(table)});
    EventImportView* sheet = nullptr;
    if (!runMainLoopUntil([&] { return (sheet = openSheet()) != nullptr; }))
        return 4;
    sheet->addButton()->click();
    if (!runMainLoopUntil([&] { return openSheet() == nullptr; }))
        return 5;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const std::size_t added = state.activeStreamers().size() + state.activePunches().size()
                              + state.activeFlutters().size();
    if (added != rowCount)
        return 6;
    std::ofstream(timingFile) << spent.count();
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printFigures(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-40s min %6.3f / median %6.3f / max %6.3f s\n", what, values.front(), median(values),
                values.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return writeFiles(argv[2]);
    if (argc >= 3 && (std::strcmp(argv[1], "--import") == 0 || std::strcmp(argv[1], "--read") == 0)) {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication application(argc, argv);
        ApplicationStartup::configure(application);
        QuietOffscreen quiet;
        const bool import = std::strcmp(argv[1], "--import") == 0;
        return run(argv[2], import, import && argc == 4 ? argv[3] : "/dev/null");
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    TempDir folder;
    if (!timeProcess({runningProgram(), "--write", folder.path().string()}))
        return 1;
    const std::string timing = folder.file("import-seconds").string();
    std::vector<double> imports, reads, differences, alone;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> importing{runningProgram(), "--import", folder.path().string(), timing};
        const std::vector<std::string> reading{runningProgram(), "--read", folder.path().string()};
        std::optional<ProcessTime> us, them;
        if (round % 2 == 0) {
            them = timeProcess(reading);
            us = timeProcess(importing);
        } else {
            us = timeProcess(importing);
            them = timeProcess(reading);
        }
        if (!us || !them) {
            std::printf("the %s process failed\n", us ? "reading" : "importing");
            return 1;
        }
        double inside = 0;
        std::ifstream(timing) >> inside;
        imports.push_back(us->seconds);
        reads.push_back(them->seconds);
        differences.push_back(us->seconds - them->seconds);
        alone.push_back(inside);
        std::printf("  round %d (%s first): import %.2f s, read %.2f s, difference %.2f s, the import alone %.3f s\n",
                    round + 1, round % 2 == 0 ? "read" : "import", us->seconds, them->seconds,
                    us->seconds - them->seconds, inside);
    }
    std::printf("%d rows into a three-hour cue in the main window, whole processes, %d alternating rounds:\n", rowCount,
                rounds);
    printFigures("importing process", imports);
    printFigures("reading process (the peer)", reads);
    printFigures("difference", differences);
    printFigures("the import alone, read to sheet closed", alone);
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    return 0;
}
