#include "Platform/FrameGrid.h"
#include "Show/ShowTimecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Rate {
    double fps; // as a project names it
    AVRational rate;
};

const Rate rates[] = {{23.976, {24000, 1001}}, {24, {24, 1}},         {25, {25, 1}},         {29.97, {30000, 1001}},
                      {30, {30, 1}},           {59.94, {60000, 1001}}, {60, {60, 1}}};

// The frames looked at: the first few and those 1 h 59 min in, where a second's double has lost 13 bits.
std::vector<std::int64_t> framesOf(const Rate& r)
{
    const auto late = static_cast<std::int64_t>(std::llround(7140 * av_q2d(r.rate)));
    return {1, 2, 3, late, late + 1, late + 2, late + 1001};
}

// The time bases films stamp a rate's pictures in: its own frame duration, a QuickTime track's (the rate's
// denominator doubled to 10,000 ticks or more) and MPEG's 90 kHz where a frame is a whole number of its ticks.
struct Stamping {
    AVRational unit;
    std::int64_t ticksPerFrame;
};
std::vector<Stamping> stampingsOf(AVRational rate)
{
    std::vector<Stamping> stampings{{av_inv_q(rate), 1}};
    int scale = rate.num, doubling = 1;
    while (scale < 10000) {
        scale *= 2;
        doubling *= 2;
    }
    stampings.push_back({{1, scale}, static_cast<std::int64_t>(rate.den) * doubling});
    if (90000LL * rate.den % rate.num == 0)
        stampings.push_back({{1, 90000}, 90000LL * rate.den / rate.num});
    return stampings;
}

} // namespace

TEST(FrameGrid, APictureStampedOnAFrameBeginsExactlyAtThatFramesStart)
{
    for (const Rate& r : rates)
        for (const Stamping& stamping : stampingsOf(r.rate))
            for (std::int64_t frame : framesOf(r)) {
                SCOPED_TRACE(std::to_string(r.fps) + " fps, frame " + std::to_string(frame) + ", time base 1/"
                             + std::to_string(stamping.unit.den));
                // Equal doubles, not near ones: the player's pick and the timeline's frame compare the same value.
                EXPECT_EQ(FrameGrid::seconds(frame * stamping.ticksPerFrame, stamping.unit), FrameGrid::start(frame, r.rate));
            }
}

// At, just before and just after every boundary, the frame index, the rate as a double and the readout's label
// all name the same frame; a time within the tolerance before a boundary is already in the frame it starts.
TEST(FrameGrid, EveryBoundaryNamesOneFrameInTheIndexAndTheReadout)
{
    const double tolerance = FrameGrid::tolerance;
    struct Case {
        const char* where;
        double (*time)(double start, double frameLength);
        int frameOffset; // from the frame whose start it is near
    };
    const Case cases[] = {
        {"exactly at the start", [](double s, double) { return s; }, 0},
        {"the next double after it", [](double s, double) { return std::nextafter(s, 1e300); }, 0},
        {"the double before it", [](double s, double) { return std::nextafter(s, -1e300); }, 0},
        {"half the tolerance before", [](double s, double) { return s - FrameGrid::tolerance / 2; }, 0},
        {"twice the tolerance before", [](double s, double) { return s - 2 * FrameGrid::tolerance; }, -1},
        {"a microsecond after", [](double s, double) { return s + 1e-6; }, 0},
        {"mid frame", [](double s, double length) { return s + length / 2; }, 0},
        {"just short of the next frame", [](double s, double length) { return s + length - 3 * FrameGrid::tolerance; }, 0},
    };
    ASSERT_GT(tolerance, 0);
    for (const Rate& r : rates)
        for (std::int64_t frame : framesOf(r))
            for (const Case& c : cases) {
                const double start = FrameGrid::start(frame, r.rate);
                const double time = c.time(start, 1 / av_q2d(r.rate));
                const std::int64_t expected = frame + c.frameOffset;
                SCOPED_TRACE(std::to_string(r.fps) + " fps, frame " + std::to_string(frame) + ", " + c.where);
                EXPECT_EQ(FrameGrid::frameAt(time, r.rate), expected);
                EXPECT_EQ(FrameGrid::frameAt(time, ShowTimecode::rate(r.fps)), expected);
                // The readout's label, counted back to frames, is the frame the player shows.
                const std::string label = ShowTimecode::string(time, r.fps, false);
                const auto counted = ShowTimecode::frameCount(label, r.fps);
                ASSERT_TRUE(counted) << label;
                EXPECT_EQ(std::llround(*counted), expected) << label;
            }
}

TEST(FrameGrid, OddTimesAndRatesNameAFrameWithoutFailing)
{
    struct Case {
        const char* what;
        double time;
        AVRational rate;
        std::int64_t frame;
    };
    const Case cases[] = {
        {"before the first frame", -0.01, {25, 1}, -1},
        {"at zero", 0, {25, 1}, 0},
        {"no rate", 1, {0, 1}, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), {25, 1}, 0},
        {"48 hours at 59.94", 172800, {60000, 1001}, 10357642},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FrameGrid::frameAt(c.time, c.rate), c.frame);
    }
    EXPECT_EQ(FrameGrid::rational(29.97002997002997).num, 30000);
    EXPECT_EQ(FrameGrid::rational(29.97002997002997).den, 1001);
}
