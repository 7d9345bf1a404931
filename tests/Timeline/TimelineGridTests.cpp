#include "Timeline/TimelineGrid.h"

#include "CueModel/MIDIParser.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <memory>

using velmora::test::MidiBuilder;
using velmora::test::parsedCue;
using Item = TimelineGrid::Item;

namespace {

// Every character 7 points wide, every line 15 high.
TimelineGrid::TextSize measure(TimelineGrid::Font, const std::string& text)
{
    return {7.0 * double(text.size()), 15};
}

// 4/4 at 120 bpm for `quarters` quarter notes: a bar every 2 s.
std::shared_ptr<const MIDIParser> steadyCue(double quarters)
{
    return parsedCue(velmora::test::plainCueMidi({.quarterNotes = quarters}));
}

TimelineGrid::Properties barsAndBeats(std::shared_ptr<const MIDIParser> parser, double duration, double width,
                                      const CountInPlan& countIn = CountInPlan::none())
{
    TimelineGrid::Properties p;
    p.barsAndBeats = true;
    p.beatTimestamps = parser->beatTimestamps(duration);
    p.timelineWidth = width;
    p.trackTop = 100;
    p.trackHeight = 200;
    p.rulerHeight = 32;
    p.totalDuration = duration;
    p.parser = parser;
    p.countIn = countIn;
    p.mapping = TimelineMapping(countIn, std::nullopt, duration, true, parser);
    return p;
}

TimelineGrid::Properties timecode(double duration, double width)
{
    TimelineGrid::Properties p;
    p.barsAndBeats = false;
    p.timelineWidth = width;
    p.trackTop = 64;
    p.trackHeight = 200;
    p.rulerHeight = 32;
    p.totalDuration = duration;
    p.smpteStringProvider = [](double t) { return std::string("T").append(std::to_string(int(t))); };
    p.mapping = TimelineMapping(CountInPlan::none(), std::nullopt, duration, false, nullptr);
    return p;
}

std::vector<Item> texts(const std::vector<Item>& items)
{
    std::vector<Item> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result),
                 [](const Item& item) { return item.kind == Item::Kind::text; });
    return result;
}

const Item* textAt(const std::vector<Item>& items, const std::string& text)
{
    for (const Item& item : items)
        if (item.kind == Item::Kind::text && item.text == text)
            return &item;
    return nullptr;
}

// The grid line through the track at x, if any.
const Item* lineAt(const std::vector<Item>& items, double x)
{
    for (const Item& item : items)
        if (item.kind == Item::Kind::trackLine && std::abs(item.x - x) < 1e-6)
            return &item;
    return nullptr;
}

} // namespace

TEST(TimelineGrid, BarLinesAndNumbersThinOutAsBarsNarrow)
{
    // 400 bars on 2,000 points: 5 points a bar, lines every 3 bars, numbers every 8.
    TimelineGrid grid;
    const auto parser = steadyCue(1600);
    EXPECT_TRUE(grid.applyProperties(barsAndBeats(parser, 800, 2000)));
    const auto items = grid.draw(0, 2000, 400, std::nullopt, measure);
    auto barX = [&](int bar) { return grid.properties().mapping->x((bar - 1) * 2.0, 2000); };
    EXPECT_FALSE(lineAt(items, barX(16)));
    EXPECT_FALSE(textAt(items, "16"));
    ASSERT_TRUE(lineAt(items, barX(24)));
    EXPECT_EQ(lineAt(items, barX(24))->lineWidth, 1);
    ASSERT_TRUE(textAt(items, "24"));
    EXPECT_DOUBLE_EQ(textAt(items, "24")->rect.x, barX(24) + 5);
    EXPECT_DOUBLE_EQ(textAt(items, "24")->rect.y, 32 - 22);
    EXPECT_TRUE(lineAt(items, barX(3)));
    EXPECT_FALSE(textAt(items, "3"));
    // Beats 1.25 points apart draw nothing.
    EXPECT_FALSE(lineAt(items, barX(24) + 1.25));
}

TEST(TimelineGrid, BeatLinesFadeInWithTheirSpacing)
{
    // 8 bars over 320 points: beats 10 points apart; over 96 points: 3 apart.
    const auto parser = steadyCue(32);
    TimelineGrid grid;
    grid.applyProperties(barsAndBeats(parser, 16, 320));
    auto items = grid.draw(0, 320, 400, std::nullopt, measure);
    ASSERT_TRUE(lineAt(items, 10));
    EXPECT_DOUBLE_EQ(lineAt(items, 10)->color.opacity, 0.5);
    EXPECT_EQ(lineAt(items, 10)->lineWidth, 0.5);
    EXPECT_TRUE(grid.applyProperties(barsAndBeats(parser, 16, 96)));
    items = grid.draw(0, 96, 400, std::nullopt, measure);
    EXPECT_FALSE(lineAt(items, 3));
    EXPECT_TRUE(lineAt(items, 12)); // the bar line stays

    // Only what lies in the dirty stretch (plus its margins) is worked through.
    grid.applyProperties(barsAndBeats(steadyCue(1600), 800, 100000));
    items = grid.draw(50000, 50800, 400, std::nullopt, measure);
    for (const Item& item : items)
        if (item.kind == Item::Kind::trackLine) {
            EXPECT_GT(item.x, 50000 - 400);
            EXPECT_LT(item.x, 50800 + 400);
        }
}

TEST(TimelineGrid, ChangesAreDetectedByWhatTheDrawingUses)
{
    const auto parser = steadyCue(32);
    TimelineGrid grid;
    auto p = barsAndBeats(parser, 16, 320);
    EXPECT_TRUE(grid.applyProperties(p));
    EXPECT_FALSE(grid.applyProperties(p));
    p.smpteStringProvider = [](double) { return std::string("x"); };
    EXPECT_FALSE(grid.applyProperties(p)); // the label provider is never compared
    p.startingBar = 5;
    EXPECT_TRUE(grid.applyProperties(p));
    EXPECT_EQ(grid.beatMarks().front().displayBar, 5);
    EXPECT_TRUE(grid.beatMarks().front().isDownbeat);
    EXPECT_FALSE(grid.beatMarks()[1].isDownbeat);
    p.cueEndTime = 8;
    EXPECT_TRUE(grid.applyProperties(p));
    EXPECT_EQ(grid.beatMarks().size(), 16u); // beats from the cue end on are not marked
}

TEST(TimelineGrid, TimecodeGridStepsByZoom)
{
    TimelineGrid grid;
    grid.applyProperties(timecode(60, 1200)); // 20 points per second
    auto items = grid.draw(0, 1200, 300, std::nullopt, measure);
    EXPECT_TRUE(lineAt(items, 100));  // 5 s
    EXPECT_FALSE(lineAt(items, 60)); // 3 s
    EXPECT_TRUE(textAt(items, "T10"));
    EXPECT_FALSE(textAt(items, "T5"));
    EXPECT_EQ(lineAt(items, 200)->lineWidth, 1);   // labelled
    EXPECT_EQ(lineAt(items, 100)->lineWidth, 0.5); // unlabelled

    grid.applyProperties(timecode(60, 240)); // 4 points per second
    items = grid.draw(0, 240, 300, std::nullopt, measure);
    EXPECT_TRUE(lineAt(items, 120));  // 30 s
    EXPECT_FALSE(lineAt(items, 20)); // 5 s
    ASSERT_EQ(texts(items).size(), 2u); // 0 s and 60 s
    EXPECT_EQ(textAt(items, "T60")->rect.x, 240 - 21); // kept inside the timeline
}

// A long cue seen whole, or at any zoom in between: every timecode label stands clear of the next,
// the pushed-in first and last included, and labels still come at least every few hundred points.
TEST(TimelineGrid, TimecodeLabelsOfAThreeHourCueNeverOverlap)
{
    const double duration = 3 * 3600;
    for (double width : {300.0, 800.0, 1100.0, 2000.0, 5000.0, 20000.0, 110000.0, 600000.0}) {
        SCOPED_TRACE(width);
        auto p = timecode(duration, width);
        p.smpteStringProvider = [](double t) {
            char text[32];
            const int seconds = int(t);
            std::snprintf(text, sizeof text, "%02d:%02d:%02d:00", seconds / 3600, seconds / 60 % 60, seconds % 60);
            return std::string(text);
        };
        TimelineGrid grid;
        grid.applyProperties(p);
        // The whole width where it is small, else a view at the start, one in the middle and one at the end.
        std::vector<std::pair<double, double>> views{{0, std::min(width, 2000.0)}};
        if (width > 2000)
            views.insert(views.end(), {{width / 2 - 1000, width / 2 + 1000}, {width - 2000, width}});
        for (const auto& [from, to] : views) {
            const auto labels = texts(grid.draw(from, to, 300, TimelineGrid::Visible{from, to}, measure));
            ASSERT_GE(labels.size(), 2u);
            for (std::size_t i = 1; i < labels.size(); ++i) {
                EXPECT_GE(labels[i].rect.x, labels[i - 1].rect.maxX() + 4) << labels[i - 1].text << " / " << labels[i].text;
                if (width <= 2000) {
                    EXPECT_LE(labels[i].rect.x - labels[i - 1].rect.x, 600);
                }
            }
        }
    }
}

TEST(TimelineGrid, EndCaptionFlipsAndHides)
{
    TimelineGrid grid;
    auto p = timecode(100, 1000);
    p.cueEndTime = 50;
    grid.applyProperties(p);
    // Room on the right of the cue end.
    auto rect = grid.endLabelRect(std::nullopt, measure);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 505);
    EXPECT_EQ(rect->y, 10);
    // The view ends 20 points after the cue end: "END" goes to its left.
    rect = grid.endLabelRect(TimelineGrid::Visible{200, 520}, measure);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 500 - 5 - 21);
    // The cue end under the header column, or out of view: no caption.
    EXPECT_FALSE(grid.endLabelRect(TimelineGrid::Visible{400, 900}, measure));
    EXPECT_FALSE(grid.endLabelRect(TimelineGrid::Visible{600, 900}, measure));

    // A timecode label that would touch "END" is left out; its tick stays.
    p.cueEndTime = 99;
    grid.applyProperties(p);
    const auto items = grid.draw(0, 1000, 300, std::nullopt, measure);
    EXPECT_FALSE(textAt(items, "T100"));
    EXPECT_TRUE(lineAt(items, 1000));
    ASSERT_TRUE(textAt(items, "END"));
    EXPECT_EQ(textAt(items, "END")->color.kind, TimelineGrid::Color::Kind::destructive);
}

TEST(TimelineGrid, CountInShadingAndCaption)
{
    // Two bars of count-in (8 beats of 0.5 s) before a 16 s cue: 4 s of pre-roll.
    const auto parser = steadyCue(32);
    const CountInPlan countIn(8, 120, 4, 4, ClickPulse::quarter);
    TimelineGrid grid;
    grid.applyProperties(barsAndBeats(parser, 16, 600, countIn));
    const double region = grid.properties().mapping->preRollEndFraction() * 600; // 8 of 40 quarters
    EXPECT_DOUBLE_EQ(region, 120);
    const auto items = grid.draw(0, 600, 300, std::nullopt, measure);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].rect, (TimelineRect{0, 0, 120, 300}));
    EXPECT_EQ(items[0].color, TimelineGrid::Color::grey(0, 0.22));
    // A downbeat line of the count-in is 2 points wide and starts under the ruler.
    const auto downbeat = std::find_if(items.begin(), items.end(), [](const Item& item) {
        return item.kind == Item::Kind::fill && item.rect == TimelineRect{0, 32, 2, 268};
    });
    EXPECT_NE(downbeat, items.end());
    // The caption is centred in the visible part of the pre-roll.
    const auto caption = grid.countInLabelRect(std::nullopt, measure);
    ASSERT_TRUE(caption);
    EXPECT_DOUBLE_EQ(caption->midX(), 60);
    const auto scrolled = grid.countInLabelRect(TimelineGrid::Visible{-100, 500}, measure);
    ASSERT_TRUE(scrolled);
    EXPECT_DOUBLE_EQ(scrolled->midX(), (16 + 120) / 2.0);
    // Narrower than the caption plus 10 points: gone.
    EXPECT_FALSE(grid.countInLabelRect(TimelineGrid::Visible{-60, 500}, measure));
}

TEST(TimelineGrid, MeterAndTempoChangesAreLabelledSparingly)
{
    // Meters: 3/4 at quarter 8, 5/4 at quarter 11, 6/8 at 40.
    // Tempos: 120, a ramp 96, 100, 120, 125 one quarter apart from quarter 16, then 80 at 40 (all
    // whole numbers of microseconds per quarter, so they read back as whole numbers).
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.timeSignature(3, 4, 8).timeSignature(5, 4, 11).timeSignature(6, 8, 40);
    midi.tempo(96, 16).tempo(100, 17).tempo(120, 18).tempo(125, 19).tempo(80, 40);
    midi.track(1).note(60, 0, 60);
    const auto parser = parsedCue(midi);
    TimelineGrid grid;
    auto p = barsAndBeats(parser, parser->trueDurationInSeconds(), 3000);
    p.rulerHeight = 52;
    grid.applyProperties(p);
    const auto items = grid.draw(0, 3000, 400, std::nullopt, measure);

    EXPECT_TRUE(textAt(items, "3/4"));
    EXPECT_TRUE(textAt(items, "6/8"));
    EXPECT_FALSE(textAt(items, "4/4")); // the opening meter is never labelled
    // The ramp is labelled at its first step (the tempo before it does not rise) and its last.
    EXPECT_TRUE(textAt(items, "\u2669=96"));
    EXPECT_FALSE(textAt(items, "\u2669=100"));
    EXPECT_FALSE(textAt(items, "\u2669=120"));
    EXPECT_TRUE(textAt(items, "\u2669=125"));
    EXPECT_TRUE(textAt(items, "\u2669=80"));
    EXPECT_EQ(textAt(items, "3/4")->rect.y, 3);
    EXPECT_EQ(textAt(items, "\u2669=80")->rect.y, 17);
}
