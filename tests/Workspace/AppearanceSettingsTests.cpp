// The appearance page of the real main window's inspector: the rows of the graphic elements, the
// text style editor with its labels, one named undo step per change, and the preview following.

#include "Workspace/AppearanceSettingsView.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/ColorWell.h"
#include "Controls/ControlDriving.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorTextField.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericTextInput.h"
#include "Overlay/OverlayStyleEditor.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/RenderingConstants.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Platform/UserDefaults.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/InspectorSettingControls.h"
#include "Workspace/InspectorWindowFixture.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WorkspacePresentation.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using velmora::test::MidiBuilder;
using velmora::test::TempDir;

namespace {

// Opens the page of one appearance element in the inspector and finds its switches. The helpers
// are public because the row table further down calls them through a reference to this class, and
// a test, being a subclass, could not reach protected members that way.
class AppearanceSettingsTest : public velmora::test::InspectorWindowTest {
public:
    // Selects the element, lets the window catch up and then empties the undo stack, so
    // undoNames() afterwards lists only what was done since this call. The result is null when the
    // panel shows a different kind of page.
    AppearanceSettingsView* open(AppearanceElement element)
    {
        presentation().setAppearanceElement(element);
        presentation().showAppearance(false);
        settle();
        state().setUndoStack({});
        return qobject_cast<AppearanceSettingsView*>(panel()->pageWidget());
    }
    static void typeText(InspectorTextField* field, const QString& text) { type(field->box(), text); }
    // Finds a switch by its accessible name. isVisibleTo() asks whether the row would show along
    // with the panel, so hidden rows are skipped without requiring the window itself to be on
    // screen. Returns null when there is no match.
    AppearanceToggle* toggle(const QString& title)
    {
        for (auto* row : panel()->findChildren<AppearanceToggle*>())
            if (row->isVisibleTo(panel()) && row->control()->accessibleName() == title)
                return row;
        return nullptr;
    }
};

TEST(AppearanceSizeRules, SizesAndWidthsStayInRangeAndUnreadableOnesTakeTheDefault)
{
    // Each row gives a percentage and the fractions expected for the punch size and the strike
    // zone width. Sizes are held between 0.05 and 0.5 and widths between 0.002 and 0.1, so 35 is a
    // valid size but is cut to 0.1 as a width. Zero, negative, NaN and infinite input is not
    // clamped but takes the defaults 0.35 and 0.015.
    const struct {
        double shown, size, width;
    } cases[] = {{35, 0.35, 0.1}, {1.5, 0.05, 0.015}, {60, 0.5, 0.1}, {0.1, 0.05, 0.002},
                 {0, 0.35, 0.015}, {-3, 0.35, 0.015}, {NAN, 0.35, 0.015}, {INFINITY, 0.35, 0.015}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(AppearanceSettingsView::punchSizeFrom(c.shown), c.size) << c.shown;
        EXPECT_DOUBLE_EQ(AppearanceSettingsView::hitZoneWidthFrom(c.shown), c.width) << c.shown;
    }
}

TEST_F(AppearanceSettingsTest, ThePageFollowsTheElementFallsBackWithoutAShowAndLocksDuringPlayback)
{
    // A show text without a show falls back to the counter.
    auto* page = open(AppearanceElement::timecode);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(presentation().appearanceElement(), AppearanceElement::counter);
    EXPECT_NE(page->styleEditor(), nullptr);

    // Another element rebuilds the rows and asks the panel to scroll back to the page's top.
    presentation().setAppearanceElement(AppearanceElement::strikeZone);
    settle();
    EXPECT_EQ(panel()->lastScrollTarget(), "appearance-top");
    // The page object stays the same and only its rows change, so the pointer from open() can
    // still be used. The strike zone has no text and therefore no style editor.
    EXPECT_EQ(page->styleEditor(), nullptr);
    auto* width = find<InspectorNumberField>("Strike zone width");
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(width->isEnabled());

    state().setIsPlaying(true);
    settle();
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(find<ColorWell>("Strike zone color")->isEnabled());
    state().setIsPlaying(false);
    // Playback was switched off first, so the export alone must keep the field locked.
    state().setIsExporting(true);
    settle();
    EXPECT_FALSE(width->isEnabled());
    state().setIsExporting(false);
    settle();
    EXPECT_TRUE(width->isEnabled());

    // With a show open the show texts stay selected.
    state().setShow(ShowProject("Show"));
    open(AppearanceElement::countdown);
    EXPECT_EQ(presentation().appearanceElement(), AppearanceElement::countdown);
}

TEST_F(AppearanceSettingsTest, FlashDurationSwitchesBetweenOneFrameAndACustomLength)
{
    open(AppearanceElement::punches);
    auto* duration = find<InspectorMenu>("Flash Duration");
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->currentText(), "One Project Frame");
    EXPECT_EQ(find<InspectorNumberField>("Flash Length"), nullptr);

    duration->choose(1);
    settle();
    // A custom length starts at 80 ms. The stored number also carries the menu choice: 0 means one
    // project frame, as the switch back below shows.
    EXPECT_DOUBLE_EQ(state().punchDurationMS(), 80);
    auto* length = find<InspectorNumberField>("Flash Length");
    ASSERT_NE(length, nullptr);
    find<InspectorMenu>("Flash Duration")->choose(1); // already custom: nothing
    settle();
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Flash Duration"});

    type(length->box(), "120");
    settle();
    EXPECT_DOUBLE_EQ(state().punchDurationMS(), 120);
    find<InspectorMenu>("Flash Duration")->choose(0);
    settle();
    EXPECT_DOUBLE_EQ(state().punchDurationMS(), 0);
    EXPECT_EQ(find<InspectorNumberField>("Flash Length"), nullptr);
    // Three steps for four menu choices and entries, because choosing the custom length a second
    // time changed nothing.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Flash Duration", "Change Flash Length",
                                                     "Change Flash Duration"}));
    state().undo();
    settle();
    EXPECT_DOUBLE_EQ(state().punchDurationMS(), 120); // the length set before, not 80
    // The undo acts on the state alone, so the page has to notice the new value and bring the
    // length row back.
    EXPECT_NE(find<InspectorNumberField>("Flash Length"), nullptr);
}

TEST_F(AppearanceSettingsTest, SizeAndWidthFieldsShowPercentAndStoreFractions)
{
    open(AppearanceElement::punches);
    auto* size = find<InspectorNumberField>("Punch size");
    ASSERT_NE(size, nullptr);
    // The box takes percent and the state keeps a fraction: 42 becomes 0.42.
    type(size->box(), "42");
    settle();
    EXPECT_DOUBLE_EQ(state().punchSize(), 0.42);
    type(size->box(), "4");
    settle();
    EXPECT_TRUE(size->error().has_value()); // below 5 %: refused in place
    EXPECT_DOUBLE_EQ(state().punchSize(), 0.42);
    // Puts the size at its upper limit without recording a step. The adjustment that follows
    // cannot go higher, so it adds no step either, and the typed 42 remains the only entry.
    state().setPunchSize(0.5);
    settle();
    size->adjust(1, Qt::NoModifier);
    settle();
    EXPECT_DOUBLE_EQ(state().punchSize(), 0.5);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Flash Size"});

    presentation().setAppearanceElement(AppearanceElement::strikeZone);
    settle();
    auto* width = find<InspectorNumberField>("Strike zone width");
    ASSERT_NE(width, nullptr);
    type(width->box(), "1.5");
    settle();
    EXPECT_DOUBLE_EQ(state().hitZoneWidth(), 0.015);
    // One adjustment is a tenth of a percent here, from 1.5 to 1.6, stored as 0.016. The sum is
    // not exact in binary, hence the tolerance.
    width->adjust(1, Qt::NoModifier);
    settle();
    EXPECT_NEAR(state().hitZoneWidth(), 0.016, 1e-12);
    EXPECT_EQ(width->draft(), "1.6");
    state().undo();
    EXPECT_DOUBLE_EQ(state().hitZoneWidth(), 0.015);
}

TEST_F(AppearanceSettingsTest, EachRowIsOneNamedStepAndOnlyTheSharedRowsCopyIntoTheShow)
{
    state().setShow(ShowProject("Show"));
    state().modifyShow([](std::optional<ShowProject>& show) { show->appearance.reset(); });
    struct Row {
        AppearanceElement element;
        std::function<void(AppearanceSettingsTest&)> edit;
        std::string step;
        // Tells whether the edit also fills the show's own appearance, which is empty before each
        // row runs.
        bool shared;
    };
    const Row rows[] = {
        {AppearanceElement::streamers,
         [](AppearanceSettingsTest& t) { t.type(t.find<InspectorNumberField>("Global streamer opacity")->box(), "40"); },
         "Change Streamer Opacity", true},
        {AppearanceElement::punches,
         [](AppearanceSettingsTest& t) { QTest::mouseClick(t.toggle("Punches")->titleButton(), Qt::LeftButton); },
         "Change Punch Visibility", false},
        {AppearanceElement::punches,
         [](AppearanceSettingsTest& t) { t.find<ColorWell>("Punch and flutter color")->choose(QColor(255, 0, 0, 128)); },
         "Change Flash Color", false},
        {AppearanceElement::punches,
         [](AppearanceSettingsTest& t) { t.type(t.find<InspectorNumberField>("Punch and flutter opacity")->box(), "25"); },
         "Change Flash Opacity", true},
        {AppearanceElement::strikeZone,
         [](AppearanceSettingsTest& t) { t.type(t.find<InspectorNumberField>("Strike zone opacity")->box(), "70"); },
         "Change Strike Zone Opacity", true},
        {AppearanceElement::blackBars, [](AppearanceSettingsTest& t) { t.find<InspectorMenu>("Aspect Ratio")->choose(0); },
         "Change Black Bars", false},
        {AppearanceElement::preview,
         [](AppearanceSettingsTest& t) { t.find<ColorWell>("Preview background color")->choose(QColor(10, 20, 30)); },
         "Change Preview Background", false},
    };
    for (const Row& row : rows) {
        open(row.element);
        // Emptied for every row, as a shared edit before it would have left a value behind. This
        // must not record a step, since the check below accepts only the edit's own.
        state().modifyShow([](std::optional<ShowProject>& show) { show->appearance.reset(); });
        row.edit(*this);
        settle();
        EXPECT_EQ(undoNames(), std::vector<std::string>{row.step});
        EXPECT_EQ(state().show()->appearance.has_value(), row.shared) << row.step;
    }
    // The rows touch different settings and nothing is undone, so all results can be read together
    // at the end.
    EXPECT_DOUBLE_EQ(state().streamerOpacity(), 0.4);
    EXPECT_FALSE(state().enablePunches());
    // The alpha of 128 belongs to the colour and is kept apart from the opacity setting, which the
    // next row sets to 0.25.
    EXPECT_EQ(state().punchColor(), QColor(255, 0, 0, 128)); // the flash colour keeps its opacity
    EXPECT_DOUBLE_EQ(state().punchOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(state().hitZoneOpacity(), 0.7);
    EXPECT_EQ(state().letterboxAspectRatio(), AppStateTypes::LetterboxAspectRatio::sixteenByNine);
    EXPECT_EQ(state().previewBackgroundColor(), QColor(10, 20, 30));
}

TEST_F(AppearanceSettingsTest, ScrubbingAnOpacityIsOneStepAndEscapeLeavesNone)
{
    open(AppearanceElement::punches);
    auto* opacity = find<InspectorNumberField>("Punch and flutter opacity");
    ASSERT_NE(opacity, nullptr);
    auto* surface = opacity->suffixSurface();
    ASSERT_NE(surface, nullptr);
    const QPointF centre = QPointF(surface->rect().center());
    // Dragging downwards lowers the value. The whole drag has to end up as one step, however many
    // values it passes through.
    velmora::test::dragVertically(surface, centre, 40);
    settle();
    EXPECT_LT(state().punchOpacity(), 1.0);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Flash Opacity"});

    const double before = state().punchOpacity();
    // The value has already moved when Escape arrives, so cancelling must put the old one back and
    // not merely stop the drag. The step of the first drag then stays the only one.
    velmora::test::dragVertically(surface, centre, 30, Qt::NoModifier, false);
    EXPECT_NE(state().punchOpacity(), before);
    QTest::keyClick(surface, Qt::Key_Escape);
    settle();
    EXPECT_DOUBLE_EQ(state().punchOpacity(), before);
    EXPECT_EQ(undoNames().size(), 1u);
}

TEST_F(AppearanceSettingsTest, AnotherFontSizeGrowsTheCountersBoxInThePreview)
{
    // A solid red box makes the counter's background recognisable in the painted picture.
    state().setCounterBackgroundEnabled(true);
    state().setCounterBackgroundColor(QColor(255, 0, 0));
    state().setCounterBackgroundOpacity(1.0);
    auto* page = open(AppearanceElement::counter);
    ASSERT_NE(page, nullptr);
    VisualizerPreviewView* preview = app.contentView()->findChild<PictureWorkspace*>()->preview();
    ASSERT_NE(preview, nullptr);
    // Picks the counter's layer by its font size, read from the state at each call, so it follows
    // the size just typed. An empty rectangle means that no text has that size.
    auto counterFrame = [&] {
        for (const OverlayTextLayer& layer : preview->texts())
            if (layer.style.fontSize == state().counterFontSizePt())
                return OverlayTextRenderer::frame(layer);
        return QRectF();
    };
    type(page->styleEditor()->sizeField()->box(), "40");
    settle();
    const QRectF small = counterFrame();
    ASSERT_FALSE(small.isEmpty());
    type(page->styleEditor()->sizeField()->box(), "160");
    settle();
    const QRectF large = counterFrame();
    // Two edits of the same setting stay two steps; they are not merged under their common name.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Counter Font Size", "Change Counter Font Size"}));
    // The box grows with the text as the layout gives it, and the preview paints it there.
    EXPECT_GT(large.height(), small.height() * 2.5);
    const QRectF canvas = preview->canvasRect();
    // Frames are laid out in units of the reference width and must be scaled to the canvas. On a
    // canvas half that wide the factor is 0.5, and an inset of 6 becomes 3 pixels.
    const double scale = canvas.width() / RenderingConstants::referenceWidth;
    // A point inside the large box but outside the small one, away from the text itself.
    const QPointF probe = canvas.topLeft() + QPointF(large.left() + 6, large.top() + 4) * scale;
    // If the small box already covered this point, a red pixel there would not prove that the box
    // had grown.
    ASSERT_FALSE(small.contains(QPointF(large.left() + 6, large.top() + 4)));
    const QColor drawn = preview->grab().toImage().pixelColor(probe.toPoint());
    // The bounds ask for clearly red instead of an exact colour.
    EXPECT_GT(drawn.red(), 200);
    EXPECT_LT(drawn.green(), 60);
}

TEST_F(AppearanceSettingsTest, TextLabelsAreGroupedPerTextAndStoredWhereTheyLive)
{
    // The open state of these groups is remembered in the standard preferences. Clearing the keys
    // here makes the groups start closed, and clearing them again at the end keeps this test from
    // affecting others.
    for (const char* key : {"appearance.Counter.labels", "appearance.Next Cue.labels", "appearance.Countdown.labels"})
        UserDefaults::standard().remove(key);
    // Looks the group up anew each time, because every open() can show different rows. Null means
    // the element on the page has no labels.
    auto labelsGroup = [&]() -> RememberedInspectorGroup* {
        for (auto* group : panel()->findChildren<RememberedInspectorGroup*>())
            if (group->isVisibleTo(panel()) && group->section()->title() == "Labels")
                return group;
        return nullptr;
    };

    open(AppearanceElement::cueName);
    EXPECT_EQ(labelsGroup(), nullptr);
    open(AppearanceElement::counter);
    ASSERT_NE(labelsGroup(), nullptr);
    EXPECT_FALSE(labelsGroup()->section()->isOpen());
    labelsGroup()->section()->toggle(true);
    settle();
    // The key holds the name of the text, which is why opening the counter's group leaves the
    // countdown's closed.
    EXPECT_EQ(UserDefaults::standard().boolValue("appearance.Counter.labels"), true);

    // An empty end label is allowed and is one step.
    auto* end = find<InspectorTextField>("End Label");
    ASSERT_NE(end, nullptr);
    typeText(end, QString());
    settle();
    EXPECT_EQ(state().endLabel(), "");
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change End Label"});

    state().setShow(ShowProject("Show"));
    // Removes the prefix altogether, so the checks below can tell an absent value from an empty
    // one.
    state().modifyShow([](std::optional<ShowProject>& show) { show->countdownPrefix.reset(); });
    open(AppearanceElement::countdown);
    ASSERT_NE(labelsGroup(), nullptr);
    EXPECT_FALSE(labelsGroup()->section()->isOpen()); // its own remembered state
    labelsGroup()->section()->toggle(true);
    settle();
    auto* prefix = find<InspectorTextField>("Countdown Prefix");
    ASSERT_NE(prefix, nullptr);
    // An absent prefix looks the same in the box as an empty one; only the state shows the
    // difference.
    EXPECT_EQ(prefix->box()->text(), "");
    typeText(prefix, "Next in");
    settle();
    EXPECT_EQ(state().show()->countdownPrefix, std::optional<std::string>("Next in"));
    typeText(prefix, "");
    settle();
    EXPECT_EQ(state().show()->countdownPrefix, std::optional<std::string>("")); // present, empty
    // Opening the group is a matter of display and records nothing, so only the two text changes
    // appear.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Countdown Prefix", "Change Countdown Prefix"}));

    open(AppearanceElement::timecode);
    // The timecode has no labels even though a show is open.
    EXPECT_EQ(labelsGroup(), nullptr);
    for (const char* key : {"appearance.Counter.labels", "appearance.Next Cue.labels", "appearance.Countdown.labels"})
        UserDefaults::standard().remove(key);
}

} // namespace
