#include "Export/MovieWriter.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

// What an encoder keeps in bytes a pixel of the movie, as measured with each encoder: its own state, a frame
// thread and a frame looked ahead (x264, x265), or a picture's worth of ProRes carriers being coded and the
// pictures waiting beside them.
struct Costs {
    double fixed;
    double perThread;
    double perLookahead;
};

Costs costsOf(MovieVideoCodec codec)
{
    switch (codec) {
    case MovieVideoCodec::h264:
        return {20, 12, 3.3};
    case MovieVideoCodec::hevc:
        return {95, 12, 5};
    case MovieVideoCodec::proRes4444:
        return {20, 26, 0};
    case MovieVideoCodec::proRes422:
        return {8, 5, 0};
    }
    return {};
}

int lookaheadOf(const MovieWriter::EncoderPlan& plan)
{
    const auto at = plan.parameters.find("rc-lookahead=");
    return at == std::string::npos ? 0 : std::stoi(plan.parameters.substr(at + 13));
}

struct PlanCase {
    const char* name;
    MovieVideoCodec codec;
    double heldShare;      // of the budget, held by the export besides its encoder
    int floorThreads;      // the plan when nothing more fits: 0 where the plan must fit the budget
    int floorLookahead;
    friend void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }
};

class EncoderPlanTest : public ::testing::TestWithParam<PlanCase> {};

// A 4K export's encoder takes what the budget leaves after the app and what the export already holds: with
// half the budget held it is cut down to its least (one thread, the shortest look-ahead), with nothing held it
// grows into the room, and what the whole holds stays within the budget wherever the least fits.
TEST_P(EncoderPlanTest, EncoderStaysWithinWhatTheBudgetLeaves)
{
    const PlanCase& c = GetParam();
    MovieVideoSettings video;
    video.codec = c.codec;
    video.width = 3840;
    video.height = 2160;
    const double budget = MovieWriter::memoryBudget(video.width, video.height);
    ASSERT_NEAR(budget, 1.5e9, 0.01e9);
    video.heldBesides = c.heldShare * budget;
    const MovieWriter::EncoderPlan plan = MovieWriter::encoderPlan(video);
    const int lookahead = lookaheadOf(plan);
    EXPECT_GE(plan.threads, 1);

    const Costs costs = costsOf(c.codec);
    const double pixels = static_cast<double>(video.width) * video.height;
    constexpr double app = 64e6;
    const double resident = app + video.heldBesides
        + pixels * (costs.fixed + plan.threads * costs.perThread + lookahead * costs.perLookahead);
    if (c.floorThreads > 0) {
        EXPECT_EQ(plan.threads, c.floorThreads);
        EXPECT_EQ(lookahead, c.floorLookahead);
    } else {
        EXPECT_LE(resident, budget) << plan.threads << " threads, a look-ahead of " << lookahead;
        // The room is used: one more thread would no longer fit, unless the encoder has all it can use.
        const int most = c.codec == MovieVideoCodec::h264 ? std::max(1, QThread::idealThreadCount()) * 3 / 2
                         : c.codec == MovieVideoCodec::hevc ? plan.threads
                                                            : std::min(std::max(1, QThread::idealThreadCount()), 8);
        if (plan.threads < most) {
            EXPECT_GT(resident + pixels * costs.perThread, 0.9 * budget) << plan.threads << " threads";
        }
    }

    // Holding more never gives the encoder more.
    MovieVideoSettings less = video;
    less.heldBesides = 0;
    const MovieWriter::EncoderPlan roomy = MovieWriter::encoderPlan(less);
    EXPECT_GE(roomy.threads, plan.threads);
    EXPECT_GE(lookaheadOf(roomy), lookahead);
}

INSTANTIATE_TEST_SUITE_P(
    UltraHD, EncoderPlanTest,
    ::testing::Values(PlanCase{"h264NothingHeld", MovieVideoCodec::h264, 0, 0, 0},
                      PlanCase{"h264HalfHeld", MovieVideoCodec::h264, 0.5, 1, 10},
                      PlanCase{"hevcNothingHeld", MovieVideoCodec::hevc, 0, 0, 0},
                      PlanCase{"hevcHalfHeld", MovieVideoCodec::hevc, 0.5, 1, 5},
                      PlanCase{"proRes4444NothingHeld", MovieVideoCodec::proRes4444, 0, 0, 0},
                      PlanCase{"proRes4444HalfHeld", MovieVideoCodec::proRes4444, 0.5, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
