/*
 * Checks ShowTimecode's formatting and parsing against FFmpeg's timecode numbering, with one
 * parameterised test run for each rate listed at the end. Frame numbers are shared out among
 * threads; each frame is formatted, parsed back, formatted again and compared with FFmpeg's text.
 * Workers only record failures, and the main thread reports them after joining. A last check holds
 * positions far past the end to the final label.
 */
#include "Show/ShowTimecode.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RateCase {
    double fps;
    AVRational exact;
    bool dropFrame;
};

std::string caseName(const testing::TestParamInfo<RateCase>& info)
{
    // Test names may hold only letters, digits and underscores, so the rate is written in
    // thousandths: 29.97 gives "29970DropFrame" or "29970NonDrop", which keeps its two cases
    // apart.
    std::string name = std::to_string(static_cast<int>(std::lround(info.param.fps * 1000)));
    return name + (info.param.dropFrame ? "DropFrame" : "NonDrop");
}

class EveryFrameOfADay : public testing::TestWithParam<RateCase> {};

// Every frame of 24 hours and of the first second past midnight goes frames -> text -> frames
// unchanged, and its text is FFmpeg's counting on past 24 hours; so does the last second of labels.
TEST_P(EveryFrameOfADay, RoundTripsAndMatchesFFmpeg)
{
    const RateCase rate = GetParam();
    AVTimecode reference{};
    ASSERT_EQ(av_timecode_init(&reference, rate.exact, rate.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr), 0);

    const double effective = ShowTimecode::rate(rate.fps);
    ASSERT_EQ(effective, av_q2d(rate.exact));
    // Every label from 00:00:00:00 to 23:59:59 and the last frame; drop-frame numbering skips some.
    const long long nominal = ShowTimecode::nominalRate(rate.fps);
    // Drop frame skips two numbers a minute at nominal 30 and four at 60, except in every tenth
    // minute: 30 / 15 * (1440 - 144) = 2592, leaving 2589408 frames a day.
    const long long skippedPerDay = rate.dropFrame ? nominal / 15 * (1440 - 144) : 0;
    const long long framesPerDay = nominal * 86400 - skippedPerDay;
    const long long pastMidnight = framesPerDay + nominal;
    // The frames before counting stops: at 48 hours, or at 48:00:00;00 where drop frame comes to it first.
    const auto framesEnd =
        static_cast<long long>(std::ceil(ShowTimecode::labelsEnd(rate.fps, rate.dropFrame) * effective - 1e-6));
    const long long lastSecond = framesEnd - nominal;
    const long long count = pastMidnight + nominal;

    // hardware_concurrency may return 0, which would start no workers and check nothing.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<long long> mismatches{0};
    std::vector<std::string> firstFailure(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        // w is copied because the loop goes on changing it; the other captures can be references,
        // as the threads are joined before those locals go.
        threads.emplace_back([&, w] {
            char buffer[AV_TIMECODE_STR_SIZE];
            long long failed = 0;
            for (long long index = w; index < count; index += workers) {
                // Indices from pastMidnight on jump to the last second of labels: at 24 fps, index
                // 2073624 becomes frame 4147176.
                const long long frame = index < pastMidnight ? index : lastSecond + (index - pastMidnight);
                const std::string text = ShowTimecode::string(static_cast<double>(frame) / effective, rate.fps, rate.dropFrame);
                const auto seconds = ShowTimecode::seconds(text, rate.fps);
                const bool roundTrips = seconds && std::llround(*seconds * effective) == frame
                    && ShowTimecode::string(*seconds, rate.fps, rate.dropFrame) == text;
                // Evaluated even when the round trip fails, since it fills the buffer that the
                // failure text prints.
                const bool matches = text == av_timecode_make_string(&reference, buffer, static_cast<int>(frame));
                if (!roundTrips || !matches) {
                    if (failed++ == 0)
                        firstFailure[w] = "frame " + std::to_string(frame) + ": " + text + " vs FFmpeg " + buffer;
                }
            }
            mismatches += failed;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : firstFailure)
        EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(mismatches.load(), 0);

    // Past the last label counting stops on it.
    const std::string last = ShowTimecode::string(static_cast<double>(framesEnd - 1) / effective, rate.fps, rate.dropFrame);
    EXPECT_EQ(ShowTimecode::string(1e9, rate.fps, rate.dropFrame), last);
    EXPECT_EQ(ShowTimecode::placementAtOrAfter(1e9, rate.fps, rate.dropFrame ? "00:00:00;00" : "00:00:00:00"), last);
}

INSTANTIATE_TEST_SUITE_P(AllProjectRates, EveryFrameOfADay,
    testing::Values(RateCase{23.976, {24000, 1001}, false}, RateCase{24, {24, 1}, false},
                    RateCase{25, {25, 1}, false}, RateCase{29.97, {30000, 1001}, false},
                    RateCase{29.97, {30000, 1001}, true}, RateCase{30, {30, 1}, false},
                    RateCase{50, {50, 1}, false}, RateCase{59.94, {60000, 1001}, false},
                    RateCase{59.94, {60000, 1001}, true}, RateCase{60, {60, 1}, false}),
    caseName);

} // namespace
