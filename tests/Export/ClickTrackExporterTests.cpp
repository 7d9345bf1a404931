/*
 * Writes click schedules to WAV files in a temporary folder and reads them back, comparing header
 * fields and samples with values worked out separately. The expected signal is mixed here from the
 * synthesiser's own click sounds, so placement, cutting, gain and clipping can be checked frame by
 * frame. writeSchedule produces the audio, while exportFile takes a whole delivery and adds a time
 * reference. Refusals, cancels and disk faults must leave the old file at the destination
 * unchanged and no hidden file beside it. What a killed export leaves is cleared by a later export
 * into the same folder.
 */
#include "Export/ClickTrackExporter.h"

#include "Click/UREIClickSynthesis.h"
#include "ExportWorkflow/ExportCancelFlag.h"
#include "Platform/Error.h"

#include "Support/DiskFaults.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using ClickTrackExporter::Event;
using velmora::test::readBytes;
using velmora::test::readLittleEndian;
using velmora::test::readPcmWav;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The code of this writer's error; a file error's code negated; 0 when nothing is thrown.
int writerCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        // The sign keeps the two kinds apart: a file error with code 4 comes back as -4 and cannot
        // pass for the writer's own code 4. Exceptions of other types are not caught.
        return e.domain() == Error::Domain::clickTrackExporter ? e.code() : -e.code();
    }
    return 0;
}

class ClickTrackExporterTest : public ::testing::Test {
protected:
    // Declared before the path, which is built from it during initialisation. Each test gets a new
    // fixture and with it a folder of its own.
    velmora::test::TempDir dir;
    std::filesystem::path wav = dir.file("Cue_Click.wav");

    void write(const std::vector<Event>& events, double duration, int rate = 48000, int bits = 16, int channels = 1,
               const ClickTrackExporter::ProgressCallback& progress = {}, const ClickTrackExporter::CancelTest& cancel = {})
    {
        // Writes over whatever the fixture's path already holds, so a test can call it in a loop.
        ClickTrackExporter::writeSchedule(events, duration, wav, rate, bits, channels, 1.0f, progress, cancel);
    }

    // Only the destination (and what the test put there) remains: no hidden temporary file.
    void expectNoLeftovers() { EXPECT_TRUE(velmora::test::hiddenEntries(dir.path()).empty()); }
};

// The expected signal: each click's sound placed at its own frame, quantised like any 16/24-bit writer.
std::vector<std::int32_t> expectedMix(std::size_t frames, int bits,
                                      const std::vector<std::pair<std::size_t, std::vector<float>>>& placed)
{
    // Clicks are summed in double precision and limited only once at the end, so overlapping
    // sounds add up before clipping. What runs past the last frame is dropped.
    std::vector<double> mix(frames, 0.0);
    for (const auto& [start, sound] : placed)
        for (std::size_t i = 0; i < sound.size() && start + i < frames; ++i)
            mix[start + i] += sound[i];
    const double scale = bits == 16 ? 32768.0 : 8388608.0;
    std::vector<std::int32_t> out(frames);
    // Full scale upwards would be 32768 in 16 bits, one more than fits, so the result is limited
    // again to 32767. Downwards -32768 fits as it is.
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<std::int32_t>(std::clamp(std::nearbyint(std::clamp(mix[i], -1.0, 1.0) * scale), -scale, scale - 1));
    return out;
}

void expectSamplesNear(const std::vector<std::int32_t>& actual, const std::vector<std::int32_t>& expected)
{
    // Lengths first, as the loop indexes both lists. The loop then allows one step of rounding
    // difference and leaves this helper at the first bad frame, so one shifted click does not
    // report thousands of failures.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_LE(std::abs(actual[i] - expected[i]), 1) << "frame " << i;
}

TEST_F(ClickTrackExporterTest, EveryClickLandsOnItsSampleInEveryChannel)
{
    struct Case { int rate; int bits; int channels; };
    for (const Case c : {Case{48000, 16, 1}, Case{48000, 24, 2}, Case{44100, 16, 2}}) {
        // The sum only tells the cases apart in a failure: 48017, 48026 and 44118.
        SCOPED_TRACE(c.rate + c.bits + c.channels);
        const double r = c.rate;
        // Frames chosen on both sides of rounding, across the 65,536-frame block boundary and near the end.
        const std::vector<std::pair<double, bool>> clicks{
            {0, true}, {(1000 + 0.4) / r, false}, {(65530 - 0.4) / r, true}, {(100000 + 0.2) / r, false}, {(131070) / r, false}};
        std::vector<Event> events;
        // Given out of order: the writer sorts them.
        for (auto it = clicks.rbegin(); it != clicks.rend(); ++it)
            events.push_back({it->first, it->second, 1.0f, std::nullopt});
        const double duration = 131100 / r;
        write(events, duration, c.rate, c.bits, c.channels);

        const auto down = UREIClickSynthesis::generateClick(r, true, 1.0);
        const auto beat = UREIClickSynthesis::generateClick(r, false, 1.0);
        // Start times go to the nearest frame: 1000.4 becomes 1000 and 65529.6 becomes 65530. The
        // click at 65530 sounds across frame 65536, so its tail has to carry over into the next
        // block. The one at 131070 has only 30 frames left before the end.
        const std::vector<std::size_t> frames{0, 1000, 65530, 100000, 131070};
        std::vector<std::pair<std::size_t, std::vector<float>>> placed;
        for (std::size_t i = 0; i < frames.size(); ++i)
            placed.push_back({frames[i], clicks[i].second ? down : beat});
        const auto d = readPcmWav(wav);
        EXPECT_EQ(d.sampleRate, c.rate);
        EXPECT_EQ(d.bits, c.bits);
        ASSERT_EQ(d.channels, c.channels);
        const auto expected = expectedMix(131100, c.bits, placed);
        // Channels are copies of one another, so each is held against the same mix.
        for (const auto& channel : d.samples)
            expectSamplesNear(channel, expected);
        // The sound starts at 0, so the frame after each start must already carry it.
        for (std::size_t f : frames) {
            EXPECT_NE(d.samples[0][f + 1], 0) << f;
            // Frame 0 has no frame before it, and the unsigned subtraction would wrap round to a
            // huge index.
            if (f > 0) {
                EXPECT_EQ(d.samples[0][f - 1], 0) << f;
            }
        }
        expectNoLeftovers();
    }
}

TEST_F(ClickTrackExporterTest, ScheduleRulesForTimesEndsAndGains)
{
    const int rate = 48000;
    const auto down = UREIClickSynthesis::generateClick(rate, true, 1.0);
    const auto beat = UREIClickSynthesis::generateClick(rate, false, 1.0);
    const std::size_t length = down.size(); // 336 frames
    // Takes the sound by value, so the shared original stays as it was for the other cases.
    const auto scaled = [](std::vector<float> s, float g) {
        for (auto& v : s)
            v *= g;
        return s;
    };
    const auto cut = [](std::vector<float> s, std::size_t n) {
        s.resize(n);
        return s;
    };
    const double duration = 1.0; // 48,000 frames
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::pair<std::size_t, std::vector<float>>> placed;
    };
    // Starts are rounded to the nearest frame: 47999.7 becomes 48000, one past the last frame, so
    // that click is left out. Ends are rounded up instead: 100.5 frames after the start still
    // keeps 101. An end that is not finite drops the click, whereas having no end at all lets it
    // play out. In the overlap case the sounds are added before the sum is clipped.
    const std::vector<Case> cases{
        {"left out: at the duration, negative, not a number, rounding to the total",
         {{1.0, true, 1, {}}, {-0.001, true, 1, {}}, {nan, true, 1, {}}, {inf, true, 1, {}}, {(48000 - 0.3) / 48000.0, true, 1, {}}},
         {}},
        {"end halfway through the sound cuts it there",
         {{0.1, true, 1, 0.1 + 100 / 48000.0}}, {{4800, cut(down, 100)}}},
        {"end between two frames keeps the frame it reaches into",
         {{0.1, true, 1, 0.1 + 100.5 / 48000.0}}, {{4800, cut(down, 101)}}},
        {"end not after the start, or infinite, leaves the click out",
         {{0.1, true, 1, 0.1}, {0.2, true, 1, 0.1}, {0.3, true, 1, inf}, {0.4, true, 1, nan}}, {}},
        {"end after the sound lets it play out",
         {{0.1, false, 1, 0.5}}, {{4800, beat}}},
        {"gain 2 plays as 1, -1 is silent, not a number plays as 1, 0.5 halves",
         {{0.1, true, 2, {}}, {0.2, true, -1, {}}, {0.3, true, std::numeric_limits<float>::quiet_NaN(), {}}, {0.4, false, 0.5f, {}}},
         {{4800, down}, {14400, down}, {19200, scaled(beat, 0.5f)}}},
        {"overlapping clicks are summed and clipped",
         {{0.1, true, 1, {}}, {0.1, true, 1, {}}, {0.1 + 5 / 48000.0, false, 1, {}}},
         {{4800, down}, {4800, down}, {4805, beat}}},
        {"an empty schedule is silence of the full length", {}, {}},
    };
    // The cuts after 100 and 101 frames and the overlap 5 frames in mean something only while the
    // sound is longer than that. At 48 kHz, 336 frames are 7 ms.
    ASSERT_EQ(length, 336u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.events, duration, rate);
        const auto d = readPcmWav(wav);
        expectSamplesNear(d.samples.at(0), expectedMix(48000, 16, c.placed));
    }
}

TEST_F(ClickTrackExporterTest, AClippedPeakIsTheLargestSampleOfItsDepth)
{
    // Thirty-two downbeats at once drive the sum far past full scale, both ways.
    const std::vector<Event> pile(32, Event{0.01, true, 1, {}});
    // Dropping the low 8 bits of 8388607 gives 32767, the largest 16-bit sample.
    for (const auto& [bits, largest] : {std::pair{16, 8388607 >> 8}, std::pair{24, 8388607}}) {
        SCOPED_TRACE(bits);
        write(pile, 0.05, 48000, bits);
        const auto samples = readPcmWav(wav).samples.at(0);
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        EXPECT_EQ(*high, largest);
        // The negative side reaches one step further than the positive, as in -32768 against
        // 32767.
        EXPECT_EQ(*low, -largest - 1);
        // Where the sum is clipped high it stays high: no sample wrapped round to negative.
        const auto sound = UREIClickSynthesis::generateClick(48000, true, 1.0);
        // The clicks start at 0.01 s, which is frame 480. Wherever 32 copies of the sound add up
        // to full scale or more, the written sample must be the largest one exactly, with no
        // tolerance.
        for (std::size_t i = 0; i < sound.size() && 480 + i < samples.size(); ++i)
            if (sound[i] * 32 >= 1.0f) {
                ASSERT_EQ(samples[480 + i], largest) << i;
            }
    }
}

TEST_F(ClickTrackExporterTest, HeaderAndSizeFollowTheFormat)
{
    struct Case { int rate; int bits; int channels; double duration; std::uint64_t frames; };
    // A partly filled frame counts as a whole one: 1e-6 s is 0.048 of a frame and gives 1, and
    // 24000.5 gives 24001. That last case, in 24-bit mono, also makes an odd number of data bytes,
    // 72003.
    for (const Case c : {Case{48000, 24, 2, 0.5, 24000}, Case{44100, 16, 2, 0.01, 441}, Case{48000, 16, 1, 1e-6, 1},
                         Case{48000, 24, 1, 0.5 + 0.5 / 48000, 24001}}) {
        SCOPED_TRACE(c.frames);
        write({}, c.duration, c.rate, c.bits, c.channels);
        const auto bytes = readBytes(wav);
        const std::uint64_t data = c.frames * static_cast<std::uint64_t>(c.channels * c.bits / 8);
        // 44 bytes of header come before the samples. RIFF chunks are padded to an even length, so
        // 72003 bytes of data are followed by one more.
        ASSERT_EQ(bytes.size(), 44 + data + data % 2);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // The RIFF size leaves out its own first eight bytes but includes the padding byte. The
        // data size at offset 40 does not count the padding.
        EXPECT_EQ(readLittleEndian(bytes, 4, 4), bytes.size() - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        // Format tag 1 stands for plain PCM.
        EXPECT_EQ(readLittleEndian(bytes, 20, 2), 1u);
        EXPECT_EQ(readLittleEndian(bytes, 22, 2), static_cast<std::uint64_t>(c.channels));
        EXPECT_EQ(readLittleEndian(bytes, 24, 4), static_cast<std::uint64_t>(c.rate));
        EXPECT_EQ(readLittleEndian(bytes, 28, 4), static_cast<std::uint64_t>(c.rate * c.channels * c.bits / 8));
        EXPECT_EQ(readLittleEndian(bytes, 32, 2), static_cast<std::uint64_t>(c.channels * c.bits / 8));
        EXPECT_EQ(readLittleEndian(bytes, 34, 2), static_cast<std::uint64_t>(c.bits));
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        EXPECT_EQ(readLittleEndian(bytes, 40, 4), data);
    }
}

TEST_F(ClickTrackExporterTest, RefusedConfigurationsWriteNothing)
{
    // An earlier file at the destination makes it visible if a refusal touches it.
    velmora::test::writeFile(wav, "old take");
    bool progressed = false;
    const auto progress = [&](double) { progressed = true; };
    // Rate and channel count are passed on as 64-bit values, so 70000 channels reach the writer
    // undiminished.
    const auto tryWrite = [&](double duration, std::int64_t rate, int bits, std::int64_t channels) {
        return writerCode([&] { ClickTrackExporter::writeSchedule({{0, true, 1, {}}}, duration, wav, rate, bits, channels, 1, progress); });
    };
    // The codes separate the reasons: 1 for the format, 2 for a duration that is not positive and
    // finite, 3 and 4 for lengths that are too great.
    EXPECT_EQ(tryWrite(1, 48000, 8, 1), 1);
    EXPECT_EQ(tryWrite(1, 48000, 32, 1), 1);
    EXPECT_EQ(tryWrite(1, 0, 16, 1), 1);
    EXPECT_EQ(tryWrite(1, 48000, 16, 0), 1);
    EXPECT_EQ(tryWrite(1, 48000, 16, 70000), 1); // more channels than a WAV header holds
    EXPECT_EQ(tryWrite(0, 48000, 16, 1), 2);
    EXPECT_EQ(tryWrite(-1, 48000, 16, 1), 2);
    EXPECT_EQ(tryWrite(nan, 48000, 16, 1), 2);
    EXPECT_EQ(tryWrite(inf, 48000, 16, 1), 2);
    // This duration is finite, but its frame count is far beyond any 64-bit integer, so it must be
    // caught before the conversion.
    EXPECT_EQ(tryWrite(1e300, 48000, 16, 1), 3);
    // 48 kHz, 24-bit stereo: 715,827,200 frames reach the 4 GB limit, checked before anything is written.
    EXPECT_EQ(tryWrite((715827200 - 0.5) / 48000, 48000, 24, 2), 4);
    EXPECT_EQ(tryWrite(1e9, 48000, 24, 2), 4);
    // A refused configuration must not report progress, not even the opening 0.
    EXPECT_FALSE(progressed);
    EXPECT_EQ(velmora::test::readFile(wav), "old take");
    expectNoLeftovers();

    // One frame less passes the size test and reaches the cancel test before any file is made.
    const int code = writerCode([&] {
        // The frame count is rounded up to 715,827,199, and at 6 bytes a frame that is
        // 4,294,963,194 bytes. The cancel test answers yes at once, so the limit can be tried
        // without writing gigabytes.
        ClickTrackExporter::writeSchedule({}, (715827199 - 0.5) / 48000, wav, 48000, 24, 2, 1, progress, [] { return true; });
    });
    EXPECT_EQ(code, 6);
    // An accepted configuration reports progress before it asks about cancelling, which tells this
    // outcome from the refusals above.
    EXPECT_TRUE(progressed);
    EXPECT_EQ(velmora::test::readFile(wav), "old take");
    expectNoLeftovers();
}

TEST_F(ClickTrackExporterTest, ErrorsCarryTheirMessages)
{
    try {
        write({}, 0);
        // Ends the test if nothing was thrown, since the checks in the handler would otherwise be
        // skipped unnoticed.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), Error::Domain::clickTrackExporter);
        EXPECT_EQ(e.code(), 2);
        EXPECT_EQ(e.message(), "Project duration is 0 or invalid; nothing to export.");
    }
    try {
        write({}, 1, 48000, 16, 1, {}, [] { return true; });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Export cancelled.");
    }
}

TEST_F(ClickTrackExporterTest, ProgressRisesFromZeroToOneInBoundedSteps)
{
    std::vector<double> reports;
    // 700 s at 48 kHz are 33,600,000 frames, or 513 blocks of 65,536. That is more than the number
    // of reports allowed below, so the writer cannot report after each block.
    write({{0.5, true, 1, {}}}, 700.0, 48000, 16, 1, [&](double f) { reports.push_back(f); });
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_LE(reports.size(), 502u);
    // Strictly rising: a repeated value, such as a second 1.0 at the end, would fail.
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i], reports[i - 1]);
}

TEST_F(ClickTrackExporterTest, CancellingMidwayKeepsTheOldFileAndLeavesNothing)
{
    velmora::test::writeFile(wav, "old take");
    for (int polls : {2, 3, 9}) { // before the second block, the third, and after the last of eight
        SCOPED_TRACE(polls);
        int seen = 0;
        // Answers yes from the given poll onwards and not just once, so the count says how far the
        // writer got.
        const auto cancel = [&] { return ++seen >= polls; };
        // Eight full blocks are polled once before each block and once after the last, nine times
        // in all. The ninth poll therefore cancels when all the audio is written but the old file
        // is still in place.
        EXPECT_EQ(writerCode([&] { write({{0.1, true, 1, {}}}, 8 * 65536 / 48000.0, 48000, 16, 1, {}, cancel); }), 6);
        EXPECT_EQ(velmora::test::readFile(wav), "old take");
        expectNoLeftovers();
    }
    // The same through the whole delivery, with the cancel coming after the time reference.
    ClickTrackExporter::Delivery delivery{{{0.1, true, 1, {}}}, 1.0, 48000, 24, 2, 1, 10.0};
    // One second is less than a block, so by the same count the audio takes two polls. The fourth
    // belongs to the later part of the delivery.
    int seen = 0;
    EXPECT_EQ(writerCode([&] { ClickTrackExporter::exportFile(delivery, wav, {}, [&] { return ++seen >= 4; }); }), 6);
    EXPECT_EQ(velmora::test::readFile(wav), "old take");
    expectNoLeftovers();
}

TEST_F(ClickTrackExporterTest, TheExportCancelFlagStopsTheWriteWithinABlock)
{
    ExportCancelFlag flag;
    std::vector<double> reports;
    // The flag is raised from the progress of the first block, as the main thread would between two blocks.
    const auto progress = [&](double fraction) {
        reports.push_back(fraction);
        // The opening report of 0 comes before any audio. Raising the flag there would stop the
        // export too early to show anything about blocks.
        if (fraction > 0)
            flag.setValue(true);
    };
    EXPECT_EQ(writerCode([&] { write({}, 60.0, 48000, 24, 2, progress, [&] { return flag.value(); }); }), 6);
    // A minute is 44 blocks, yet only the opening 0 and the first block are reported. More reports
    // would mean that the raised flag was noticed late.
    EXPECT_EQ(reports.size(), 2u);
    // Nothing stood at the destination before, so a cancelled first export must not leave a
    // partial file under the final name.
    EXPECT_FALSE(std::filesystem::exists(wav));
    expectNoLeftovers();
}

TEST_F(ClickTrackExporterTest, AFailingDiskLeavesTheOldFileByteForByte)
{
    velmora::test::writeFile(wav, "old take");
    ClickTrackExporter::Delivery delivery{{{0.1, true, 1, {}}}, 3.0, 48000, 24, 2, 1, 10.0};
    // Each pair names a step and which of its occurrences fails. The second replace must fail as
    // well, so a delivery has at least two. The old file has to survive even then, so the first
    // replace must not yet touch the destination.
    for (const auto& [step, occurrence] : {std::pair{"write", 1}, {"write", 2}, {"write", 4}, {"replace", 1}, {"replace", 2}}) {
        SCOPED_TRACE(std::string(step) + " " + std::to_string(occurrence));
        // Lives for one round of the loop, so a fault set for one pair does not reach the next.
        velmora::test::ScopedWriteFailure failure(step, occurrence);
        try {
            ClickTrackExporter::exportFile(delivery, wav);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::FileCode::writeOutOfSpace);
        }
        EXPECT_EQ(velmora::test::readFile(wav), "old take");
        expectNoLeftovers();
    }
    // A time reference that cannot be written fails the delivery the same way.
    delivery.timeReference = -1;
    // Asks only that some error comes out, whichever kind it is, and that the outcome on disk is
    // the same as for a full disk.
    EXPECT_NE(writerCode([&] { ClickTrackExporter::exportFile(delivery, wav); }), 0);
    EXPECT_EQ(velmora::test::readFile(wav), "old take");
    expectNoLeftovers();
}

TEST_F(ClickTrackExporterTest, FFprobeReadsTheFormatAndTimeReference)
{
    // Without the tool the test is reported as skipped, not as passed.
    if (!velmora::test::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case { int rate; int bits; int channels; const char* codec; };
    for (const Case c : {Case{48000, 24, 2, "pcm_s24le"}, Case{44100, 16, 2, "pcm_s16le"}, Case{48000, 16, 1, "pcm_s16le"}}) {
        SCOPED_TRACE(c.codec);
        ClickTrackExporter::Delivery delivery{{{0, true, 1, {}}, {0.5, false, 1, {}}}, 2.0, c.rate, c.bits, c.channels, 1, 3606.0};
        ClickTrackExporter::exportFile(delivery, wav);
        const auto probe = velmora::test::runTool("ffprobe -v error -show_format -show_streams -of json " + velmora::test::shellQuoted(wav));
        ASSERT_TRUE(probe.has_value());
        const auto json = nlohmann::json::parse(*probe);
        const auto& stream = json.at("streams").at(0);
        // The default values make a missing field fail its comparison instead of throwing out of
        // the test.
        EXPECT_EQ(stream.value("codec_name", ""), c.codec);
        EXPECT_EQ(stream.value("sample_rate", ""), std::to_string(c.rate));
        EXPECT_EQ(stream.value("channels", 0), c.channels);
        // Counted in samples, as the time base of a PCM stream is one sample: 2 s at 48 kHz are
        // 96000.
        EXPECT_EQ(stream.value("duration_ts", 0), 2 * c.rate);
        const auto tags = json.at("format").at("tags");
        // The time reference is stored in samples since zero, not in seconds: 3606 s are
        // 173,088,000 at 48 kHz and 159,024,600 at 44.1 kHz.
        EXPECT_EQ(tags.value("time_reference", ""), std::to_string(3606ll * c.rate));
        // The text may appear under either tag, so description is tried when comment is absent.
        EXPECT_EQ(tags.value("comment", tags.value("description", "")), "Velmora Click");
        expectNoLeftovers();
    }
}

} // namespace

// What an export killed halfway leaves is removed by the next export into that folder, never while the export that
// writes it still runs.
TEST_F(ClickTrackExporterTest, AKilledExportsHiddenFileGoesWithTheNextExportThere)
{
    ClickTrackExporter::Delivery delivery{{{0.1, true, 1, {}}}, 3.0, 48000, 24, 2, 1, 10.0};
    const auto folder = wav.parent_path();
    // Stops the child at the first write whose target already exists, so its hidden file is
    // certain to be on the disk when the folder is listed.
    const auto child = velmora::test::stopAtStep(
        [](std::string_view step, const std::filesystem::path& path) {
            return step == "write" && std::filesystem::exists(path);
        },
        [&] { ClickTrackExporter::exportFile(delivery, folder / "Killed.wav"); });
    ASSERT_TRUE(child->stopped());
    const std::vector<std::string> left = velmora::test::hiddenEntries(folder);
    // With nothing left behind, the later checks would pass without showing anything.
    ASSERT_FALSE(left.empty());

    // The child is only stopped, not gone, so its export still counts as running and this one must
    // leave the hidden file alone.
    ClickTrackExporter::exportFile(delivery, folder / "While it runs.wav");
    EXPECT_EQ(velmora::test::hiddenEntries(folder), left) << "the running export's file stays";
    // Killed, the child gets no chance to tidy up after itself, so its file can disappear only
    // through the export that follows.
    child->kill();
    ClickTrackExporter::exportFile(delivery, wav);
    EXPECT_TRUE(velmora::test::hiddenEntries(folder).empty());
    // Clearing up must not complete the killed delivery: its final name never appears.
    EXPECT_FALSE(std::filesystem::exists(folder / "Killed.wav"));
}
