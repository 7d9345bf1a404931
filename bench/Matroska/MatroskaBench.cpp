// Opening a long Matroska film, as whole processes: ours (open, read the film's facts, decode the first picture,
// which needs the whole index) against `ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv`
// on the same file, in rounds that alternate which runs first; then the index alone (time, peak memory and a
// digest that changes whenever the index does), reopening while the film's header is cached, and opening with
// the index kept on disk by an earlier run (with --cold: the film and the kept index both out of memory, as after
// a reboot).
// Reopening runs as whole processes in alternating rounds: each opens the film once and then reopens it 15 times,
// showing the first picture again, or the exact frame at random times and every third time the last frame,
// either as the app does (a reader's FFmpeg input is given back and handed to the next reader of the film) or
// with a new input for every reopen (FFmpeg parses the synthesized movie's sample tables and probes the streams
// again each time).
//
// The first picture of a film never opened before is measured apart, as whole processes: the reference-film
// owner loading the film until its main player holds a picture (with no kept index: the bench's processes keep
// none, as only the app keeps indexes) against `ffmpeg -i FILM -frames:v 1 -f null -`, in alternating rounds.
// The ffprobe rounds also load the film as the app does until it is installed (its first picture shown
// meanwhile), against the same ffprobe run and, where fio is installed (by hand: CI has none), against
// `fio --rw=read --bs=1M` reading the whole film in order through the page cache, the disk's own best.
//
// Cancelling an opening is measured apart, as whole processes: the reference-film owner loads the film and is
// destroyed (as when the app quits) after a delay (20, 100, 250 and 500 ms, or every 25 ms from 0 to 1 s), and the
// process ends as the app's does, against the same process with no film loaded, in alternating rounds for each
// delay, with the time each process took to end after the destruction (its exit). The owner's destruction, which
// cancels the opening and its players and lets them end apart, is timed in process too, and in a third process a
// round the threads left running at the destruction when the opening was still under way and the time until all
// of them had ended.
//
// With --film-1080p the films are 1080p H.264 made once (60 s, a key frame every 2 s, a sound track): the
// QuickTime one is reopened as above and beside ffmpeg's exact seek of the same pictures, through its libraries in
// process (a new input, the seek, every picture from the key frame on a frame-threaded decoder) in alternating
// processes, at each place of one group of pictures, and as whole processes against `ffmpeg -ss T -i FILM
// -frames:v 1 -f null -`; its Matroska twin is loaded and cancelled.
//
// With --cold, ours and ffprobe run in blocks: each round runs one side twice and then the other twice (which
// side first alternates by round), the first run of each block thrown away, so every timed run follows a run of
// its own side and never the other side's reads of the film (a cold run straight after another program's reads of
// the same file is slowed or sped by what the disk and the host kept of them). The index alone reports the reads
// it made and the bytes the kernel read for it; beside it the disk's floors: as many random page-aligned 4 KiB
// direct reads over the film as the index made, at as many at once as the index's readers, and the whole film
// read in order in 2 MiB direct reads.
//
// Run: matroska_bench [--cold] [--rounds N] [--first-picture] [--reopen-only] [--cancel-only] [--cancel-every]
//                     [--film-1080p] [--film-2h-1080p] [--opening-only] [film.mkv]
//   --cold           drops the film's pages from the page cache before every run, as after a reboot
//   --rounds         pairs of runs (default 7)
//   --first-picture  only the first-picture rounds
//   --reopen-only    only the reopening rounds
//   --cancel-only    only the cancelling rounds (at 20, 100, 250 and 500 ms into the opening)
//   --cancel-every   the cancelling rounds every 25 ms from 0 to 1 s
//   --film-1080p     the reopening and cancelling rounds on the 1080p films (with --reopen-only or
//                    --cancel-only, only those)
//   --film-2h-1080p  the film is a two-hour 1080p H.264 film with AC-3 sound, about 6 GB, made once in
//                    VELMORA_BENCH_FILMS (else the build's bench cache)
//   --opening-only   only the rounds of ffprobe, fio and ours opening the film (with the stages of ours and the
//                    megabytes the kernel read for each run) and the index alone
// Without a film a synthetic two-hour 64x48 film is made once in the build's bench cache. A film given is only
// read. With VELMORA_BENCH_LAST_THREADS set, a cancelling child (`matroska_bench --cancel[-ended] FILM REPORT MS`)
// lists on its standard error the threads still running as it waits or ends, with their states, and its memory.
#include "Matroska/FilmMediaAsset.h"
#include "Matroska/MatroskaHeader.h"
#include "Matroska/MatroskaParser.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmInfo.h"
#include "Platform/ProcessEnd.h"
#include "Platform/SerialQueue.h"
#include "Playback/ReferenceVideo.h"
#include "Spread.h"
#include "Support/BenchSmoke.h"
#include "Support/FilmFixture.h"
#include "Support/MatroskaMedia.h"
#include "Support/ToolRun.h"
#include "Support/ProcessRounds.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using velmora::test::loadAverage;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// FNV-1a over every field of every sample and the duration, bit for bit: equal digests, equal indexes.
std::uint64_t digest(const MatroskaIndex& index)
{
    std::uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i, value >>= 8)
            hash = (hash ^ (value & 0xFF)) * 1099511628211ULL;
    };
    for (const MatroskaTrack& track : index.tracks) {
        mix(track.number);
        mix(track.channelMask);
        mix(std::bit_cast<std::uint64_t>(track.defaultDuration));
        for (const MatroskaSample& sample : track.samples) {
            mix(sample.offset);
            mix(sample.size);
            mix(std::bit_cast<std::uint64_t>(sample.time));
            mix(std::bit_cast<std::uint64_t>(sample.duration));
            mix(sample.sync);
        }
    }
    mix(std::bit_cast<std::uint64_t>(index.duration));
    return hash;
}

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

// A field of /proc/self/io ("read_bytes", "syscr"): the whole process's, its threads' included.
long long ioCount(const std::string& field)
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == field + ":")
            return value;
    return 0;
}

// The seconds `threads` threads take to make `reads` direct reads of `size` bytes over the film, at random
// page-aligned offsets or in order from its start; nothing when the film cannot be read so.
std::optional<double> directReads(const std::filesystem::path& film, long long reads, int threads, std::size_t size,
                                  bool random)
{
    const int fd = ::open(film.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0)
        return std::nullopt;
    const auto blocks = static_cast<long long>(std::filesystem::file_size(film) / size);
    if (blocks < 1) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<long long> order(static_cast<std::size_t>(reads));
    std::mt19937_64 generator(1);
    for (long long i = 0; i < reads; ++i)
        order[static_cast<std::size_t>(i)] =
            random ? static_cast<long long>(generator() % static_cast<std::uint64_t>(blocks)) : i % blocks;
    std::atomic<long long> next{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            void* buffer = nullptr;
            if (::posix_memalign(&buffer, 4096, size) != 0) {
                failed = true;
                return;
            }
            for (long long i; (i = next++) < reads;)
                if (::pread(fd, buffer, size, static_cast<off_t>(order[static_cast<std::size_t>(i)]) * static_cast<off_t>(size))
                    != static_cast<ssize_t>(size))
                    failed = true;
            std::free(buffer);
        });
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = since(start);
    ::close(fd);
    if (failed)
        return std::nullopt;
    return seconds;
}

// Drops the film's pages from the page cache (what `dd if=FILM iflag=nocache count=0` does).
void dropPages(const std::filesystem::path& film)
{
    const int fd = ::open(film.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The stages of one open, in seconds from the start: the asset made (for a Matroska film: indexed, its movie
// header built), the film's facts read (FFmpeg opening the movie and its sample tables), the first picture
// decoded; and the megabytes the kernel read for the process until then.
struct OpenStages {
    double asset = 0;
    double facts = 0;
    double picture = 0;
    double kernelMB = 0;
};

// What the reference-film owner does before it shows a film: open the asset, read the film's facts, decode the
// first picture. The seconds it took.
double openToFirstPicture(const std::filesystem::path& film, OpenStages* stages = nullptr)
{
    const long long bytesBefore = ioCount("read_bytes");
    const auto start = Clock::now();
    const auto asset = FilmMediaAsset::open(film);
    const double opened = since(start);
    const FilmInfo info = FilmInfo::load(*asset);
    const double facts = since(start);
    FilmDecoder decoder(*asset, 0);
    const FilmDecoder::Output picture = decoder.decodePictureAt(0);
    const double seconds = since(start); // closing the film afterwards is not part of opening it
    if (picture.kind != FilmDecoder::Kind::video || !(info.duration > 0))
        throw std::runtime_error("the film did not open");
    if (stages)
        *stages = {opened, facts, seconds, static_cast<double>(ioCount("read_bytes") - bytesBefore) / 1e6};
    return seconds;
}

// Reopening at `seconds`, as a reader of an already opened film does (its header cached): open the asset, read
// the film's facts, decode the picture shown there. The seconds it took; throws when the picture decoded is
// not the one shown at `seconds` (a frame long at `frameRate`, or at the film's own rate when 0).
double reopenAt(const std::filesystem::path& film, double seconds, double frameRate)
{
    const auto start = Clock::now();
    const auto asset = FilmMediaAsset::open(film);
    const FilmInfo info = FilmInfo::load(*asset);
    FilmDecoder decoder(*asset, 0);
    const FilmDecoder::Output picture = decoder.decodePictureAt(seconds);
    const double took = since(start);
    if (!(frameRate > 0))
        frameRate = info.frameRate;
    if (picture.kind != FilmDecoder::Kind::video || !(info.duration > 0) || picture.time > seconds + 1e-6
        || picture.time <= seconds - 1 / frameRate + 1e-6)
        throw std::runtime_error("the picture at " + std::to_string(seconds) + " s was not the one shown there");
    return took;
}

// ffmpeg's exact seek of the picture shown at `seconds`, through its libraries in process, as `ffmpeg -ss SECONDS
// -i FILM -frames:v 1` does it: a new input of the film, a seek to the key frame at or before the time, and every
// picture from there decoded on a frame-threaded decoder (a thread per core) until the first one shown at or after
// the time comes out. The seconds it took; throws when that picture is not the one shown at `seconds` (a frame
// long at `frameRate`, or at the film's own rate when 0).
double exactSeekFloor(const std::filesystem::path& film, double seconds, double frameRate)
{
    const auto start = Clock::now();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, film.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("ffmpeg could not open the film");
    ffmpeg::FormatInput input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        throw std::runtime_error("ffmpeg could not read the film's streams");
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0)
        throw std::runtime_error("the film has no picture");
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        raw->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = raw->streams[index];
    ffmpeg::CodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = 0; // ffmpeg's "-threads auto"
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw std::runtime_error("ffmpeg could not open the decoder");
    const std::int64_t origin = raw->start_time == AV_NOPTS_VALUE ? 0 : raw->start_time;
    const std::int64_t target = origin + std::llround(seconds * AV_TIME_BASE);
    if (avformat_seek_file(raw, -1, INT64_MIN, target, target, 0) < 0)
        throw std::runtime_error("ffmpeg could not seek");
    const double first = stream->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
    const double originSeconds = raw->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(raw->start_time) / AV_TIME_BASE;
    ffmpeg::Packet packet = ffmpeg::makePacket();
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    std::optional<double> found;
    bool draining = false;
    while (!found) {
        if (!draining) {
            if (av_read_frame(raw, packet.get()) < 0) {
                avcodec_send_packet(decoder.get(), nullptr);
                draining = true;
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        int received = 0;
        while (!found && (received = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
            const double time = static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base)
                                - (std::strstr(raw->iformat->name, "mov") ? 0 : originSeconds);
            if (time >= seconds - 1e-6 || time >= std::max(seconds, first) - 1e-6)
                found = time;
            av_frame_unref(frame.get());
        }
        if (draining && received == AVERROR_EOF)
            break;
    }
    const double took = since(start);
    if (!(frameRate > 0))
        frameRate = av_q2d(stream->avg_frame_rate);
    if (!found || *found > seconds + 1e-6 || *found <= seconds - 1 / frameRate + 1e-6)
        throw std::runtime_error("ffmpeg's picture at " + std::to_string(seconds) + " s was not the one shown there");
    return took;
}

// What the main window waits for: the reference-film owner loads the film until its main player has a picture
// to show, and with `untilInstalled` until the film itself is installed (indexed, seekable and playable). The
// seconds to each; without `untilInstalled` the index is not waited for.
struct Loaded {
    double firstPicture = 0;
    double installed = 0;
    double kernelMB = 0; // read by the kernel for the process until the film was installed
};
Loaded loadFilm(const std::filesystem::path& film, bool untilInstalled)
{
    int argc = 1;
    char name[] = "matroska_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ReferenceVideo video(ReferenceVideo::Environment{{}, [] { return std::shared_ptr<AudioOutput>(); }});
    Loaded loaded;
    const long long bytesBefore = ioCount("read_bytes");
    const auto start = Clock::now();
    video.load(film, 1.0f, 0, {});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (video.error())
            app.exit(1);
        FilmPlayer* player = video.player();
        if (!(loaded.firstPicture > 0) && player && !player->currentFrame().image.isNull())
            loaded.firstPicture = since(start);
        if (untilInstalled && !(loaded.installed > 0) && !video.isLoading() && video.url()) {
            loaded.installed = since(start);
            loaded.kernelMB = static_cast<double>(ioCount("read_bytes") - bytesBefore) / 1e6;
        }
        if (loaded.firstPicture > 0 && (!untilInstalled || loaded.installed > 0))
            app.exit(0);
    });
    poll.start(1);
    if (app.exec() != 0 || !(loaded.firstPicture > 0))
        throw std::runtime_error("the film did not open");
    return loaded;
}

// The reference-film owner, with the film loading (or none), destroyed after `delay` seconds of its main loop:
// the seconds the destruction took, and whether the film was still loading then.
struct Cancelled {
    double seconds = 0;
    bool loading = false;
    int threadsLeft = 0; // threads running after the destruction that did not run before the load
    double ended = 0;    // seconds from the destruction until those threads had all ended (at most 2 s)
};

// The process's threads, but for the queues that serve every film for the rest of the process once used (the
// closing queue, the closer of idle inputs): their threads stay by design.
int threadCount()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Thread names hold the last 15 characters of the queue's label.
        count += name != "Velmora.closing" && name != "dle-film-inputs";
    }
    return count;
}
// With `waitForEnd`, waits (at most 2 s) until every thread the load started has ended; else returns at once,
// as the app's quit ends the process then.
Cancelled cancelAfter(const std::filesystem::path& film, double delay, bool waitForEnd)
{
    int argc = 1;
    char name[] = "matroska_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto video = std::make_unique<ReferenceVideo>(
        ReferenceVideo::Environment{{}, [] { return std::shared_ptr<AudioOutput>(); }});
    const int threadsBefore = threadCount();
    if (!film.empty())
        video->load(film, 1.0f, 0, {});
    QTimer::singleShot(static_cast<int>(delay * 1000), &app, [&] { app.exit(0); });
    app.exec();
    Cancelled cancelled;
    cancelled.loading = video->isLoading();
    const auto start = Clock::now();
    video.reset();
    cancelled.seconds = since(start);
    cancelled.threadsLeft = std::max(0, threadCount() - threadsBefore);
    if (!waitForEnd)
        return cancelled;
    // Every stage of the opening and every player ends on its own: the time until the last of them has.
    while (threadCount() > threadsBefore && since(start) < 2) {
        if (std::getenv("VELMORA_BENCH_LAST_THREADS") && since(start) > 0.04)
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                std::getline(comm, name);
                std::fprintf(stderr, "%.1f ms: %s\n", since(start) * 1000, name.c_str());
            }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    cancelled.ended = since(start);
    return cancelled;
}

// The child processes: each does one thing and writes its figures to `report`, one "name value" a line; with a
// `store` folder, indexes are kept there between runs as the app keeps them.
int child(const std::string& mode, const std::filesystem::path& film, const std::filesystem::path& report,
          const std::filesystem::path& store)
{
    velmora::test::quietFFmpeg();
    std::ofstream out(report);
    if (mode == "--cancel" || mode == "--cancel-ended" || mode == "--no-film") {
        // `store` carries the delay in milliseconds here.
        const Cancelled cancelled = cancelAfter(mode == "--no-film" ? std::filesystem::path() : film,
                                                std::strtod(store.c_str(), nullptr) / 1000, mode == "--cancel-ended");
        out << "destroyed " << cancelled.seconds << "\n";
        out << "threads_left " << cancelled.threadsLeft << "\n";
        if (mode == "--cancel-ended")
            out << "ended " << cancelled.ended << "\n";
        out << "loading " << (cancelled.loading ? 1 : 0) << "\n";
        // The process ends as the app's does, from here: the parent takes the rest of its time as its exit.
        if (std::getenv("VELMORA_BENCH_LAST_THREADS"))
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                std::fprintf(stderr, "at exit: %s\n", line.substr(0, 60).c_str());
            }
        if (std::getenv("VELMORA_BENCH_LAST_THREADS")) {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmRSS") || line.starts_with("RssAnon"))
                    std::fprintf(stderr, "%s\n", line.c_str());
        }
        out.precision(17);
        out << "ending_at " << std::chrono::duration<double>(Clock::now().time_since_epoch()).count() << "\n";
        return out ? 0 : 1;
    }
    if (!store.empty())
        MatroskaHeaderCache::shared().setStoreFolder(store);
    if (mode == "--load" || mode == "--load-installed") {
        const Loaded loaded = loadFilm(film, mode == "--load-installed");
        out << "first_picture " << loaded.firstPicture << "\n";
        if (loaded.installed > 0) {
            out << "installed " << loaded.installed << "\n";
            out << "kernel_read_MB " << loaded.kernelMB << "\n";
        }
    } else if (mode == "--open") {
        OpenStages stages;
        out << "first_picture " << openToFirstPicture(film, &stages) << "\n";
        out << "stage_asset " << stages.asset << "\nstage_facts " << stages.facts << "\nkernel_read_MB "
            << stages.kernelMB << "\n";
    } else if (mode == "--reopen" || mode == "--reopen-new-inputs") {
        openToFirstPicture(film); // keeps the header
        for (int i = 0; i < 15; ++i) {
            if (mode == "--reopen-new-inputs")
                FilmMediaAsset::closeIdleInputs();
            out << "reopen " << openToFirstPicture(film) << "\n";
        }
    } else if (mode == "--positions") {
        // Every place in the two seconds from 20 s in (or the film's middle), ours and ffmpeg's exact seek
        // alternating, twice each: the place, ours and theirs in seconds.
        const auto asset = FilmMediaAsset::open(film);
        const FilmInfo info = FilmInfo::load(*asset);
        openToFirstPicture(film); // keeps the header
        const auto places = velmora::bench::smokeRun() ? 2 : static_cast<std::int64_t>(std::llround(2 * info.frameRate));
        const auto first = static_cast<std::int64_t>(std::llround(std::min(20.0, info.duration / 2) * info.frameRate));
        for (std::int64_t frame = first; frame < first + places; ++frame) {
            const double seconds = static_cast<double>(frame) / info.frameRate;
            double ours = 0, theirs = 0;
            for (int k = 0; k < 2; ++k) {
                ours += reopenAt(film, seconds, info.frameRate) / 2;
                theirs += exactSeekFloor(film, seconds, info.frameRate) / 2;
            }
            out << "place " << frame << "\nours " << ours << "\ntheirs " << theirs << "\n";
        }
    } else if (mode == "--reopen-once" || mode == "--floor-once") {
        // One picture in a new process; `store` carries the time in seconds here.
        const double seconds = std::strtod(store.c_str(), nullptr);
        out << "picture " << (mode == "--floor-once" ? exactSeekFloor(film, seconds, 0) : reopenAt(film, seconds, 0))
            << "\n";
        return out ? 0 : 1;
    } else if (mode == "--reopen-at" || mode == "--reopen-at-new-inputs" || mode == "--floor-at") {
        // The same times in every process: exact frames at random times across the film, every third reopen
        // the last frame.
        const auto asset = FilmMediaAsset::open(film);
        const FilmInfo info = FilmInfo::load(*asset);
        openToFirstPicture(film); // keeps the header
        const auto frames = static_cast<std::int64_t>(std::floor(info.duration * info.frameRate + 1e-6));
        std::mt19937_64 random(20261219);
        std::uniform_int_distribution<std::int64_t> frame(1, frames - 2);
        for (int i = 0; i < 15; ++i) {
            const bool last = i % 3 == 2;
            const double seconds = static_cast<double>(last ? frames - 1 : frame(random)) / info.frameRate;
            if (mode == "--reopen-at-new-inputs")
                FilmMediaAsset::closeIdleInputs();
            out << (last ? "reopen_end " : "reopen_at ")
                << (mode == "--floor-at" ? exactSeekFloor(film, seconds, info.frameRate)
                                         : reopenAt(film, seconds, info.frameRate))
                << "\n";
        }
    } else if (mode == "--index") {
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the current size
        const long baseline = statusKilobytes("VmRSS");
        const int fd = ::open(film.c_str(), O_RDONLY | O_CLOEXEC);
        const long long bytesBefore = ioCount("read_bytes");
        const long long readsBefore = ioCount("syscr");
        const auto start = Clock::now();
        MatroskaParser parser(fd, [] { return false; });
        const MatroskaIndex index = parser.parse();
        out << "index " << since(start) << "\n";
        out << "reads " << ioCount("syscr") - readsBefore << "\n";
        out << "kernel_read_MB " << static_cast<double>(ioCount("read_bytes") - bytesBefore) / 1e6 << "\n";
        std::size_t frames = 0;
        for (const MatroskaTrack& track : index.tracks)
            frames += track.samples.size();
        out << "frames " << frames << "\n";
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest(index)));
        out << "digest " << text << "\n";
        out << "peak_MB " << static_cast<double>(statusKilobytes("VmHWM") - baseline) / 1024 << "\n";
        // The synthesized movie's header from that index, timed apart, with a digest of its bytes.
        MatroskaIndex copy = index;
        const auto built = Clock::now();
        const MatroskaHeader header(std::move(copy));
        out << "header " << since(built) << "\n";
        std::uint64_t hash = 1469598103934665603ULL;
        for (const std::uint8_t byte : header.bytes)
            hash = (hash ^ byte) * 1099511628211ULL;
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        out << "header_digest " << text << "\n";
        ::close(fd);
    } else {
        return 2;
    }
    return out ? 0 : 1;
}

// The lines of a child's report whose name is `name`, as numbers.
std::vector<double> reported(const std::filesystem::path& report, const std::string& name)
{
    std::ifstream in(report);
    std::vector<double> values;
    std::string key;
    std::string value;
    while (in >> key >> value)
        if (key == name)
            values.push_back(std::strtod(value.c_str(), nullptr));
    return values;
}

std::string reportedText(const std::filesystem::path& report, const std::string& name)
{
    std::ifstream in(report);
    std::string key;
    std::string value;
    while (in >> key >> value)
        if (key == name)
            return value;
    return {};
}

using velmora::bench::Spread;
using velmora::bench::spread;

void print(const char* what, const Spread& s, const char* unit, double scale = 1)
{
    std::printf("%-44s min %8.3f  median %8.3f  max %8.3f %s\n", what, s.min * scale, s.median * scale,
                s.max * scale, unit);
}

} // namespace

// A two-hour 1080p H.264 film with AC-3 sound (about 6 GB: two seconds of textured pictures repeated), made once
// in VELMORA_BENCH_FILMS (else the build's bench cache) and kept for later runs.
std::filesystem::path twoHours1080p()
{
    const char* told = std::getenv("VELMORA_BENCH_FILMS");
    const std::filesystem::path folder = told && *told ? std::filesystem::path(told) : std::filesystem::path(VELMORA_BENCH_CACHE);
    const auto file = folder / "two-hours-1080p-h264-ac3.mkv";
    if (std::filesystem::exists(file))
        return file;
    velmora::test::FilmFixtureSpec spec = velmora::test::texturedFilm1080p("two-hours-1080p-source", 2);
    spec.crf = 30;
    std::printf("Preparing the two-hour 1080p film in %s (kept after the first run)...\n", folder.c_str());
    std::filesystem::create_directories(folder);
    const auto source = velmora::test::filmFixture(spec);
    const double projected = static_cast<double>(std::filesystem::file_size(source)) * 3600;
    std::printf("  its two seconds take %.1f MB: the film about %.1f GB\n", projected / 3600 / 1e6, projected / 1e9);
    if (projected > 10e9)
        throw std::runtime_error("the two-hour film would be larger than 10 GB");
    const auto partial = folder / "two-hours-1080p-h264-ac3.mkv.partial";
    velmora::test::muxRepeatedPackets(partial, source, 2 * 3600);
    std::filesystem::rename(partial, file);
    return file;
}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if ((arguments.size() == 3 || arguments.size() == 4)
        && (arguments[0] == "--open" || arguments[0] == "--reopen" || arguments[0] == "--reopen-new-inputs"
            || arguments[0] == "--reopen-at" || arguments[0] == "--reopen-at-new-inputs"
            || arguments[0] == "--index" || arguments[0] == "--load" || arguments[0] == "--load-installed"
            || arguments[0] == "--cancel" || arguments[0] == "--cancel-ended" || arguments[0] == "--no-film"
            || arguments[0] == "--floor-at"
            || arguments[0] == "--reopen-once" || arguments[0] == "--positions" || arguments[0] == "--floor-once"))
        ProcessEnd::finish(child(arguments[0], arguments[1], arguments[2], arguments.size() == 4 ? arguments[3] : ""));

    bool cold = false;
    bool firstPictureOnly = false;
    bool reopenOnly = false;
    bool cancelOnly = false;
    bool cancelEvery = false;
    bool film1080p = false;
    bool openingOnly = false;
    int rounds = 7;
    std::filesystem::path film;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--cold") {
            cold = true;
        } else if (arguments[i] == "--first-picture") {
            firstPictureOnly = true;
        } else if (arguments[i] == "--reopen-only") {
            reopenOnly = true;
        } else if (arguments[i] == "--cancel-only") {
            cancelOnly = true;
        } else if (arguments[i] == "--cancel-every") {
            cancelEvery = true;
        } else if (arguments[i] == "--film-1080p") {
            film1080p = true;
        } else if (arguments[i] == "--opening-only") {
            openingOnly = true;
        } else if (arguments[i] == "--film-2h-1080p") {
            film = twoHours1080p();
        } else if (arguments[i] == "--rounds" && i + 1 < arguments.size()) {
            rounds = std::max(1, std::atoi(arguments[++i].c_str()));
        } else if (!arguments[i].starts_with("--")) {
            film = arguments[i];
        } else {
            std::fprintf(stderr,
                         "usage: matroska_bench [--cold] [--rounds N] [--first-picture] [--reopen-only] [--cancel-only] "
                         "[--cancel-every] [--film-1080p] [--film-2h-1080p] [--opening-only] [film.mkv]\n");
            return 2;
        }
    }
    // The 1080p films: the QuickTime one for reopening, its Matroska twin for cancelling.
    std::filesystem::path cancelledFilm;
    if (film1080p) {
        velmora::test::FilmFixtureSpec spec = velmora::test::texturedFilm1080p("reopen-bench-1080p", velmora::bench::smokeOr(60, 6));
        spec.audioTracks = 1;
        std::printf("Preparing the 1080p H.264 films (cached after the first run)...\n");
        film = velmora::test::filmFixture(spec);
        spec.container = "matroska";
        cancelledFilm = velmora::test::filmFixture(spec);
    }
    if (film.empty())
        film = velmora::test::cachedRepeatedFilm(VELMORA_BENCH_CACHE, "two-hours-h264-ac3.mkv", 2 * 3600);
    int failures = 0; // rounds that failed: the bench then exits with 1, failing the check that it runs
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const std::filesystem::path report =
        std::filesystem::temp_directory_path() / ("matroska-bench-" + std::to_string(::getpid()) + ".txt");

    std::printf("film %s (%.2f GB), %s cache, %d rounds; load %s\n", film.c_str(),
                static_cast<double>(std::filesystem::file_size(film)) / 1e9, cold ? "cold" : "warm", rounds,
                loadAverage().c_str());
    // Every child is a new process without a kept index, so every open below indexes the film.
    const auto prepare = [&] {
        if (cold)
            dropPages(film);
    };
    // With --cold a side's timed run follows a thrown-away run of the same side; the run's own figure.
    const auto timed = [&](const auto& run) {
        if (cold)
            run();
        return run();
    };

    // One run of ourselves in `mode`: its whole time in seconds (0 when it failed or reported nothing), and the
    // first figure it reported under `name`.
    const auto ourRun = [&](const char* mode, const char* name, double& figure) {
        prepare();
        std::filesystem::remove(report);
        const double seconds = velmora::test::timedRun({self, mode, film.string(), report.string()}).value_or(0);
        const auto values = reported(report, name);
        figure = values.empty() ? 0 : values.front();
        return values.empty() ? 0 : seconds;
    };

    // Reopening with the film's header cached, the film's pages as the first open of each process left them:
    // the reports named `names` of `ours` (as the app does) against `fresh` (a new input every reopen, or
    // ffmpeg's exact seek), the sides named `oursName` and `freshName`.
    const auto reopenRounds = [&](const char* what, const char* ours, const char* fresh,
                                  std::vector<const char*> names, const char* oursName = "inputs handed on",
                                  const char* freshName = "new inputs") {
        const auto reopens = [&](const char* mode) {
            prepare();
            std::filesystem::remove(report);
            std::vector<std::vector<double>> values;
            const bool ran = velmora::test::timedRun({self, mode, film.string(), report.string()}).has_value();
            for (const char* name : names)
                values.push_back(ran ? reported(report, name) : std::vector<double>{});
            return values;
        };
        std::vector<std::vector<double>> kept(names.size()), renewed(names.size()), ratios(names.size());
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::vector<double>> mine, theirs;
            if (round % 2 == 0) {
                mine = reopens(ours);
                theirs = reopens(fresh);
            } else {
                theirs = reopens(fresh);
                mine = reopens(ours);
            }
            for (std::size_t n = 0; n < names.size(); ++n) {
                if (mine[n].empty() || theirs[n].empty()) {
                    ++failures;
                    std::fprintf(stderr, "%s round %d failed\n", names[n], round + 1);
                    continue;
                }
                const Spread a = spread(mine[n]), b = spread(theirs[n]);
                std::printf("%s round %d (%s first): %s %.1f / %.1f / %.1f ms, %s %.1f / %.1f / %.1f ms (min / "
                            "median / max); load %s\n",
                            names[n], round + 1, round % 2 == 0 ? oursName : freshName, oursName, a.min * 1000,
                            a.median * 1000, a.max * 1000, freshName, b.min * 1000, b.median * 1000, b.max * 1000,
                            loadAverage().c_str());
                kept[n].insert(kept[n].end(), mine[n].begin(), mine[n].end());
                renewed[n].insert(renewed[n].end(), theirs[n].begin(), theirs[n].end());
                ratios[n].push_back(a.median / b.median);
            }
        }
        for (std::size_t n = 0; n < names.size(); ++n) {
            const std::string label = std::string(what) + (names.size() > 1 ? std::string(" (") + names[n] + ")" : "");
            print((label + ", " + oursName).c_str(), spread(kept[n]), "ms", 1000);
            print((label + ", " + freshName).c_str(), spread(renewed[n]), "ms", 1000);
            print((label + ", ratio of round medians").c_str(), spread(ratios[n]), "");
        }
    };
    // The first picture again, then the picture at random times and at the last frame; on the 1080p film also
    // beside ffmpeg's exact seek of the same pictures, in process and as whole processes.
    const auto reopening = [&] {
        reopenRounds("reopen", "--reopen", "--reopen-new-inputs", {"reopen"});
        reopenRounds("reopen at", "--reopen-at", "--reopen-at-new-inputs", {"reopen_at", "reopen_end"});
        if (!film1080p)
            return;
        // A token run runs no peer: ffmpeg's seeks are left out, our side still runs once.
        const bool peer = !velmora::bench::smokeRun();
        if (peer)
            reopenRounds("reopen at", "--reopen-at", "--floor-at", {"reopen_at", "reopen_end"}, "ours",
                         "ffmpeg's exact seek (libav in process)");
        // Each place of two seconds' pictures (a group of pictures where a key frame comes every 2 s).
        std::filesystem::remove(report);
        if (velmora::test::timedRun({self, "--positions", film.string(), report.string()})) {
            const auto places = reported(report, "place"), ours = reported(report, "ours"),
                       theirs = reported(report, "theirs");
            std::vector<double> ratios;
            std::printf("frame: ours / ffmpeg's exact seek in process, ms (mean of 2, alternating)\n");
            for (std::size_t i = 0; i < places.size() && i < ours.size() && i < theirs.size(); ++i) {
                std::printf("  %5.0f: %6.1f / %6.1f%s", places[i], ours[i] * 1000, theirs[i] * 1000,
                            i % 4 == 3 ? "\n" : "");
                ratios.push_back(ours[i] / theirs[i]);
            }
            std::printf("\n");
            print("each place, ours", spread(ours), "ms", 1000);
            print("each place, ffmpeg's exact seek", spread(theirs), "ms", 1000);
            print("each place, ratio ours / ffmpeg", spread(ratios), "");
        } else {
            ++failures;
            std::fprintf(stderr, "the reopening at each place failed\n");
        }
        // One picture a process, at a random frame or (every other round) the last: ours against
        // `ffmpeg -ss T -i FILM -frames:v 1 -f null -`.
        const auto asset = FilmMediaAsset::open(film);
        const FilmInfo info = FilmInfo::load(*asset);
        const auto frames = static_cast<std::int64_t>(std::floor(info.duration * info.frameRate + 1e-6));
        std::mt19937_64 random(20261228);
        std::uniform_int_distribution<std::int64_t> frame(1, frames - 2);
        std::vector<double> mine, theirs, ratios, inProcess;
        for (int round = 0; round < (peer ? std::max(2 * rounds, 2) : 1); ++round) {
            const double seconds = static_cast<double>(round % 2 == 1 ? frames - 1 : frame(random)) / info.frameRate;
            char time[32];
            std::snprintf(time, sizeof time, "%.6f", seconds);
            const auto ours = [&] {
                std::filesystem::remove(report);
                const auto took = velmora::test::timedRun({self, "--reopen-once", film.string(), report.string(), time});
                const auto values = reported(report, "picture");
                if (took && !values.empty())
                    inProcess.push_back(values.front());
                return took && !values.empty() ? *took : 0.0;
            };
            const auto ffmpeg = [&] {
                return velmora::test::timedRun({"ffmpeg", "-nostdin", "-v", "error", "-ss", time, "-i", film.string(),
                                                "-frames:v", "1", "-f", "null", "-"})
                    .value_or(0);
            };
            double a = 0, b = 0;
            if (!peer) {
                if (!(ours() > 0)) {
                    ++failures;
                    std::fprintf(stderr, "one-picture round %d failed\n", round + 1);
                }
                continue;
            }
            if (round % 4 < 2) {
                a = ours();
                b = ffmpeg();
            } else {
                b = ffmpeg();
                a = ours();
            }
            if (!(a > 0) || !(b > 0)) {
                ++failures;
                std::fprintf(stderr, "one-picture round %d failed\n", round + 1);
                continue;
            }
            mine.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
            std::printf("one picture at %s s round %d: ours %.1f ms (%.1f ms in process), ffmpeg -ss %.1f ms; load %s\n",
                        time, round + 1, a * 1000, inProcess.empty() ? 0 : inProcess.back() * 1000, b * 1000,
                        loadAverage().c_str());
        }
        print("one picture, ours (process)", spread(mine), "ms", 1000);
        print("one picture, ours (in process)", spread(inProcess), "ms", 1000);
        print("one picture, ffmpeg -ss T -frames:v 1 (process)", spread(theirs), "ms", 1000);
        print("one picture, ratio ours / ffmpeg (processes)", spread(ratios), "");
    };
    // Loading the film and quitting after each delay, against quitting with no film, as whole processes.
    const auto cancelling = [&] {
        // At 20, 100, 250 and 500 ms into the opening; with --cancel-every, every 25 ms from the start to a
        // second in.
        std::vector<int> delays{20, 100, 250, 500};
        if (velmora::bench::smokeRun())
            delays = {100};
        else if (cancelEvery) {
            delays.clear();
            for (int delay = 0; delay <= 1000; delay += 25)
                delays.push_back(delay);
        }
        const std::filesystem::path& loaded = film1080p ? cancelledFilm : film;
        std::vector<double> everyDelay, everyEnded;
        int threadsLeft = 0;
        for (const int delay : delays) {
            const std::string milliseconds = std::to_string(delay);
            std::vector<double> destroyed, ended, withFilm, withoutFilm, extra, exitWithFilm, exitWithoutFilm;
            int loading = 0;
            for (int round = 0; round < rounds; ++round) {
                double endedNow = 0;
                const auto run = [&](const char* mode, double& inProcess, bool& wasLoading) {
                    prepare();
                    std::filesystem::remove(report);
                    const auto started = Clock::now();
                    const auto seconds =
                        velmora::test::timedRun({self, mode, loaded.string(), report.string(), milliseconds});
                    const double endedAt = std::chrono::duration<double>(started.time_since_epoch()).count()
                                           + seconds.value_or(0);
                    if (const auto ending = reported(report, "ending_at");
                        seconds && !ending.empty() && std::string(mode) != "--cancel-ended")
                        (std::string(mode) == "--cancel" ? exitWithFilm : exitWithoutFilm)
                            .push_back(endedAt - ending.front());
                    const auto values = reported(report, "destroyed");
                    const auto still = reported(report, "loading");
                    const auto threads = reported(report, "threads_left");
                    inProcess = values.empty() ? 0 : values.front();
                    wasLoading = !still.empty() && still.front() > 0;
                    if (const auto end = reported(report, "ended"); !end.empty())
                        endedNow = end.front();
                    // Only an opening still under way is cancelled; a finished one leaves its players behind.
                    if (wasLoading && std::string(mode) == "--cancel-ended")
                        threadsLeft = std::max(threadsLeft, threads.empty() ? 0 : static_cast<int>(threads.front()));
                    return seconds && !values.empty() ? *seconds : 0;
                };
                double mine = 0, unused = 0;
                bool wasLoading = false, none = false;
                double withLoading = 0, noFilm = 0;
                if (round % 2 == 0) {
                    withLoading = run("--cancel", mine, wasLoading);
                    noFilm = run("--no-film", unused, none);
                } else {
                    noFilm = run("--no-film", unused, none);
                    withLoading = run("--cancel", mine, wasLoading);
                }
                // The same quit again, waiting in process until every stage of the opening and every player ended.
                double unusedToo = 0;
                bool endedLoading = false;
                const double endedRun = run("--cancel-ended", unusedToo, endedLoading);
                if (!(withLoading > 0) || !(noFilm > 0) || !(endedRun > 0)) {
                    ++failures;
                    std::fprintf(stderr, "cancel round %d after %d ms failed\n", round + 1, delay);
                    continue;
                }
                destroyed.push_back(mine);
                ended.push_back(endedNow);
                everyDelay.push_back(mine);
                everyEnded.push_back(endedNow);
                withFilm.push_back(withLoading);
                withoutFilm.push_back(noFilm);
                extra.push_back(withLoading - noFilm);
                loading += wasLoading ? 1 : 0;
            }
            std::printf("quit %d ms after loading (%d of %zu runs still loading); load %s\n", delay, loading,
                        destroyed.size(), loadAverage().c_str());
            print("  owner destroyed, opening cancelled (in process)", spread(destroyed), "ms", 1000);
            print("  every stage and player ended (in process)", spread(ended), "ms", 1000);
            print("  process loading the film", spread(withFilm), "s");
            print("  process with no film", spread(withoutFilm), "s");
            print("  difference a round", spread(extra), "ms", 1000);
            print("  exit of the process loading the film", spread(exitWithFilm), "ms", 1000);
            print("  exit of the process with no film", spread(exitWithoutFilm), "ms", 1000);
        }
        print("owner destroyed at every delay (in process)", spread(everyDelay), "ms", 1000);
        print("every stage and player ended at every delay (in process)", spread(everyEnded), "ms", 1000);
        std::printf("threads left behind by a cancelled opening, at most: %d\n", threadsLeft);
    };
    if (film1080p && !reopenOnly && !cancelOnly) {
        reopening();
        cancelling();
        std::filesystem::remove(report);
        std::printf("load at the end %s\n", loadAverage().c_str());
        return failures > 0 ? 1 : 0;
    }
    if (cancelOnly) {
        cancelling();
        std::filesystem::remove(report);
        std::printf("load at the end %s\n", loadAverage().c_str());
        return failures > 0 ? 1 : 0;
    }
    if (reopenOnly) {
        reopening();
        std::filesystem::remove(report);
        std::printf("load at the end %s\n", loadAverage().c_str());
        return failures > 0 ? 1 : 0;
    }

    if (!openingOnly) {
        std::vector<double> theirRuns, ourRuns, inProcess, ratios;
        for (int round = 0; round < rounds; ++round) {
            const auto ffmpeg = [&] {
                prepare();
                return velmora::test::timedRun({"ffmpeg", "-v", "error", "-i", film.string(), "-frames:v", "1", "-f",
                                                "null", "-"})
                    .value_or(0);
            };
            const auto ours = [&](double& picture) { return ourRun("--load", "first_picture", picture); };
            double picture = 0;
            double mine = 0;
            double theirs = 0;
            if (round % 2 == 0) {
                theirs = timed([&] { return ffmpeg(); });
                mine = timed([&] { return ours(picture); });
            } else {
                mine = timed([&] { return ours(picture); });
                theirs = timed([&] { return ffmpeg(); });
            }
            if (!(mine > 0) || !(theirs > 0)) {
                ++failures;
                std::fprintf(stderr, "first picture round %d failed (ours %.3f s, ffmpeg %.3f s)\n", round + 1, mine,
                             theirs);
                continue;
            }
            theirRuns.push_back(theirs);
            ourRuns.push_back(mine);
            inProcess.push_back(picture);
            ratios.push_back(mine / theirs);
            std::printf("first picture round %d (%s first): ffmpeg %.3f s, ours %.3f s (%.3f s in process), ratio "
                        "%.3f; load %s\n",
                        round + 1, round % 2 == 0 ? "ffmpeg" : "ours", theirs, mine, picture, mine / theirs,
                        loadAverage().c_str());
        }
        print("ffmpeg -frames:v 1 (process)", spread(theirRuns), "s");
        print("ours, load to first picture (process)", spread(ourRuns), "s");
        print("ours, load to first picture (in process)", spread(inProcess), "s");
        print("ratio ours / ffmpeg (processes)", spread(ratios), "");
        if (firstPictureOnly) {
            std::filesystem::remove(report);
            std::printf("load at the end %s\n", loadAverage().c_str());
            return failures > 0 ? 1 : 0;
        }
    }
    const auto ffprobe = [&] {
        prepare();
        return velmora::test::timedRun({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=pos,size", "-of", "csv", film.string()})
            .value_or(0);
    };
    // The first figure `name` of the last child's report (0 when it gave none).
    const auto figure = [&](const char* name) {
        const auto values = reported(report, name);
        return values.empty() ? 0.0 : values.front();
    };
    // The stages of ours (the asset made, the facts read) and the megabytes the kernel read for each side.
    double oursAsset = 0, oursFacts = 0, oursKernel = 0, loadedKernel = 0, loadedPicture = 0;
    const auto ours = [&](double& firstPicture) {
        const double seconds = ourRun("--open", "first_picture", firstPicture);
        oursAsset = figure("stage_asset");
        oursFacts = figure("stage_facts");
        oursKernel = figure("kernel_read_MB");
        return seconds;
    };

    // The film loaded as the app loads it, its first picture shown meanwhile, until it is installed.
    const auto installed = [&](double& inProcess) {
        const double seconds = ourRun("--load-installed", "installed", inProcess);
        loadedKernel = figure("kernel_read_MB");
        loadedPicture = figure("first_picture");
        return seconds;
    };
    // The disk's own read of the whole film in order, through the page cache as ours reads it (fio, when it is
    // installed; nothing otherwise).
    const bool haveFio = !velmora::bench::smokeRun() && velmora::test::timedRun({"fio", "--version"}).has_value();
    const auto fio = [&] {
        prepare();
        return velmora::test::timedRun({"fio", "--name=film", "--filename=" + film.string(), "--readonly",
                                        "--rw=read", "--bs=1M", "--ioengine=psync", "--direct=0",
                                        "--output=/dev/null"})
            .value_or(0);
    };

    std::vector<double> theirRuns, ourRuns, firstPictures, ratios, loadRuns, loadInProcess, loadRatios, fioRuns,
        fioRatios, assetStages, factStages, oursKernels, loadedKernels, loadedPictures;
    for (int round = 0; round < rounds; ++round) {
        double first = 0;
        double mine = 0;
        double theirs = 0;
        double loadedIn = 0;
        double loaded = 0;
        double disk = 0;
        if (round % 2 == 0) {
            theirs = timed([&] { return ffprobe(); });
            if (haveFio)
                disk = timed([&] { return fio(); });
            mine = timed([&] { return ours(first); });
            loaded = timed([&] { return installed(loadedIn); });
        } else {
            loaded = timed([&] { return installed(loadedIn); });
            mine = timed([&] { return ours(first); });
            if (haveFio)
                disk = timed([&] { return fio(); });
            theirs = timed([&] { return ffprobe(); });
        }
        if (disk > 0 && loaded > 0) {
            fioRuns.push_back(disk);
            fioRatios.push_back(loaded / disk);
            std::printf("round %d: fio in order %.3f s, loaded as the app does %.3f s, ratio %.3f; load %s\n",
                        round + 1, disk, loaded, loaded / disk, loadAverage().c_str());
        }
        if (!(mine > 0) || !(theirs > 0) || !(loaded > 0)) {
            ++failures;
            std::fprintf(stderr, "round %d failed (ours %.3f s, loaded %.3f s, ffprobe %.3f s)\n", round + 1, mine,
                         loaded, theirs);
            continue;
        }
        theirRuns.push_back(theirs);
        ourRuns.push_back(mine);
        firstPictures.push_back(first);
        ratios.push_back(mine / theirs);
        loadRuns.push_back(loaded);
        loadInProcess.push_back(loadedIn);
        loadRatios.push_back(loaded / theirs);
        assetStages.push_back(oursAsset);
        factStages.push_back(oursFacts - oursAsset);
        oursKernels.push_back(oursKernel);
        loadedKernels.push_back(loadedKernel);
        loadedPictures.push_back(loadedPicture);
        std::printf("round %d stages of ours: asset made (index and movie header) %.3f s, facts read (FFmpeg) %.3f s, "
                    "first picture decoded %.3f s, the kernel read %.0f MB; loaded as the app does: first picture "
                    "%.3f s, the kernel read %.0f MB until installed\n",
                    round + 1, oursAsset, oursFacts - oursAsset, first - oursFacts, oursKernel, loadedPicture,
                    loadedKernel);
        std::printf("round %d (%s first): ffprobe %.3f s, ours %.3f s (first picture %.3f s in process), "
                    "ratio %.3f; loaded as the app does %.3f s (installed %.3f s in process), ratio %.3f; load %s\n",
                    round + 1, round % 2 == 0 ? "ffprobe" : "ours", theirs, mine, first, mine / theirs, loaded,
                    loadedIn, loaded / theirs, loadAverage().c_str());
    }
    print("ffprobe packet csv (process)", spread(theirRuns), "s");
    print("ours, open to first picture (process)", spread(ourRuns), "s");
    print("ours, first picture (in process)", spread(firstPictures), "s");
    print("ratio ours / ffprobe (processes)", spread(ratios), "");
    print("ours, loaded until installed (process)", spread(loadRuns), "s");
    print("ours, loaded until installed (in process)", spread(loadInProcess), "s");
    print("ratio loaded until installed / ffprobe", spread(loadRatios), "");
    print("ours, asset made: index and header (in process)", spread(assetStages), "s");
    print("ours, facts read by FFmpeg (in process)", spread(factStages), "s");
    print("ours, kernel read until first picture", spread(oursKernels), "MB");
    print("loaded, first picture while indexing (in process)", spread(loadedPictures), "s");
    print("loaded, kernel read until installed", spread(loadedKernels), "MB");
    if (!fioRuns.empty()) {
        print("fio, the film in order in 1 MiB reads (process)", spread(fioRuns), "s");
        print("ratio loaded until installed / fio", spread(fioRatios), "");
    }

    prepare();
    std::filesystem::remove(report);
    if (velmora::test::timedRun({self, "--index", film.string(), report.string()})) {
        const auto index = reported(report, "index");
        const auto peak = reported(report, "peak_MB");
        const auto reads = reported(report, "reads");
        const auto kernel = reported(report, "kernel_read_MB");
        const auto header = reported(report, "header");
        std::printf("index alone (in process): %.3f s, %s frames, peak %.1f MB, digest %s; movie header %.3f s, "
                    "digest %s; %.0f reads, the kernel read %.1f MB of the film's %.1f MB\n",
                    index.empty() ? 0 : index.front(), reportedText(report, "frames").c_str(),
                    peak.empty() ? 0 : peak.front(), reportedText(report, "digest").c_str(),
                    header.empty() ? 0 : header.front(), reportedText(report, "header_digest").c_str(),
                    reads.empty() ? 0 : reads.front(), kernel.empty() ? 0 : kernel.front(),
                    static_cast<double>(std::filesystem::file_size(film)) / 1e6);
        // The disk's floors beside ffprobe's median: direct reads bypass the page cache, so no drop is needed.
        const double probe = spread(theirRuns).median;
        if (!reads.empty() && reads.front() > 0) {
            const auto count = static_cast<long long>(reads.front());
            const int threads = static_cast<int>(MatroskaParser::readAheadThreads);
            if (const auto seconds = directReads(film, count, threads, 4096, true))
                std::printf("disk floor: %lld random 4 KiB direct reads, %d at once: %.3f s (%.0f a second), %.3f of "
                            "ffprobe's median; load %s\n",
                            count, threads, *seconds, static_cast<double>(count) / *seconds, *seconds / probe,
                            loadAverage().c_str());
        }
        const std::size_t chunk = 2097152;
        const auto chunks = static_cast<long long>((std::filesystem::file_size(film) + chunk - 1) / chunk);
        if (const auto seconds = directReads(film, chunks, 4, chunk, false))
            std::printf("disk floor: the film in order in %lld direct reads of 2 MiB, 4 at once: %.3f s, %.3f of "
                        "ffprobe's median; load %s\n",
                        chunks, *seconds, *seconds / probe, loadAverage().c_str());
    }

    if (openingOnly) {
        std::filesystem::remove(report);
        std::printf("load at the end %s\n", loadAverage().c_str());
        return failures > 0 ? 1 : 0;
    }
    reopening();

    // An earlier run kept the index; each run below finds it (the film is not touched, so its identity stays).
    const std::filesystem::path store =
        std::filesystem::temp_directory_path() / ("matroska-bench-store-" + std::to_string(::getpid()));
    std::filesystem::remove(report);
    if (velmora::test::timedRun({self, "--open", film.string(), report.string(), store.string()})) {
        std::vector<double> processes, pictures;
        for (int round = 0; round < rounds; ++round) {
            if (cold) {
                dropPages(film);
                for (const auto& kept : std::filesystem::directory_iterator(store))
                    dropPages(kept.path());
            }
            std::filesystem::remove(report);
            const auto seconds =
                velmora::test::timedRun({self, "--open", film.string(), report.string(), store.string()});
            const auto values = reported(report, "first_picture");
            if (seconds && !values.empty()) {
                processes.push_back(*seconds);
                pictures.push_back(values.front());
            }
        }
        print("open with the index kept by an earlier run (process)", spread(processes), "s");
        print("  first picture (in process)", spread(pictures), "s");
    }
    std::filesystem::remove_all(store);
    std::filesystem::remove(report);
    std::printf("load at the end %s\n", loadAverage().c_str());
    return failures > 0 ? 1 : 0;
}
