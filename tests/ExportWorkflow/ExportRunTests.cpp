// Real exports through the state: files written, named, timed and read back by ffprobe.

#include "ShowEditor/ShowEditorFixture.h"
#include "ExportWorkflow/ShortActShow.h"

#include "Export/ExportProbe.h"
#include "Export/TimecodeReadBack.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/WavFile.h"

#include "Playback/ReferenceVideo.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The Broadcast Wave time reference of a WAV file in samples, as ffprobe reads it; -1 without one.
std::int64_t bextTimeReference(const fs::path& wav)
{
    // A file without tags yields an empty object, so the lookup falls through to -1 instead of
    // failing. ffprobe prints tag values as text, hence the conversion.
    const auto tags = probe(wav)["format"].value("tags", nlohmann::json::object());
    return tags.contains("time_reference") ? std::stoll(tags["time_reference"].get<std::string>()) : -1;
}

// The frames where a click starts in the first channel of a WAV: a sound after at least 1,000 silent
// frames. A click's sound rises from zero, so it starts one frame before its first non-zero sample.
std::vector<std::size_t> clickOnsets(const PcmWav& wav)
{
    std::vector<std::size_t> onsets;
    // Starting at the threshold lets a click on the file's first frame count, although no silence
    // comes before it.
    std::size_t silent = 1000;
    for (std::size_t f = 1; f < wav.samples.at(0).size(); ++f) {
        if (wav.samples[0][f] == 0) {
            ++silent;
            continue;
        }
        // Zero crossings inside a click give short runs of zeros, far below 1,000, and the next
        // non-zero sample clears the count, so one click yields one onset. The loop begins at
        // frame 1, which keeps f - 1 from going below zero.
        if (silent >= 1000)
            onsets.push_back(f - 1);
        silent = 0;
    }
    return onsets;
}

// Length in seconds as the container states it. A file without a stated duration gives 0, which
// then fails the caller's comparison.
double probedDuration(const fs::path& file)
{
    const auto probed = probe(file);
    return std::stod(probed["format"].value("duration", "0"));
}

// Watches one export from the main loop: every progress report and every item's label. How often the
// reports come and how long the main loop waits meanwhile are measured by the export bench.
struct ExportWatch {
    explicit ExportWatch(AppState& app) : app(app)
    {
        QObject::connect(&app, &AppState::exportProgressChanged, &app,
                         [this] { progress.push_back(this->app.exportProgress()); });
        QObject::connect(&app, &AppState::exportItemLabelChanged, &app, [this] {
            if (this->app.exportItemLabel())
                labels.push_back(*this->app.exportItemLabel());
        });
    }

    // The end of an export is handled on the main thread, so the loop has to run while waiting.
    // Callers assert the result, because a wait that gives up leaves the export still running.
    bool waitForEnd()
    {
        return runMainLoopUntil([this] { return !app.isExporting(); });
    }

    // Equal neighbours pass, since a repeated value is no step back. An empty list passes too, so
    // this says nothing about whether reports came.
    bool neverWentBack() const { return std::is_sorted(progress.begin(), progress.end()); }

    AppState& app;
    std::vector<double> progress;
    std::vector<std::string> labels;
};

// Adds short shows to the show editor fixture, so that real exports finish quickly. Tests start an
// export on the state, run the main loop until isExporting falls, and only then look at the error,
// the files and the recorded panels and notices.
class ExportRun : public ShowEditorFixture {
protected:
    // One act of cues one bar long each (2 s at 120 bpm unless told), without extra picture after them.
    void makeShortShow(const std::vector<std::string>& names, double bpm = 120)
    {
        // Hides the fixture's own writeCue within this method. The first cue alone gets an SMPTE
        // offset, 01:00:00:00; the others carry none and are placed after it, so a second cue
        // starts at 01:00:02:00 at 120 bpm.
        const auto writeCue = [&](const std::string& name, std::vector<std::uint8_t> smpte = {}) {
            plainCueMidi({.quarterNotes = 2, .bpm = bpm, .smpte = std::move(smpte)}).write(dir.file(name));
            return dir.file(name);
        };
        ASSERT_TRUE(app.loadMIDI(writeCue(names.front() + ".mid", {0x01, 0, 0, 0, 0}), false));
        app.setAdditionalVideoTime(0);
        std::vector<fs::path> rest;
        for (std::size_t i = 1; i < names.size(); ++i)
            rest.push_back(writeCue(names[i] + ".mid"));
        // With a single name there is nothing to add, so the show has to be made around the loaded
        // cue; otherwise the show assertion below would fail.
        if (rest.empty())
            app.ensureShow();
        else
            app.addShowCues(rest);
        ASSERT_TRUE(app.show());
        // The earlier setter ran while the first cue was the one loaded. The cues added since
        // bring their own extra picture time, so it is cleared in the stored cues as well.
        app.modifyShow([](std::optional<ShowProject>& show) {
            for (ShowCue& cue : show->acts.front().cues)
                cue.project.additionalVideoTime = 0;
        });
    }

    // These three pass the fixture's state to the shared helpers of the same names. The
    // qualification is needed because the member names hide the free functions.
    void addSecondAct() { velmora::test::addSecondAct(app); }
    void linkFilms(int audioTracks = 2) { velmora::test::linkFilms(app, audioTracks); }
    void chooseSmallPictures() { velmora::test::chooseSmallPictures(app); }
};

} // namespace

TEST_F(ExportRun, CueClickTrackStartsItsLeadInBeforeTheCueAndIsRevealed)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 8), false));
    app.setCueName("1M1");
    app.smpteTimecode = "01:00:00:00";
    app.setCountInBeats(4); // 2 s at 120 bpm
    // Cleared so that the flag found set at the end can be put down to the export, which records
    // its start in the cue.
    app.setHasUnsavedChanges(false);
    const fs::path destination = dir.file("1M1.wav");
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::click));

    ExportWatch watch(app);
    app.exportDelivery(destination, ExportOutput::click, true);
    EXPECT_TRUE(app.isExporting()); // the call returns before the file is written
    ASSERT_TRUE(watch.waitForEnd());

    EXPECT_FALSE(app.exportError());
    EXPECT_DOUBLE_EQ(app.exportProgress(), 1.0);
    // The file holds the cue's full picture length plus the 2 s of count-in in front of it.
    EXPECT_NEAR(probedDuration(destination), app.totalVideoDuration() + 2, 0.001);
    // The stamp is the time of the file's first sample, not of bar 1: 3598 s at 48 kHz is
    // 172,704,000 samples.
    EXPECT_EQ(bextTimeReference(destination), (3600 - 2) * 48000);
    // The four count-in clicks fill the lead-in from the file's first frame, bar 1 comes down on 2.0 s,
    // and the cue's eight beats follow.
    const PcmWav wav = readPcmWav(destination);
    ASSERT_EQ(wav.sampleRate, 48000);
    const std::vector<std::size_t> onsets = clickOnsets(wav);
    ASSERT_EQ(onsets.size(), 4u + 8u);
    // A beat at 120 bpm is 0.5 s, or 24,000 frames at 48 kHz. Onset 4 therefore falls on frame
    // 96,000, which is 2.0 s and bar 1.
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_EQ(onsets[i], 24000 * i) << i;
    // Peak level over the 2,000 frames from an onset, about 42 ms. That is well short of the
    // 24,000 frames to the next click, so neighbouring clicks cannot mix into the result.
    const auto loudest = [&](std::size_t onset) {
        std::int32_t peak = 0;
        for (std::size_t f = onset; f < onset + 2000; ++f)
            peak = std::max(peak, std::abs(wav.samples[0][f]));
        return peak;
    };
    EXPECT_GT(loudest(96000), loudest(72000)); // the bar-1 downbeat is accented, the count-in's last beat is not
    EXPECT_EQ(app.lastExportedStartTimecode(), app.deliveryStartTimecode());
    EXPECT_TRUE(app.hasUnsavedChanges());
    ASSERT_EQ(ui->revealed.size(), 1u);
    EXPECT_EQ(ui->revealed[0], std::vector<fs::path>{destination});
    ASSERT_EQ(ui->notifications.size(), 1u);
    EXPECT_EQ(ui->notifications[0].body, "1M1.wav is ready.");
    // The exact listing also shows that no working file stays behind in the destination folder.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"1M1.mid", "1M1.wav"}));
}

TEST_F(ExportRun, CueOverlayMovieAndBlackBarsAreWrittenAtTheChosenSize)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 4), false));
    app.setAdditionalVideoTime(0);
    app.smpteTimecode = "01:00:10:00";
    // With matching off, the frame rate and resolution set by hand below decide the picture.
    app.setExportMatchSource(false);
    app.setSelectedFrameRate(AppState::FrameRate::twentyFive);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    const double duration = app.deliveryDuration(ExportOutput::video);

    const fs::path movie = dir.file("overlay.mov");
    app.exportDelivery(movie, ExportOutput::video, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto probed = probe(movie);
    const auto video = stream(probed, "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video.value("width", 0), 1920);
    EXPECT_EQ(video.value("height", 0), 1080);
    // A part frame at the end still takes a whole frame, so the count rounds up. The small
    // subtraction absorbs floating-point noise: 2 s at 25 fps computed as 50.0000000001 must give
    // 50 frames, not 51.
    EXPECT_EQ(std::stoll(video.value("nb_read_frames", "0")), static_cast<long long>(std::ceil(duration * 25 - 1e-9)));
    EXPECT_EQ(video["tags"].value("timecode", ""), "01:00:10:00");
    EXPECT_TRUE(ui->notifications.empty()); // not revealed, no notice

    const fs::path bars = dir.file("bars.png");
    app.exportDelivery(bars, ExportOutput::framing, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    const QImage image(QString::fromStdString(bars.string()));
    EXPECT_EQ(image.size(), QSize(1920, 1080));
}

TEST_F(ExportRun, ExportOverTheReferenceFilmIsRefused)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 8), false));
    FilmFixtureSpec spec;
    spec.name = "export-run";
    const fs::path film = dir.file("film.mov");
    // The test aims an export at this path, so it works on a copy and leaves the shared fixture
    // film alone.
    fs::copy_file(filmFixture(spec), film);
    bool attached = false;
    app.attachReferenceVideo(film, VideoStorage::linked, [](double, AppState::FrameRate) { return false; },
                             [&] { attached = true; });
    // Attaching runs in the background. Both the callback and the end of loading are awaited,
    // because the refusal depends on the state knowing the film's path.
    ASSERT_TRUE(runMainLoopUntil([&] { return attached && !app.referenceVideo().isLoading(); }));
    ASSERT_EQ(app.referenceVideo().url(), film);
    const auto before = readBytes(film);
    app.exportDelivery(film, ExportOutput::click, true);
    // The refusal comes within the call itself, so there is no export to wait for. The byte
    // comparison below shows that the film was not even opened for writing over.
    EXPECT_FALSE(app.isExporting());
    EXPECT_EQ(app.exportError(), "Choose a different filename. The reference film cannot be replaced.");
    EXPECT_EQ(readBytes(film), before);
}

TEST_F(ExportRun, TwoActShowBatchWritesOneFilePerActWithItsOrigin)
{
    makeShortShow({"Opening"});
    addSecondAct();
    linkFilms();
    app.modifyShow([](std::optional<ShowProject>& show) { show->name = "Spring Gala"; });
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    ASSERT_TRUE(app.isBatchActExport());
    chooseSmallPictures();
    fs::create_directory(dir.file("Spring Gala Acts")); // the batch takes the next free name

    // The order matters to the checks inside: the click batch runs first and takes the folder name
    // ending in (2), the video batch then takes (3), and the notices add up across both runs.
    for (const ExportOutput output : {ExportOutput::click, ExportOutput::video}) {
        ASSERT_TRUE(app.canExportDelivery(output)) << app.actBatchProblem(output).value_or("");
        ExportWatch watch(app);
        const auto folder = app.exportActBatch(dir.path(), output, true);
        ASSERT_TRUE(folder);
        ASSERT_TRUE(watch.waitForEnd());
        ASSERT_FALSE(app.exportError()) << *app.exportError();
        EXPECT_TRUE(watch.neverWentBack());
        EXPECT_DOUBLE_EQ(app.exportProgress(), 1.0);
        // The label gives position, total and act name. Searching the collected labels is needed
        // because the state clears its label when the export finishes.
        EXPECT_NE(std::find(watch.labels.begin(), watch.labels.end(), "2 of 2 \u00B7 Act 2"), watch.labels.end())
            << ::testing::PrintToString(watch.labels);

        if (output == ExportOutput::click) {
            EXPECT_EQ(*folder, dir.file("Spring Gala Acts (2)"));
            const auto files = folderEntries(*folder);
            // Names carry the act's number, its name, its origin with dashes in place of colons,
            // and the output. The leading number keeps a name-sorted listing in act order.
            ASSERT_EQ(files, (std::vector<std::string>{"01_Act 1_TC01-00-00-00_Click.wav", "02_Act 2_TC02-00-00-00_Click.wav"}));
            // The stamps follow each act's own origin, 01:00:00:00 and 02:00:00:00, rather than
            // running on from the end of the act before.
            EXPECT_EQ(bextTimeReference(*folder / files[0]), 3600LL * 48000);
            EXPECT_EQ(bextTimeReference(*folder / files[1]), 7200LL * 48000);
            for (const ShowAct& act : app.show()->acts) {
                // The static duration helper measures the act selected in the show it is given, so
                // a copy with this act selected is passed and the open show stays as it is.
                const auto one = app.show()->selectingAct(act.id);
                const auto& file = act.name == "Act 1" ? files[0] : files[1];
                EXPECT_NEAR(probedDuration(*folder / file), AppState::actDeliveryDuration(*one, output), 0.001);
            }
        } else {
            EXPECT_EQ(*folder, dir.file("Spring Gala Acts (3)"));
            const auto files = folderEntries(*folder);
            ASSERT_EQ(files, (std::vector<std::string>{"01_Act 1_TC01-00-00-00_Overlay.mov", "02_Act 2_TC02-00-00-00_Overlay.mov"}));
            const std::vector<std::string> timecodes{"01:00:00:00", "02:00:00:00"};
            for (std::size_t i = 0; i < files.size(); ++i) {
                const auto video = stream(probe(*folder / files[i]), "video");
                EXPECT_EQ(video["tags"].value("timecode", ""), timecodes[i]);
                EXPECT_EQ(video.value("height", 0), 1080);
            }
        }
        // A batch posts a single notice however many acts it writes, so the count is one after the
        // first run and two after the second.
        ASSERT_EQ(ui->notifications.size(), output == ExportOutput::click ? 1u : 2u);
    }
    // No hidden batch folder is left beside the finished ones.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"Opening.mid", "Spring Gala Acts", "Spring Gala Acts (2)",
                                        "Spring Gala Acts (3)"}));
}

// Every click preset states a file's start in samples of its own rate, as an outside reader sees it, from each way
// a click track is delivered: 01:00:00:00 is 172,800,000 samples at 48 kHz and 158,760,000 at 44.1 kHz.
TEST_F(ExportRun, EveryClickPresetStatesItsStartInSamplesOfItsOwnRate)
{
    makeShortShow({"A", "B"}); // A at 01:00:00:00, B at 01:00:02:00 and open
    addSecondAct();
    struct Preset {
        const char* name;
        int sampleRate;
        int channels;
    };
    const Preset presets[] = {{"preset48_24_stereo", 48000, 2}, {"preset44_16_stereo", 44100, 2}, {"preset48_16_mono", 48000, 1}};
    struct Delivery {
        const char* what;
        ExportScope scope;
        bool allCues, allActs;
        std::vector<double> starts; // seconds of each file's first sample, in file-name order
    };
    // Scope and flags together pick the route: open cue, cue batch, whole show or act batch. The
    // open cue is B, hence 3602 s, and the show as one file starts at act 1's origin.
    const Delivery deliveries[] = {
        {"open cue", ExportScope::cue, false, false, {3602}},
        {"cue batch", ExportScope::cue, true, false, {3600, 3602}},
        {"show", ExportScope::show, false, false, {3600}},
        {"act batch", ExportScope::show, false, true, {3600, 7200}},
    };
    for (const Preset& preset : presets) {
        for (const Delivery& delivery : deliveries) {
            SCOPED_TRACE(std::string(preset.name) + ", " + delivery.what);
            app.setExportScope(delivery.scope);
            // Both flags are set for each delivery, so a batch choice left by the previous one
            // cannot steer this one.
            app.setExportAllCues(delivery.allCues);
            app.setExportAllActs(delivery.allActs);
            // Read after the scope and flags are set, because the settings returned belong to the
            // scope in force. Setting the preset earlier would change another scope's choices.
            ShowExportSettings settings = app.deliverySettings(); // each scope keeps choices of its own
            settings.clickPreset = preset.name;
            app.setDeliverySettings(settings);
            // One folder for each preset and delivery keeps the file names from clashing and keeps
            // a batch from meeting an earlier one's folder.
            const fs::path out = dir.file(std::string(preset.name) + " " + delivery.what);
            fs::create_directory(out);
            ASSERT_TRUE(app.canExportDelivery(ExportOutput::click));
            std::vector<fs::path> files;
            // A batch call takes a parent folder and returns the folder it writes into, while a
            // single delivery is given the finished file's path. Both end up in files, so the
            // checks below are shared.
            if (delivery.allCues || delivery.allActs) {
                const auto folder = delivery.allCues ? app.exportCueBatch(out, ExportOutput::click, false)
                                                     : app.exportActBatch(out, ExportOutput::click, false);
                ASSERT_TRUE(folder);
                ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
                for (const std::string& name : folderEntries(*folder))
                    files.push_back(*folder / name);
            } else {
                files.push_back(out / "click.wav");
                app.exportDelivery(files[0], ExportOutput::click, false);
                ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
            }
            ASSERT_FALSE(app.exportError()) << *app.exportError();
            // Checked before the loop, which indexes starts by file position.
            ASSERT_EQ(files.size(), delivery.starts.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                const auto audio = stream(probe(files[i]), "audio");
                EXPECT_EQ(audio.value("sample_rate", ""), std::to_string(preset.sampleRate)) << files[i];
                EXPECT_EQ(audio.value("channels", 0), preset.channels) << files[i];
                // The stamp counts samples at the file's own rate. For the open cue, 3602 s gives
                // 172,896,000 at 48 kHz but 158,848,200 at 44.1 kHz, so a fixed rate would show up
                // here.
                EXPECT_EQ(bextTimeReference(files[i]), std::llround(delivery.starts[i] * preset.sampleRate)) << files[i];
            }
        }
    }
    // The open cue's own click export at a rate asked for.
    const fs::path single = dir.file("single.wav");
    app.setExportScope(ExportScope::cue);
    app.setExportAllCues(false);
    // The last preset chosen above was 48 kHz mono. Asking for 44.1 kHz stereo shows that this
    // call goes by its arguments and not by the stored preset.
    app.exportClickTrack(single, 44100, 16, 2, 1.0f);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    EXPECT_EQ(bextTimeReference(single), 3602LL * 44100);
}

TEST_F(ExportRun, CancelledCueBatchLeavesNothingAndShowsNoError)
{
    makeShortShow({"A", "B", "C"});
    app.setExportAllCues(true);
    ASSERT_TRUE(app.isBatchCueExport());
    chooseSmallPictures();
    // A folder of its own keeps the cues' MIDI files out of the listing, and the entry named
    // earlier shows that the clean-up after a cancel spares what was there before.
    const fs::path out = dir.file("out");
    fs::create_directory(out);
    fs::create_directory(out / "earlier");
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::video));

    const auto folder = app.exportCueBatch(out, ExportOutput::video, true);
    ASSERT_TRUE(folder);
    // Waits for a label that begins with "2 of 3", by which time one movie has been written and
    // there is something to clean up. The other condition stops the wait if the batch ends early,
    // which the next assertion reports.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return !app.isExporting() || (app.exportItemLabel() && app.exportItemLabel()->rfind("2 of 3", 0) == 0);
    })); // a whole cue's film is written first: slow in a sanitized run on a busy machine
    ASSERT_TRUE(app.isExporting()) << "the batch ended before its second cue";
    app.cancelExport();
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_FALSE(app.exportError());
    // A cancelled export falls back to zero progress instead of keeping the point it had reached,
    // and it counts as neither an error nor a completion.
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0);
    EXPECT_EQ(folderEntries(out), std::vector<std::string>{"earlier"});
    EXPECT_TRUE(ui->notifications.empty());
}

TEST_F(ExportRun, CueBatchNumbersCuesByStartAndStampsTheirLeadIn)
{
    makeShow({"A", "B"});
    app.setExportAllCues(true);
    chooseSmallPictures();
    // Taken before the export starts, so the plan made from the show can be compared with the
    // names and lengths of the files written.
    const auto items = app.cueBatchItems(ExportOutput::click);
    ASSERT_EQ(items.size(), 2u);
    const auto folder = app.exportCueBatch(dir.path(), ExportOutput::click, false);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), app.show()->name + " Cue Click Tracks");
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto files = folderEntries(*folder);
    ASSERT_EQ(files.size(), 2u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(files[i], items[i].filename);
        // Cue numbers have three digits, where act batches use two. The listing is compared index
        // by index with the planned items, so both have to be in start order.
        EXPECT_EQ(files[i].substr(0, 4), i == 0 ? "001_" : "002_");
        EXPECT_NEAR(probedDuration(*folder / files[i]), items[i].duration, 0.001);
    }
}

TEST_F(ExportRun, UnavailableFilmAudioTrackStopsTheFilmBatchBeforeAnyFile)
{
    makeShow({"Opening"});
    addSecondAct();
    linkFilms();
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    ShowExportSettings settings = app.deliverySettings();
    settings.resolution = "1080p (HD)";
    // The setting counts from zero, so 3 is the fourth track, which the message below calls "Audio
    // track 4". The linked films have two tracks.
    settings.filmAudioTrack = 3;
    app.setDeliverySettings(settings);
    // Readiness still says yes with an audio track the films do not have. The missing track
    // surfaces after the batch has begun, which is why the call below returns a folder and the
    // main loop has to run before the error is read.
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::film));

    ASSERT_TRUE(app.exportActBatch(dir.path(), ExportOutput::film, true));
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_EQ(app.exportError(), "Act 1: Audio track 4 is unavailable.");
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0);
    // The MIDI file is the sole entry left, so the returned batch folder does not remain after the
    // failure.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Opening.mid"});
}

TEST_F(ExportRun, FilmBatchOfSilentFilmsExportsSilentMoviesWhateverAudioTrackIsChosen)
{
    makeShortShow({"Opening"});
    addSecondAct();
    linkFilms(0);
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    chooseSmallPictures();
    ShowExportSettings settings = app.deliverySettings();
    // Index 1 does not exist in films without sound. Unlike a missing track in a film with sound,
    // this is no error: the movies are written without an audio stream.
    settings.filmAudioTrack = 1;
    app.setDeliverySettings(settings);
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::film)) << app.actBatchProblem(ExportOutput::film).value_or("");

    const auto folder = app.exportActBatch(dir.path(), ExportOutput::film, false);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto files = folderEntries(*folder);
    ASSERT_EQ(files, (std::vector<std::string>{"01_Act 1_TC01-00-00-00_Film.mov", "02_Act 2_TC02-00-00-00_Film.mov"}));
    for (const std::string& file : files) {
        const auto probed = probe(*folder / file);
        EXPECT_FALSE(stream(probed, "video").is_null()) << file;
        EXPECT_TRUE(stream(probed, "audio").is_null()) << file;
    }
}

TEST_F(ExportRun, SingleCueClickExportRefusesAStartBeforeZeroAndNamesItsFiles)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 8), false));
    app.setCueName("");
    app.setCountInBeats(4); // 2 s at 120 bpm
    // The cue starts at 1 s and the count-in takes 2 s, so the file would have to begin at -1 s,
    // which no start timecode can express.
    app.smpteTimecode = "00:00:01:00";
    // Without a cue name the click track falls back to "ClickTrack" and the movie to "Untitled".
    // The lengths 13 and 11 cut each name just after "_TC", leaving the timecode out of the
    // comparison.
    EXPECT_EQ(app.clickTrackFilenameTemplate("48kHz", 24, 1).substr(0, 13), "ClickTrack_TC");
    EXPECT_EQ(app.exportFilenameTemplate().substr(0, 11), "Untitled_TC");

    const fs::path destination = dir.file("click.wav");
    app.exportClickTrack(destination, 48000, 16, 1, 1.0f);
    EXPECT_FALSE(app.isExporting());
    EXPECT_EQ(app.exportError(), "The export starts before zero. Set the cue\u2019s start timecode later than its lead-in.");

    app.setCueName("Main Title");
    app.smpteTimecode = "01:00:00:00";
    // The name states where the file starts, not the cue: 01:00:00:00 less 2 s of count-in is
    // 00:59:58:00. The space in the cue name becomes an underscore.
    EXPECT_EQ(app.clickTrackFilenameTemplate("48kHz", 16, 1), "Main_Title_TC00-59-58-00_48kHz_16bit_mono.wav");
    app.exportClickTrack(destination, 48000, 16, 1, 1.0f);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    // The stamp agrees with the file name: 00:59:58:00 is 3598 s.
    EXPECT_EQ(bextTimeReference(destination), 3598LL * 48000);
    EXPECT_NEAR(probedDuration(destination), app.totalVideoDuration() + 2, 0.001);
    EXPECT_EQ(stream(probe(destination), "audio").value("channels", 0), 1);
    EXPECT_EQ(ui->notifications.size(), 1u);
}

TEST_F(ExportRun, CueBatchStopsBeforeItBeginsOnACueWithoutAStart)
{
    makeShortShow({"A", "B"});
    app.setExportAllCues(true);
    // The cue not open in the editor: the open one carries the editor's own start.
    const std::string broken = activeAct().selectedCueID == cueNamed("A") ? "B" : "A";
    app.modifyShow([&](std::optional<ShowProject>& show) {
        for (ShowCue& cue : show->acts.front().cues)
            if (cue.name == broken)
                cue.project.smpteTimecode = "not a timecode";
    });
    // Readiness does not catch the unreadable start. The batch call checks it, returns no folder
    // and sets the error before an export begins, so nothing needs waiting for.
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::click));
    EXPECT_FALSE(app.exportCueBatch(dir.path(), ExportOutput::click, true));
    EXPECT_FALSE(app.isExporting());
    EXPECT_EQ(app.exportError(), "MIDI or start timecode is unavailable for \u201C" + broken + "\u201D.");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"A.mid", "B.mid"}));
}

TEST_F(ExportRun, ExportPanelSuggestsTheDeliveryNameAndCancellingItDoesNothing)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 4), false));
    app.setCueName("1M1");
    const std::string suggested = app.deliveryFilename(ExportOutput::click);
    // Answers are queued before the panel is asked for, and an empty one stands for Cancel.
    ui->answerSavePanel(std::nullopt);
    app.presentDeliveryPanel(ExportOutput::click);
    EXPECT_FALSE(app.isExporting());

    ui->answerSavePanel(dir.file(suggested));
    app.presentDeliveryPanel(ExportOutput::click);
    // The cancelled panel was recorded too, so the one that was answered with a path is at index
    // 1.
    ASSERT_EQ(ui->savePanels.size(), 2u);
    EXPECT_EQ(ui->savePanels[1].title, "Export Cue");
    EXPECT_EQ(ui->savePanels[1].prompt, "Export");
    EXPECT_EQ(ui->savePanels[1].suggestedName, suggested);
    EXPECT_EQ(ui->savePanels[1].fileExtensions, std::vector<std::string>{"wav"});
    ASSERT_TRUE(app.isExporting());
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_TRUE(fs::exists(dir.file(suggested)));
}

// A cue export that ends after its document was replaced records its start in no document: the
// same cue or show opened again meanwhile keeps what it was saved with and stays unchanged.
TEST_F(ExportRun, AnExportEndingAfterItsDocumentWasReopenedRecordsNoStart)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 8), false));
    app.smpteTimecode = "01:00:00:00";
    const fs::path project = dir.file("1M1.velmoraproj");
    ASSERT_TRUE(app.writeProject(project, true)) << app.saveError().value_or("");
    ASSERT_FALSE(app.hasUnsavedChanges());

    const fs::path first = dir.file("first.wav");
    app.exportDelivery(first, ExportOutput::click, false);
    ASSERT_TRUE(app.isExporting());
    // The main loop has not run since the export began, so its end cannot have been handled yet.
    // The project is thus replaced first, and the end then meets a document other than the one it
    // started from.
    ASSERT_TRUE(app.openProject(project)) << app.loadError().value_or(""); // reverted to the saved cue
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_FALSE(app.exportError());
    EXPECT_TRUE(fs::exists(first)); // the file itself is delivered
    // The project was saved before the export, so the reopened cue has no recorded start. A value
    // here could come only from the export that outlived its document.
    EXPECT_FALSE(app.lastExportedStartTimecode());
    EXPECT_FALSE(app.hasUnsavedChanges());

    // The reopened cue's own export records its start.
    app.exportDelivery(dir.file("second.wav"), ExportOutput::click, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_EQ(app.lastExportedStartTimecode(), app.deliveryStartTimecode());
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(ExportRun, AShowCueExportEndingAfterTheShowWasReopenedLeavesItsCuesAlone)
{
    makeShortShow({"A", "B"});
    ASSERT_FALSE(app.isShowExport());
    const fs::path package = dir.file("Show.velmoraproj");
    ASSERT_TRUE(app.writeShow(package, true)) << app.saveError().value_or("");
    const Uuid selected = *activeAct().selectedCueID;
    // Looks the cue up in the stored show by id, apart from the value held for the open cue. The
    // explicit return type of the last line matches the cue's optional field, and a missing cue
    // fails the test instead of passing as "no start".
    const auto recorded = [&] {
        for (const ShowCue& cue : app.show()->allCues())
            if (cue.id == selected)
                return cue.project.lastExportedStartTimecode;
        ADD_FAILURE() << "the selected cue is gone";
        return std::optional<std::string>();
    };

    app.exportDelivery(dir.file("first.wav"), ExportOutput::click, false);
    ASSERT_TRUE(app.isExporting());
    ASSERT_TRUE(app.openProject(package)) << app.loadError().value_or(""); // the same cues, same ids
    // Matching by cue id alone would let the old export write into the reopened show, since the id
    // is there again. The checks below show that it does not.
    ASSERT_TRUE(app.show()->actID(selected)); // the exported cue is back under the same id
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_FALSE(app.exportError());
    // The start is kept in two places, in the show's stored cue and in the state for the open cue.
    // Both are checked here and again after the second export.
    EXPECT_FALSE(recorded());
    EXPECT_FALSE(app.lastExportedStartTimecode());
    EXPECT_FALSE(app.hasUnsavedChanges());

    // Exported from the reopened show, the cue keeps its start.
    app.selectShowCue(selected);
    ASSERT_FALSE(app.isShowExport());
    app.exportDelivery(dir.file("second.wav"), ExportOutput::click, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    EXPECT_EQ(recorded(), app.deliveryStartTimecode());
    EXPECT_EQ(app.lastExportedStartTimecode(), app.deliveryStartTimecode());
    EXPECT_TRUE(app.hasUnsavedChanges());
}

// A 29.97 drop-frame cue: its start reaches every written file as drop-frame time. 01:00:00;00 is
// frame 107892, 3599.9964 s of real time, not the 3600 s a non-drop reading would give.
TEST_F(ExportRun, ADropFrameStartReachesTheWrittenFiles)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 4), false));
    app.setCueFrameRate(29.97);
    app.smpteTimecode = "01:00:00;00";
    app.setAdditionalVideoTime(0);
    app.setExportMatchSource(false);
    app.setSelectedFrameRate(AppState::FrameRate::twentyNineNineSeven);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    ASSERT_EQ(app.projectFrameRate(), AppState::FrameRate::twentyNineNineSeven);
    // One hour at 30 labels a second is 108,000. Drop-frame counting skips 2 labels in 54 of the
    // 60 minutes, 108 in all, leaving frame 107,892. At 30000/1001 frames a second that is
    // 3599.9964 s, or 172,799,827.2 samples before rounding.
    const std::int64_t referenceSamples = std::llround(107892.0 * 1001.0 / 30000.0 * 48000.0);
    ASSERT_EQ(referenceSamples, 172799827);

    // The delivery dispatch: the click track's Broadcast Wave reference and the movie's timecode track.
    const fs::path click = dir.file("click.wav");
    app.exportDelivery(click, ExportOutput::click, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    // A non-drop reading would give 172,800,000 samples, 173 more than expected, so an exact
    // comparison tells the two apart.
    EXPECT_EQ(bextTimeReference(click), referenceSamples);

    const fs::path movie = dir.file("overlay.mov");
    app.exportDelivery(movie, ExportOutput::video, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto video = stream(probe(movie), "video");
    ASSERT_FALSE(video.is_null());
    // The semicolon before the frames marks drop-frame counting, so the separator is part of what
    // is checked.
    EXPECT_EQ(video["tags"].value("timecode", ""), "01:00:00;00");

    // The single click export of the open cue reads the same start.
    const fs::path single = dir.file("single.wav");
    app.exportClickTrack(single, 48000, 24, 2, 1.0f);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    EXPECT_EQ(bextTimeReference(single), referenceSamples);
}

// A 29.97 drop-frame act and a 24 fps act over 25 fps films: under "Match Film" their overlay movies and
// films run at the films' 25 fps, and their timecode tracks still count each act's own numbering from its
// start; so does a drop-frame cue's overlay movie at a rate chosen by hand.
TEST_F(ExportRun, MoviesAtAnotherRateCountTheActsNumbering)
{
    makeShortShow({"Opening"});
    // The rate comes first, then drop-frame counting, then a start written in that numbering. The
    // second act is added afterwards and keeps a numbering of its own, as its 02:00:00:00 start
    // shows.
    ASSERT_TRUE(app.setShowFrameRate(29.97));
    app.setDropFrame(true);
    ASSERT_TRUE(app.setShowStartTimecode("01:00:00;00"));
    addSecondAct();
    linkFilms(0);
    app.setExportScope(ExportScope::show);
    app.setExportAllActs(true);
    ShowExportSettings settings;
    settings.matchSource = true;
    settings.resolution = "1080p (HD)";
    app.setDeliverySettings(settings);
    // Confirms that matching took the films' rate. At the act's own rate the test could not tell
    // the act's numbering from the movie's.
    ASSERT_DOUBLE_EQ(app.deliveryFrameRate(), 25);

    for (const ExportOutput output : {ExportOutput::video, ExportOutput::film}) {
        ASSERT_TRUE(app.canExportDelivery(output)) << app.actBatchProblem(output).value_or("");
        const auto folder = app.exportActBatch(dir.path(), output, false);
        ASSERT_TRUE(folder);
        ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
        ASSERT_FALSE(app.exportError()) << *app.exportError();
        const auto files = folderEntries(*folder);
        ASSERT_EQ(files.size(), 2u);
        const std::vector<std::string> starts{"01:00:00;00", "02:00:00:00"};
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto probed = probe(*folder / files[i]);
            EXPECT_EQ(stream(probed, "video")["avg_frame_rate"], "25/1") << files[i];
            EXPECT_EQ(stream(probed, "video")["tags"].value("timecode", ""), starts[i]) << files[i];
            // ffprobe lists a QuickTime timecode track as a data stream. Its tag is checked beside
            // the video stream's so that both state the act's start.
            EXPECT_EQ(stream(probed, "data")["tags"].value("timecode", ""), starts[i]) << files[i];
        }
    }
}

TEST_F(ExportRun, ACuesMovieAtAChosenRateCountsTheCuesNumbering)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 2), false));
    app.setCueFrameRate(29.97);
    app.smpteTimecode = "01:00:10;00";
    app.setAdditionalVideoTime(0);
    app.setExportMatchSource(false);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    const std::string start = "01:00:10;00";
    // Neither rate is the cue's 29.97, one being above 24 fps and one just below. The pictures
    // must run at the chosen rate while the start keeps its drop-frame form.
    for (const auto& [rate, frameRate] : {std::pair{AppState::FrameRate::twentyFive, "25/1"},
                                          std::pair{AppState::FrameRate::twentyThreeNineEight, "24000/1001"}}) {
        app.setSelectedFrameRate(rate);
        // The rate's label in the name gives each pass its own file, so the second probe cannot
        // read the first movie.
        const fs::path movie = dir.file("cue " + std::string(AppStateTypes::label(rate)) + ".mov");
        app.exportDelivery(movie, ExportOutput::video, false);
        ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
        ASSERT_FALSE(app.exportError()) << *app.exportError();
        const auto probed = probe(movie);
        EXPECT_EQ(stream(probed, "video")["avg_frame_rate"], frameRate);
        EXPECT_EQ(stream(probed, "video")["tags"].value("timecode", ""), start) << frameRate;
        EXPECT_EQ(stream(probed, "data")["tags"].value("timecode", ""), start) << frameRate;
    }
}

// A cue batch of a drop-frame act, at each export rate: every cue's overlay movie counts the act's own drop-frame
// numbering from the cue's start, whatever rate its pictures run at; the second cue starts past a minute's drops.
struct DropFrameBatch {
    double actRate;
    double exportRate;
    // Starts of cues A and B in that order, written in the act's drop-frame numbering. Their
    // number also sets how many files the batch must write.
    std::vector<std::string> starts;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter when a
// test fails, in place of a dump of raw bytes.
void PrintTo(const DropFrameBatch& batch, std::ostream* out)
{
    *out << batch.actRate << " drop frame at " << batch.exportRate;
}

class CueBatchTimecode : public ExportRun, public ::testing::WithParamInterface<DropFrameBatch> {};

TEST_P(CueBatchTimecode, EachOverlayMovieCountsTheActsDropFrameNumbering)
{
    const DropFrameBatch& batch = GetParam();
    const TimecodeNumbering numbering{batch.actRate, true};
    // At 480 bpm a 4/4 bar lasts 0.5 s. The two starts lie almost a minute apart, so the cues do
    // not overlap.
    makeShortShow({"A", "B"}, 480); // half a second each
    ASSERT_TRUE(app.setShowFrameRate(batch.actRate));
    app.setDropFrame(true);
    for (std::size_t i = 0; i < batch.starts.size(); ++i) {
        // The start setter works on the open cue, so each cue is selected first. The check that
        // follows reads the open cue's start and not the setter's result.
        app.selectShowCue(cueNamed(i == 0 ? "A" : "B"));
        app.setCueStartTimecode(batch.starts[i]); // refused as no change where the cue starts there already
        ASSERT_EQ(app.smpteTimecode, batch.starts[i]);
    }
    app.setExportAllCues(true);
    ShowExportSettings settings = app.deliverySettings();
    settings.matchSource = false;
    settings.frameRate = batch.exportRate;
    settings.resolution = "1080p (HD)";
    app.setDeliverySettings(settings);
    ASSERT_TRUE(app.canExportDelivery(ExportOutput::video));

    const auto folder = app.exportCueBatch(dir.path(), ExportOutput::video, false);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto files = folderEntries(*folder);
    ASSERT_EQ(files.size(), batch.starts.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // Reads the movie's timecode back and compares it with the cue's start in the act's
        // numbering, whatever the pictures' own rate is.
        expectTimecode(*folder / files[i], batch.starts[i], numbering);
    }
}

std::vector<DropFrameBatch> dropFrameBatches()
{
    std::vector<DropFrameBatch> batches;
    // Minute 61 is not a multiple of ten, so at 29.97 it skips labels 00 and 01 and 01:01:00;02 is
    // its first frame. A reading without drops would land on a different frame.
    for (const double rate : allExportRates())
        batches.push_back({29.97, rate, {"01:00:03;18", "01:01:00;02"}});
    // At 59.94 four labels are skipped instead of two, so the same minute opens at 01:01:00;04.
    // The rates cover one far below the act's, one unrelated to it and its own.
    for (const double rate : {23.976, 25.0, 59.94})
        batches.push_back({59.94, rate, {"01:00:03;36", "01:01:00;04"}});
    return batches;
}

// Test names may hold only letters, digits and underscores and must differ within the suite, so
// the act rate and the export rate are both turned into name parts.
INSTANTIATE_TEST_SUITE_P(ExportRates, CueBatchTimecode, ::testing::ValuesIn(dropFrameBatches()),
                         [](const testing::TestParamInfo<DropFrameBatch>& info) {
                             return rateName({info.param.actRate, info.index}) + "_at_"
                                  + rateName({info.param.exportRate, info.index});
                         });

// The two single cue exports that no panel reaches: the transparent movie replaces the file that was there and is
// shown, with the start it was made from recorded; the black bars are shown without a notice.
TEST_F(ExportRun, SingleCueOverlayMovieAndBlackBarsReplaceTheFileAndShowIt)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 2), false));
    app.setAdditionalVideoTime(0);
    app.smpteTimecode = "01:00:10:00";
    app.setSelectedFrameRate(AppState::FrameRate::twentyFive);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    const fs::path movie = dir.file("1M1 Overlay.mov");
    writeFile(movie, "an earlier export");

    app.exportVideo(movie);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const auto video = stream(probe(movie), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video.value("codec_name", ""), "prores");
    EXPECT_EQ(video.value("width", 0), 1920);
    EXPECT_EQ(video.value("height", 0), 1080);
    // The frame count rounds up to cover a part frame, with the same small allowance for
    // floating-point noise as in the overlay movie test above.
    EXPECT_EQ(std::stoll(video.value("nb_read_frames", "0")),
              static_cast<long long>(std::ceil(app.totalVideoDuration() * 25 - 1e-9)));
    // The recorded start is the timecode at offset zero from the cue's start, as this cue has no
    // count-in to move the file's beginning earlier.
    EXPECT_EQ(app.lastExportedStartTimecode(), app.smpteString(-0.0));
    EXPECT_EQ(ui->revealed, std::vector<std::vector<fs::path>>{{movie}});
    EXPECT_EQ(ui->notifications.size(), 1u);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    const fs::path bars = dir.file("Bars.png");
    app.exportFramingOverlay(bars);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_FALSE(app.exportError()) << *app.exportError();
    const QImage image(QString::fromStdString(bars.string()));
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // 2.39:1 in a 1080p frame leaves bars of 138 rows above and below.
    EXPECT_EQ(qAlpha(image.pixel(960, 10)), 255);
    // A picture 1920 wide at 2.39:1 is about 803 rows high, and (1080 - 803) / 2 gives the 138
    // rows. Row 10 lies in the upper bar and is opaque; row 540 is mid-picture and must stay
    // clear.
    EXPECT_EQ(qAlpha(image.pixel(960, 540)), 0);
    EXPECT_EQ(ui->revealed.back(), std::vector<fs::path>{bars});
    EXPECT_EQ(ui->notifications.size(), 1u) << "black bars post no notice";

    // A failure ends the export with its message and progress at zero.
    app.exportFramingOverlay(dir.file("Gone/Bars.png"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    ASSERT_TRUE(app.exportError());
    EXPECT_NE(app.exportError()->find("\u201CBars.png\u201D"), std::string::npos) << *app.exportError();
    EXPECT_EQ(app.exportProgress(), 0.0);
}

// A cancel that comes once the new file has taken the destination's place finds the export done: the
// file is reported, shown and its start recorded, as for any finished export.
TEST_F(ExportRun, ACancelAfterTheNewFileIsInPlaceFindsTheExportDone)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1M1.mid", 2), false));
    app.setAdditionalVideoTime(0);
    app.smpteTimecode = "01:00:10:00";
    app.setExportMatchSource(false);
    app.setSelectedFrameRate(AppState::FrameRate::twentyFive);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    for (const ExportOutput output : {ExportOutput::click, ExportOutput::video, ExportOutput::framing}) {
        SCOPED_TRACE(static_cast<int>(output));
        const fs::path file = dir.file(output == ExportOutput::click   ? "late.wav"
                                       : output == ExportOutput::video ? "late.mov"
                                                                       : "late.png");
        writeFile(file, "an earlier export");
        // Cleared on each pass, so the start found at the end must come from this export and not
        // from the previous output's.
        app.setLastExportedStartTimecode(std::nullopt);
        const std::size_t shown = ui->revealed.size();
        app.exportDelivery(file, output, true);
        ASSERT_TRUE(app.isExporting());
        // The main thread waits, so the export's end cannot be handled before the cancel.
        QElapsedTimer waited;
        waited.start();
        // Watches the content and not the file's existence, because an earlier file already stands
        // at the destination. The wait has a limit, and the assertion after it tells a timeout
        // from a replaced file.
        while (readFile(file) == "an earlier export" && waited.elapsed() < waitLimitMs)
            QThread::msleep(2);
        ASSERT_NE(readFile(file), "an earlier export");
        // The new file is in place but its completion still waits for the main loop, so this
        // cancel falls between the two.
        app.cancelExport();
        ASSERT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
        EXPECT_FALSE(app.exportError());
        // Full progress sets this apart from a cancel that took effect, which would have ended at
        // zero.
        EXPECT_DOUBLE_EQ(app.exportProgress(), 1.0);
        EXPECT_EQ(app.lastExportedStartTimecode(), app.deliveryStartTimecode());
        ASSERT_EQ(ui->revealed.size(), shown + 1);
        EXPECT_EQ(ui->revealed.back(), std::vector<fs::path>{file});
    }
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// Which outputs may start, scope by scope: a film never for a cue, black bars only where they are shown and never in
// a batch, nothing at all while an export runs, and no act batch while an act has neither a film nor a cue.
TEST_F(ExportRun, ReadinessRefusesEachOutputWhereItCannotStart)
{
    makeShortShow({"1M1", "1M2"});
    addSecondAct();
    linkFilms();
    chooseSmallPictures();
    struct Scope {
        const char* name;
        ExportScope scope;
        bool allCues, allActs;
        // Whether black bars may be exported in this scope while they are shown. Both batches say
        // no, because the bars are a single picture.
        bool blackBars; // when shown
    };
    const std::vector<Scope> scopes{
        {"single cue", ExportScope::cue, false, false, true},
        {"cue batch", ExportScope::cue, true, false, false},
        {"show", ExportScope::show, false, false, true},
        {"act batch", ExportScope::show, false, true, false},
    };
    for (const Scope& s : scopes) {
        app.setExportScope(s.scope);
        app.setExportAllCues(s.allCues);
        app.setExportAllActs(s.allActs);
        EXPECT_TRUE(app.canExportDelivery(ExportOutput::click)) << s.name;
        EXPECT_TRUE(app.canExportDelivery(ExportOutput::video)) << s.name;
        if (s.scope == ExportScope::cue) {
            EXPECT_FALSE(app.canExportDelivery(ExportOutput::film)) << s.name;
        }
        // Turning the bars on, off and on again separates the two conditions, scope and
        // visibility. They are left on so that the refusal below can be due only to the running
        // export.
        app.setShowBlackBars(true);
        EXPECT_EQ(app.canExportDelivery(ExportOutput::framing), s.blackBars) << s.name;
        app.setShowBlackBars(false);
        EXPECT_FALSE(app.canExportDelivery(ExportOutput::framing)) << s.name;
        app.setShowBlackBars(true);
        // Sets the flag without starting an export, so readiness can be asked at leisure. It has
        // to be cleared again, or the next scope would refuse everything.
        app.setIsExporting(true);
        for (const ExportOutput output : {ExportOutput::film, ExportOutput::video, ExportOutput::click, ExportOutput::framing})
            EXPECT_FALSE(app.canExportDelivery(output)) << s.name << " while exporting";
        app.setIsExporting(false);
    }

    // This act has an id, a name and an origin but no cues and no film. The state is still in the
    // act batch scope from the last pass, so one act with nothing to deliver blocks each output
    // for the whole batch.
    ShowAct empty;
    empty.id = Uuid::random();
    empty.name = "Act 3";
    empty.origin = "03:00:00:00";
    app.modifyShow([&](std::optional<ShowProject>& show) { show->acts.push_back(empty); });
    ASSERT_TRUE(app.isBatchActExport());
    for (const ExportOutput output : {ExportOutput::film, ExportOutput::video, ExportOutput::click, ExportOutput::framing})
        EXPECT_FALSE(app.canExportDelivery(output)) << "an act with neither film nor cue";
}
