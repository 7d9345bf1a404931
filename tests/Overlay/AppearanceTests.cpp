// The appearance operations: visibility switches, uniform text styles, the binding and step names.

#include "CueModel/CueTimingFixture.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using E = AppearanceElement;

// Builds a new AppState for each test and reads back what the appearance calls leave behind:
// settings, the open show's styles, the unsaved-changes flag and the undo stack. The tests change
// a switch or a style, then compare both the stored value and the recorded step, because a refused
// or repeated change has to leave no step. A test begins with no show open, so one that needs
// styles or switches stored in a show must call openShow first.
class AppearanceTest : public ::testing::Test {
protected:
    // Returns the names oldest first, so back() is the latest step and a one-element comparison
    // also proves that nothing else was recorded.
    std::vector<std::string> undoNames() const
    {
        std::vector<std::string> names;
        for (const auto& step : app.undoStack())
            names.push_back(step.name());
        return names;
    }
    void openShow() { app.setShow(ShowProject("Show")); }

    AppState app{false};
};

TEST_F(AppearanceTest, ElementsParseByExactRawValue)
{
    // Parsing takes the full text with its spaces, slash and capitals. The lower-case enumerator
    // spelling "counter" therefore gives nullopt.
    EXPECT_EQ(fromString<AppearanceElement>("Punches / Flutters"), E::punches);
    EXPECT_EQ(fromString<AppearanceElement>("Strike Zone"), E::strikeZone);
    EXPECT_EQ(fromString<AppearanceElement>("counter"), std::nullopt);
    EXPECT_EQ(allCases<AppearanceElement>().size(), 10u);
}

TEST_F(AppearanceTest, ShowTextsWithoutAShowHaveNoVisibilityAndDefaultStyles)
{
    // With no show there is no answer at all, which nullopt keeps apart from false, meaning
    // hidden. Setting the switch in that state must not record a step either.
    EXPECT_EQ(app.appearanceIsVisible(E::timecode), std::nullopt);
    EXPECT_EQ(app.appearanceIsVisible(E::preview), std::nullopt);
    app.setAppearanceVisible(true, E::timecode);
    EXPECT_TRUE(app.undoStack().empty());

    // Unlike visibility, a style can be read without a show: the element's defaults come back.
    const ShowOverlayStyle countdown = app.appearanceStyle(E::countdown);
    EXPECT_EQ(countdown.fontSize, 48);
    EXPECT_EQ(countdown.alignH, "Right");
    EXPECT_EQ(countdown.alignV, "Bottom");
    EXPECT_EQ(countdown.x, 0.73);
    EXPECT_EQ(countdown.y, 0.84);
    EXPECT_EQ(countdown.offsetY, -5);
    EXPECT_TRUE(countdown.backgroundEnabled);
    EXPECT_EQ(countdown.backgroundOpacity, 0.6);
}

TEST_F(AppearanceTest, PunchesReadEitherFlashKindAndCannotBeSwitched)
{
    // One kind is off and the other on, so true here proves that either one is enough. The later
    // attempt to hide the element must leave the flutters on and record nothing.
    app.setEnablePunches(false);
    app.setEnableFlutters(true);
    EXPECT_EQ(app.appearanceIsVisible(E::punches), true);
    app.setAppearanceVisible(false, E::punches);
    EXPECT_TRUE(app.enableFlutters());
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(AppearanceTest, SwitchesAreRefusedWhilePlayingOrExporting)
{
    app.setMidiParser(plainCue());
    app.setIsExporting(true);
    app.setAppearanceVisible(false, E::streamers);
    EXPECT_TRUE(app.enableStreamers());
    // The export flag is cleared before playback is set, so each refusal is tested with only one
    // of the two conditions in force.
    app.setIsExporting(false);
    app.setIsPlaying(true);
    app.setAppearanceVisible(false, E::blackBars);
    app.setIsPlaying(false);
    EXPECT_TRUE(app.showBlackBars());
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(AppearanceTest, HidingTheCounterIsOneStepThatRefreshesTheShowAndUndoes)
{
    openShow();
    int announced = 0;
    auto subscription = app.historyAppearance().subscribe([&](const AppearanceElement&) { ++announced; });
    app.setAppearanceVisible(false, E::counter);
    EXPECT_FALSE(app.enableCounter());
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Hide Counter"});
    EXPECT_TRUE(app.hasUnsavedChanges());
    // The show must already hold an appearance here, since the next line dereferences it.
    ASSERT_TRUE(app.show()->appearance);
    EXPECT_FALSE(app.show()->appearance->enableCounter);
    app.setAppearanceVisible(false, E::counter); // already hidden
    EXPECT_EQ(app.undoStack().size(), 1u);

    app.setAppearanceVisible(false, E::strikeZone);
    EXPECT_EQ(undoNames().back(), "Hide Strike Zone");
    // Steps come off in reverse order: the strike zone returns first, then the counter.
    app.undo();
    app.undo();
    EXPECT_TRUE(app.enableCounter());
    EXPECT_TRUE(app.showHitZone());
    EXPECT_EQ(announced, 0); // visibility undo announces nothing

    // For this element the switch is the enabled flag inside the show's own style, so the check
    // reads the show and not an application setting.
    app.setAppearanceVisible(false, E::nextCue);
    EXPECT_FALSE(app.show()->nextCueStyle.enabled);
    EXPECT_EQ(undoNames().back(), "Hide Next Cue");
}

TEST_F(AppearanceTest, CounterStyleRoundTripsThroughItsSettings)
{
    ShowOverlayStyle style = app.appearanceStyle(E::counter);
    EXPECT_EQ(style.opacity, 1.0);
    EXPECT_EQ(style.x, 0.5);
    EXPECT_EQ(style.y, 0.94);
    style.alignH = "Sideways"; // unknown alignment centres
    style.offsetX.reset();     // absent offset stores 0
    style.opacity = 0.2;       // fixed values are not written back
    style.x = 0.1;
    style.colorHex = "#12AB7F";
    style.backgroundHex = "#203040";
    // Starts from a non-zero offset, so the 0 read later proves that the missing value was written
    // and not skipped.
    app.setCounterX(33);
    app.applyAppearanceStyle(style, E::counter);
    EXPECT_EQ(app.counterAlignH(), AppState::TextHorizontalAlignment::center);
    EXPECT_EQ(app.counterX(), 0);
    const ShowOverlayStyle read = app.appearanceStyle(E::counter);
    EXPECT_EQ(read.opacity, 1.0);
    EXPECT_EQ(read.x, 0.5);
    EXPECT_EQ(read.y, 0.94);
    EXPECT_EQ(read.alignH, "Center");
    // Colours keep their text exactly, however often they go round.
    EXPECT_EQ(read.colorHex, "#12AB7F");
    EXPECT_EQ(read.backgroundHex, "#203040");
    for (int i = 0; i < 5; ++i)
        app.applyAppearanceStyle(app.appearanceStyle(E::counter), E::counter);
    EXPECT_EQ(app.appearanceStyle(E::counter).colorHex, "#12AB7F");
}

TEST_F(AppearanceTest, ShowTextStylesAreStoredOnlyWithAShowButAlwaysMarkChanged)
{
    ShowOverlayStyle style = app.appearanceStyle(E::nextCue);
    style.fontSize = 70;
    // With no show the new size is dropped and 48 is still read back, yet the document counts as
    // changed. The same style applied after openShow is kept as 70.
    app.applyAppearanceStyle(style, E::nextCue);
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_EQ(app.appearanceStyle(E::nextCue).fontSize, 48);

    openShow();
    app.applyAppearanceStyle(style, E::nextCue);
    EXPECT_EQ(app.show()->nextCueStyle.fontSize, 70);
}

TEST_F(AppearanceTest, BindingWritesOneNamedStepAndUndoAnnouncesTheElement)
{
    openShow();
    std::vector<AppearanceElement> announced;
    auto subscription = app.historyAppearance().subscribe([&](const AppearanceElement& e) { announced.push_back(e); });
    AppearanceBinding binding = app.appearanceBinding(E::counter);
    binding.set(binding.get()); // unchanged: nothing
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_FALSE(app.hasUnsavedChanges());

    ShowOverlayStyle style = binding.get();
    // The size is remembered before the edit, so the undo check does not depend on a particular
    // default.
    const double oldSize = style.fontSize;
    style.fontSize = 40;
    style.colorHex = "#FF0000";
    binding.set(style);
    // Size and colour changed in one set call, which makes a single step. It is named after the
    // size because that is compared before the colour.
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Counter Font Size"});
    EXPECT_EQ(app.counterFontSizePt(), 40);
    // Writing through the binding is silent. The element is announced only once the step is
    // undone.
    EXPECT_TRUE(announced.empty());
    app.undo();
    EXPECT_EQ(app.counterFontSizePt(), oldSize);
    EXPECT_EQ(announced, std::vector<AppearanceElement>{E::counter});
    app.redo();
    EXPECT_EQ(app.counterFontSizePt(), 40);

    AppearanceBinding timecode = app.appearanceBinding(E::timecode);
    ShowOverlayStyle moved = timecode.get();
    moved.offsetX = 12;
    timecode.set(moved);
    EXPECT_EQ(undoNames().back(), "Move Timecode");
}

// Where a case changes two fields, the expected name shows which is compared first: font before
// size, size before colour, vertical alignment before offset, and position before colour. A NaN
// size equals nothing, so it counts as a change, and so does clearing an optional value. With no
// difference at all, the general "Appearance" name is used.
TEST_F(AppearanceTest, StepNamesComeFromTheFirstDifference)
{
    const ShowOverlayStyle base = ShowProject::defaultTimecodeStyle();
    struct Case {
        std::function<void(ShowOverlayStyle&)> change;
        std::string name;
    };
    const std::vector<Case> cases{
        {[](ShowOverlayStyle& s) { s.fontName = "Courier New", s.fontSize = 3; }, "Change Timecode Font"},
        {[](ShowOverlayStyle& s) { s.fontSize = 12, s.colorHex = "#000000"; }, "Change Timecode Font Size"},
        {[](ShowOverlayStyle& s) { s.fontSize = std::nan(""); }, "Change Timecode Font Size"},
        {[](ShowOverlayStyle& s) { s.underline = true; }, "Change Timecode Font Style"},
        {[](ShowOverlayStyle& s) { s.alignH.reset(); }, "Change Timecode Alignment"},
        {[](ShowOverlayStyle& s) { s.alignV = "Center", s.offsetY = 4; }, "Change Timecode Alignment"},
        {[](ShowOverlayStyle& s) { s.offsetY.reset(); }, "Move Timecode"},
        {[](ShowOverlayStyle& s) { s.y = 0.2, s.colorHex = "#111111"; }, "Move Timecode"},
        {[](ShowOverlayStyle& s) { s.colorHex = "#111111"; }, "Change Timecode Color"},
        {[](ShowOverlayStyle& s) { s.backgroundOpacity = 0.1; }, "Change Timecode Background"},
        {[](ShowOverlayStyle& s) { s.opacity = 0.5; }, "Change Timecode Appearance"},
        {[](ShowOverlayStyle&) {}, "Change Timecode Appearance"},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so no change carries over into the next comparison.
        ShowOverlayStyle changed = base;
        c.change(changed);
        EXPECT_EQ(AppState::appearanceAction(base, changed, E::timecode), c.name);
    }
}

} // namespace
} // namespace velmora::test
