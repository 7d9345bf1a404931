// Opening a MIDI file at the size cap (64 MiB) that holds nothing but markers, about five million of them,
// against a file of the same size holding only notes: each is analysed by a whole process, in alternating
// rounds, and the time to the finished analysis and the process's peak resident size are printed
// (min / median / max) with the peak over the file's size.
// Goals: the markers file within 2 s and under 4 times the file's size in memory.
// Run: build/bench/MIDIParser/midi_markers_bench [rounds]; the files go to a temporary folder (TMPDIR) and are
// removed at the end.
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"
#include "Support/ProcessRounds.h"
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

constexpr int markersPerTrack = 100'000;

// The track chunks of a file MidiBuilder wrote, each with its header, in file order.
std::vector<std::string> trackChunks(const std::string& file)
{
    const auto number = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(file[at])) << 24
               | std::uint32_t(static_cast<unsigned char>(file[at + 1])) << 16
               | std::uint32_t(static_cast<unsigned char>(file[at + 2])) << 8
               | std::uint32_t(static_cast<unsigned char>(file[at + 3]));
    };
    std::vector<std::string> chunks;
    for (std::size_t at = 8 + number(4); at + 8 <= file.size(); at += 8 + number(at + 4))
        chunks.push_back(file.substr(at, 8 + number(at + 4)));
    return chunks;
}

// A format 1 file of the conductor track and copies of the one track `content` fills, as many as stay within
// the parser's size cap. Copying one track written by MidiBuilder keeps the writer small.
void writeFilled(const Path& path, const std::function<void(MidiBuilder&)>& content)
{
    MidiBuilder midi(1, 480);
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1);
    content(midi);
    const std::string bytes = midi.bytes();
    const std::vector<std::string> chunks = trackChunks(bytes);
    const std::size_t header = 8 + 6;
    const std::size_t copies = (MIDIParser::maxFileBytes - header - chunks[0].size()) / chunks[1].size();
    std::string file = bytes.substr(0, header);
    file[10] = char((copies + 1) >> 8);
    file[11] = char((copies + 1) & 0xFF);
    file += chunks[0];
    for (std::size_t i = 0; i < copies; ++i)
        file += chunks[1];
    std::ofstream(path, std::ios::binary) << file;
}

// Run as a process of its own, so that the measuring process stays small.
int writeAll(const Path& folder)
{
    // A marker a tick apart, each with a text of nine letters: 13 bytes an event.
    writeFilled(folder / "markers.mid", [](MidiBuilder& midi) {
        for (int i = 0; i < markersPerTrack; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "Hit %05d", i);
            midi.marker(text, i / 480.0);
        }
    });
    // Notes a tick long under running status, the off as a note-on of velocity 0: 6 bytes a note.
    writeFilled(folder / "notes.mid", [](MidiBuilder& midi) {
        midi.runningStatus();
        for (int i = 0; i < 100'000; ++i)
            midi.noteOn(40 + i % 40, 2 * i / 480.0).noteOff(40 + i % 40, (2 * i + 1) / 480.0, 0, true);
    });
    return 0;
}

int open(const Path& file)
{
    try {
        const MIDIParser parser(file);
        return parser.trueDurationInSeconds() > 0 ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

struct Figures {
    std::vector<double> seconds, peaks;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printRow(const std::string& name, double fileBytes, Figures figures)
{
    std::sort(figures.seconds.begin(), figures.seconds.end());
    std::sort(figures.peaks.begin(), figures.peaks.end());
    constexpr double mega = 1e6;
    std::printf("%-8s %5.1f MB | %5.2f / %5.2f / %5.2f s | %6.1f / %6.1f / %6.1f MB | %4.2f x file\n", name.c_str(),
                fileBytes / mega, figures.seconds.front(), median(figures.seconds), figures.seconds.back(),
                figures.peaks.front() / mega, median(figures.peaks) / mega, figures.peaks.back() / mega,
                median(figures.peaks) / fileBytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return open(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return writeAll(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    TempDir folder;
    if (!timeProcess({runningProgram(), "--write", folder.path().string()}))
        return 1;
    const Path markers = folder.file("markers.mid"), notes = folder.file("notes.mid");
    // The parent analyses nothing itself (a spawned child starts with its parent's peak resident size): the
    // markers are counted from the header's track count.
    unsigned char trackCount[2] = {};
    std::ifstream(markers, std::ios::binary).seekg(10).read(reinterpret_cast<char*>(trackCount), 2);
    std::printf("markers file: %d markers\n", ((trackCount[0] << 8 | trackCount[1]) - 1) * markersPerTrack);

    Figures ours, peer;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::optional<ProcessTime> us, them;
        if (round % 2 == 0) {
            them = timeProcess({runningProgram(), "--open", notes.string()});
            us = timeProcess({runningProgram(), "--open", markers.string()});
        } else {
            us = timeProcess({runningProgram(), "--open", markers.string()});
            them = timeProcess({runningProgram(), "--open", notes.string()});
        }
        if (!us || !them) {
            std::printf("a process failed to open its file\n");
            return 1;
        }
        ours.seconds.push_back(us->seconds);
        ours.peaks.push_back(us->peakBytes);
        peer.seconds.push_back(them->seconds);
        peer.peaks.push_back(them->peakBytes);
        ratios.push_back(us->seconds / them->seconds);
    }
    std::printf("MIDI files opened by whole processes, %d alternating rounds: min / median / max of the time and of "
                "the peak memory\n",
                rounds);
    printRow("markers", double(std::filesystem::file_size(markers)), ours);
    printRow("notes", double(std::filesystem::file_size(notes)), peer);
    std::sort(ratios.begin(), ratios.end());
    std::printf("markers time over notes time: min %.2f / median %.2f / max %.2f\n", ratios.front(), median(ratios),
                ratios.back());
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    return 0;
}
