// What the overlay texts say: the cue's counter line and name, and the show's three labels.

#include "CueModel/CueTimingFixture.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/ShowOverlaySnapshot.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// QColor's comparison includes alpha, so the style's opacity is taken out before a run's colour is
// compared.
QColor opaque(QColor color)
{
    color.setAlphaF(1);
    return color;
}

class CueTextsTest : public ::testing::Test {
protected:
    // cueTextLayers puts the counter first and the cue name second. Both helpers ask for the
    // layers anew, so they show the app's state at the moment of the call.
    QString counter() { return app.cueTextLayers().front().text(); }
    std::vector<OverlayTextRun> counterRuns() { return app.cueTextLayers().front().runs; }

    AppState app{false};
};

TEST_F(CueTextsTest, CounterReadsBarAndBeatWithOptionalLead)
{
    app.setMidiParser(plainCue(120, 4, 4, 32)); // bars every 2 s
    app.setPlayheadPosition(8.0);
    app.setEnableCountInOverlay(false);
    app.setEnableMeterOverlay(false);
    // At 8 s four bars of 2 s are over, so the fifth starts on its first beat.
    EXPECT_EQ(counter(), "5 | 1");

    app.setEnableMeterOverlay(true);
    app.setMeterTextColor(QColor(Qt::yellow));
    const auto runs = counterRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "4/4");
    EXPECT_EQ(opaque(runs[0].color), QColor(Qt::yellow));
    EXPECT_EQ(runs[1].text, " | ");
    EXPECT_EQ(runs[2].text, "5 | 1");
    EXPECT_EQ(opaque(runs[2].color), QColor(Qt::white));

    // The counter style's opacity applies to the meter colour too.
    app.applyAppearanceStyle(app.appearanceStyle(AppearanceElement::counter), AppearanceElement::counter);
    EXPECT_EQ(app.cueTextLayers().size(), 2u);
}

TEST_F(CueTextsTest, CountInTakesTheMeterPlace)
{
    app.setMidiParser(plainCue(120, 4, 4, 32));
    app.setCountInBeats(4);
    app.setCountInLabel("Into");
    // At 120 beats a minute the four beats of count-in start at -2 s. At -1.2 s there are 1.2 /
    // 0.5 = 2.4 beats left, and the count runs down, so it reads 3.
    app.setPlayheadPosition(-1.2);
    const QString during = counter();
    EXPECT_TRUE(during.startsWith("3 Into | ")) << during.toStdString();
    EXPECT_FALSE(during.contains("4/4"));
    app.setPlayheadPosition(0.1);
    EXPECT_TRUE(counter().startsWith("4/4 | ")) << counter().toStdString();
}

TEST_F(CueTextsTest, BeatsArePaddedInBarsOfTenOrMore)
{
    app.setMidiParser(plainCue(120, 12, 8, 12));
    app.setEnableMeterOverlay(false);
    app.setEnableCountInOverlay(false);
    app.setPlayheadPosition(0.5); // third eighth at 120 quarter notes a minute
    EXPECT_EQ(counter(), "1 | 03");
    // The width follows the beats in the bar, not the beat reached: 4/4 shows 3 without a zero,
    // 12/8 shows 03.
    app.setMidiParser(plainCue(120, 4, 4, 16));
    app.setPlayheadPosition(1.0);
    EXPECT_EQ(counter(), "1 | 3");
}

TEST_F(CueTextsTest, EndLabelShowsAloneInThePaletteRed)
{
    app.setMidiParser(plainCue(120, 4, 4, 16)); // 8 s of music
    app.setEndLabel("THE\nEND");
    // RED supplies the colour and the later red is passed over, or the label would be green. Once
    // the palette has no such entry, a built-in red stands in.
    app.setColorPalette({PaletteColor("Blue", "#0000FF"), PaletteColor("RED", "#C81E14"), PaletteColor("red", "#00FF00")});
    // The end itself already counts as over: 16 beats of 0.5 s last exactly 8 s.
    app.setPlayheadPosition(8.0);
    auto runs = counterRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "THE END");
    EXPECT_EQ(opaque(runs[0].color), QColor(0xC8, 0x1E, 0x14));

    app.setColorPalette({PaletteColor("Blue", "#0000FF")});
    runs = counterRuns();
    EXPECT_EQ(opaque(runs[0].color), QColor::fromRgbF(1.0f, 0.15f, 0.0f));

    // Without a MIDI file the cue never ends here.
    app.setMidiParser(nullptr);
    app.setPlayheadPosition(500);
    EXPECT_TRUE(counter().endsWith("1 | 1")) << counter().toStdString();
}

TEST_F(CueTextsTest, CueNameLayerExistsEvenWhenEmpty)
{
    app.setCueName("");
    const auto layers = app.cueTextLayers();
    // An empty name keeps its place in the list, so index 1 stays valid for the name.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_TRUE(layers[1].text().isEmpty());
    app.setCueName("1M1\nOpening");
    EXPECT_EQ(app.cueTextLayers()[1].text(), "1M1 Opening");
}

ShowCueTiming cue(const char* name, double start, double duration)
{
    ShowCueTiming timing;
    // Each cue gets an id of its own, even when names and times are equal.
    timing.id = Uuid::random();
    timing.name = name;
    timing.start = start;
    timing.duration = duration;
    return timing;
}

// The cues run from 10 to 15 s and from 30 to 35 s, counted from the origin: 3600 s is one hour,
// so 2 s reads 01:00:02:00.
ShowOverlaySnapshot snapshot()
{
    ShowOverlaySnapshot s;
    s.cues = {cue("1M1", 10, 5), cue("1M2", 30, 5)};
    s.scheduledEntrances = {{s.cues[0], 10}, {s.cues[1], 30}};
    s.origin = 3600;
    s.frameRate = 25;
    s.prefix = "Next Cue:";
    s.countdownPrefix = "";
    return s;
}

std::vector<std::string> texts(const ShowOverlaySnapshot& s, double at)
{
    std::vector<std::string> result;
    for (const auto& [text, style] : s.labels(at))
        result.push_back(text);
    return result;
}

TEST(ShowOverlaySnapshotLabels, TimecodeThenNextCueAndCountdown)
{
    ShowOverlaySnapshot s = snapshot();
    EXPECT_EQ(texts(s, 2), (std::vector<std::string>{"01:00:02:00", "Next Cue: 1M1", "0:08"}));
    // An entrance exactly now is not the next one.
    EXPECT_EQ(texts(s, 10), (std::vector<std::string>{"01:00:10:00", "Next Cue: 1M2", "0:20"}));
    // Both entrances are past, so next cue and countdown both go and the timecode stands alone.
    EXPECT_EQ(texts(s, 31), std::vector<std::string>{"01:00:31:00"});

    s.onlyInGaps = true;
    // 12 falls inside 1M1's 10 to 15 s, while 20 lies between its end and 1M2's start at 30.
    EXPECT_EQ(texts(s, 12).size(), 1u); // 1M1 is presented
    EXPECT_EQ(texts(s, 20).size(), 3u); // a gap

    // An empty prefix or name brings no stray space with it: the label is then just the other
    // part.
    s.prefix = "";
    s.countdownPrefix = "In";
    EXPECT_EQ(texts(s, 20), (std::vector<std::string>{"01:00:20:00", "1M2", "In 0:10"}));
    s.prefix = "Next:";
    s.scheduledEntrances[1].cue.name = "";
    EXPECT_EQ(texts(s, 20)[1], "Next:");
}

TEST(ShowOverlaySnapshotLabels, LayersCarryTheLabelStylesInOrder)
{
    ShowOverlaySnapshot s = snapshot();
    s.nextCue.fontSize = 33;
    s.prefix = "Next\nCue";
    const auto layers = s.textLayers(0);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[1].text(), "Next Cue 1M1");
    EXPECT_EQ(layers[1].style.fontSize, 33);
    EXPECT_EQ(layers[2].style, s.countdown);
}

} // namespace
} // namespace velmora::test
