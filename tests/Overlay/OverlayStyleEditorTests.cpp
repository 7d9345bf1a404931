// The style editor of one overlay text, bound to the state's appearance binding: every committed
// change is one whole-style write and one undo step named after what changed.

#include "Overlay/OverlayStyleEditor.h"

#include "Controls/AppearanceChoice.h"
#include "Controls/AppearanceToggle.h"
#include "Controls/ColorWell.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/InspectorSection.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Overlay/OverlayTypography.h"
#include "Platform/UserDefaults.h"
#include "Show/ShowProject.h"
#include "State/AppState.h"
#include "Support/ScriptedUserInteraction.h"
#include "Workspace/FontFamilyPicker.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::ShownWindow;

namespace {

// Drives the real style editor with mouse clicks and key presses, then reads the result from the
// application state it is bound to. The usual path is to prepare the state, show an editor for one
// text, act on a control, and compare the stored style, the editor's own display and the names on
// the undo stack. A change made directly on the state reaches an open editor through an explicit
// refresh. The state is declared before the window, so the window is destroyed first and its
// editors do not outlive what they are bound to.
class OverlayStyleEditorTest : public ::testing::Test {
protected:
    // Number fields are compared as text and typed into, so the locale is pinned to keep digits
    // and separators the same on each machine. The default locale is shared by the whole process,
    // hence the reset in TearDown.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    OverlayStyleEditor* show(AppearanceElement element)
    {
        const auto name = toString(element);
        // The name is passed with its length, so it does not depend on a terminating zero.
        auto* editor = new OverlayStyleEditor(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                              state.appearanceBinding(element), needsShow(element));
        shown.layout->addWidget(editor);
        EXPECT_TRUE(shown.show());
        return editor;
    }
    static void type(InspectorNumberField* field, const QString& text)
    {
        // Selecting the old text makes the typed keys replace it instead of adding to it, and
        // Return commits the draft.
        field->box()->setFocus();
        field->box()->selectAll();
        QTest::keyClicks(field->box(), text);
        QTest::keyClick(field->box(), Qt::Key_Return);
    }
    std::vector<std::string> undoNames()
    {
        // Names are listed oldest first, so the latest change is at the back.
        std::vector<std::string> names;
        for (const auto& step : state.undoStack())
            names.push_back(step.name());
        return names;
    }

    velmora::test::ScopedUserInteraction ui;
    AppState state{false};
    ShownWindow shown;
};

TEST_F(OverlayStyleEditorTest, ChoosingAnAlignmentSnapsThatAxisToItInOneStep)
{
    // These setters leave no undo steps, which is why the single click below can be expected to
    // give exactly one name.
    state.setCounterAlignH(AppState::TextHorizontalAlignment::center);
    state.setCounterX(120);
    state.setCounterY(30);
    auto* editor = show(AppearanceElement::counter);
    EXPECT_TRUE(editor->alignmentButton(true, "Center")->isSelected());
    EXPECT_EQ(editor->offsetField(true)->draft(), "120");

    QTest::mouseClick(editor->alignmentButton(true, "Right"), Qt::LeftButton);
    EXPECT_EQ(state.counterAlignH(), AppState::TextHorizontalAlignment::right);
    // The horizontal offset of 120 belonged to the centred position; choosing Right resets it in
    // the same write, so one undo covers both.
    EXPECT_DOUBLE_EQ(state.counterX(), 0);
    EXPECT_DOUBLE_EQ(state.counterY(), 30); // the other axis keeps its offset
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Counter Alignment"});
    EXPECT_TRUE(editor->alignmentButton(true, "Right")->isSelected());
    EXPECT_FALSE(editor->alignmentButton(true, "Center")->isSelected());
    EXPECT_EQ(editor->offsetField(true)->draft(), "0");

    // The chosen alignment again still resets a moved offset.
    state.setCounterX(40);
    // The offset was moved behind the editor's back, so the editor has to read the state again
    // before the click.
    editor->refresh();
    QTest::mouseClick(editor->alignmentButton(true, "Right"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(state.counterX(), 0);

    // Getting 40 back shows that the repeated click recorded a step, although the alignment itself
    // did not change.
    state.undo();
    editor->refresh();
    EXPECT_DOUBLE_EQ(state.counterX(), 40);
}

TEST_F(OverlayStyleEditorTest, AProportionallyPlacedShowTextReadsAsOffsetsAndTheFirstEditCentresIt)
{
    state.setShow(ShowProject("Show"));
    ShowOverlayStyle style = state.appearanceStyle(AppearanceElement::nextCue);
    // Clearing the alignments and offsets leaves only the proportions x and y to say where the
    // text is.
    style.alignH.reset();
    style.alignV.reset();
    style.offsetX.reset();
    style.offsetY.reset();
    style.x = 0.25;
    style.y = 0.75;
    state.applyAppearanceStyle(style, AppearanceElement::nextCue);
    // The stack is emptied so that preparing the style cannot show up among the names checked at
    // the end.
    state.setUndoStack({});

    auto* editor = show(AppearanceElement::nextCue);
    // Offsets are measured from the centre of the 1920 x 1080 reference: (0.25 - 0.5) x 1920 =
    // -480. The vertical sign runs against the proportion, so 0.75 reads as (0.5 - 0.75) x 1080 =
    // -270.
    EXPECT_EQ(editor->offsetField(true)->draft(), "-480");
    EXPECT_EQ(editor->offsetField(false)->draft(), "-270");
    EXPECT_TRUE(editor->alignmentButton(false, "Center")->isSelected()); // absent reads as centre

    type(editor->offsetField(true), "-400");
    const ShowOverlayStyle after = state.appearanceStyle(AppearanceElement::nextCue);
    EXPECT_EQ(after.offsetX, -400.0);
    // An offset needs an alignment to count from, so the edit stores Center together with -400 for
    // this axis. The old proportion stays in the style.
    EXPECT_EQ(after.alignH, std::optional<std::string>("Center"));
    EXPECT_DOUBLE_EQ(after.x, 0.25);
    EXPECT_FALSE(after.alignV.has_value()); // the other axis is untouched
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Next Cue Alignment"});
}

TEST_F(OverlayStyleEditorTest, OpacityIsOfferedForShowTextsAndEditedAsPercent)
{
    // Counter and cue name have a fixed text opacity: no field, and the colour label does not scrub.
    auto* counter = show(AppearanceElement::counter);
    EXPECT_EQ(counter->textOpacityField(), nullptr);
    ASSERT_NE(counter->backgroundOpacityField(), nullptr);
    // Both the text and its background have a row titled Color, so the lookup relies on the text's
    // row coming first among the children.
    auto colorRow = [](OverlayStyleEditor* editor) -> InspectorField* {
        for (auto* row : editor->findChildren<InspectorField*>())
            if (row->titleLabel()->text() == "Color")
                return row; // the text's, before the background's
        return nullptr;
    };
    ASSERT_NE(colorRow(counter), nullptr);
    EXPECT_FALSE(colorRow(counter)->titleSurface()->target().has_value());

    state.setShow(ShowProject("Show"));
    ShowOverlayStyle style = state.appearanceStyle(AppearanceElement::countdown);
    // The stored opacity is a fraction, while the field and the scrubbing label work in percent:
    // 0.35 reads as 35, and typing 50 stores 0.5.
    style.opacity = 0.35;
    state.applyAppearanceStyle(style, AppearanceElement::countdown);
    auto* countdown = new OverlayStyleEditor("Countdown", state.appearanceBinding(AppearanceElement::countdown), true);
    shown.layout->addWidget(countdown);
    // This editor joins a window that is already showing, so pending events are processed to let
    // it be laid out before it is typed into.
    QCoreApplication::processEvents();
    ASSERT_NE(countdown->textOpacityField(), nullptr);
    EXPECT_EQ(countdown->textOpacityField()->label(), "Countdown Text Opacity");
    EXPECT_EQ(countdown->textOpacityField()->draft(), "35");
    ASSERT_TRUE(colorRow(countdown)->titleSurface()->target().has_value()); // the label scrubs the opacity
    EXPECT_DOUBLE_EQ(colorRow(countdown)->titleSurface()->target()->value, 35);
    type(countdown->textOpacityField(), "50");
    EXPECT_DOUBLE_EQ(state.appearanceStyle(AppearanceElement::countdown).opacity, 0.5);
}

TEST_F(OverlayStyleEditorTest, TraitsSizeColourAndBackgroundWriteThroughTheBinding)
{
    // The background starts switched on, so its colour row can be seen and the later click turns
    // it off.
    state.setCounterBackgroundEnabled(true);
    state.setCounterBackgroundOpacity(0.4);
    const QColor background = state.counterBackgroundColor();
    auto* editor = show(AppearanceElement::counter);

    QTest::mouseClick(editor->traitButton("Bold"), Qt::LeftButton);
    EXPECT_TRUE(state.counterFontBold());
    EXPECT_TRUE(editor->traitButton("Bold")->isSelected());
    type(editor->sizeField(), "120");
    EXPECT_DOUBLE_EQ(state.counterFontSizePt(), 120);
    // The colour carries an alpha of 0x80, but the stored text colour has only the three colour
    // channels.
    editor->textColorWell()->choose(QColor(0x12, 0x34, 0x56, 0x80)); // the alpha is not the text's to keep
    EXPECT_EQ(state.appearanceStyle(AppearanceElement::counter).colorHex, "#123456");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Change Counter Font Style", "Change Counter Font Size",
                                                     "Change Counter Color"}));

    // Switching the background off hides its colour row and keeps its colour and opacity.
    auto* group = editor->findChildren<RememberedInspectorGroup*>().at(1);
    // The group has to be open, since a row in a collapsed group would count as hidden whatever
    // the switch says.
    group->section()->toggle(true);
    // Opening the group stores that choice in the user defaults, so the key is removed to keep it
    // from leaking into other tests.
    UserDefaults::standard().remove("appearance.Counter.background");
    EXPECT_TRUE(editor->backgroundColorRow()->isVisibleTo(editor));
    QTest::mouseClick(editor->backgroundToggle()->control(), Qt::LeftButton);
    EXPECT_FALSE(state.counterBackgroundEnabled());
    // Visibility is asked relative to the editor, so the answer does not depend on the window
    // being on screen.
    EXPECT_FALSE(editor->backgroundColorRow()->isVisibleTo(editor));
    EXPECT_DOUBLE_EQ(state.counterBackgroundOpacity(), 0.4);
    EXPECT_EQ(state.counterBackgroundColor(), background);
    EXPECT_EQ(undoNames().back(), "Change Counter Background");
}

TEST_F(OverlayStyleEditorTest, AMissingFontIsKeptWithAWarningAndTheSystemFontIsDrawn)
{
    state.setTextFontName("Nowhere Grotesk");
    auto* editor = show(AppearanceElement::counter);
    EXPECT_TRUE(editor->fontWarning()->isVisibleTo(editor));
    EXPECT_EQ(editor->fontWarning()->text(),
              QString::fromUtf8("\u201cNowhere Grotesk\u201d is unavailable. Using the system font."));
    // Kept selected, listed first, and drawn with the system face.
    EXPECT_EQ(editor->fontPicker()->currentText(), "Nowhere Grotesk");
    // The missing name takes the first entry, which is why index 0 stands for it below.
    EXPECT_EQ(editor->fontPicker()->itemText(0), "Nowhere Grotesk");
    EXPECT_NE(OverlayTypography::font("Nowhere Grotesk", 52, false, false).family(), "Nowhere Grotesk");

    // Choosing it again records nothing; choosing an installed family removes the warning.
    const int installed = editor->fontPicker()->findText(FontFamilyPicker::fontFamilies().front());
    // A failed lookup returns -1, which must not be used as an index in the lines that follow.
    ASSERT_GE(installed, 0);
    // Qt emits this signal only when a user picks an entry, not when the index is set in code, so
    // the test emits it itself.
    emit editor->fontPicker()->activated(0);
    EXPECT_TRUE(state.undoStack().empty());
    editor->fontPicker()->setCurrentIndex(installed);
    emit editor->fontPicker()->activated(installed);
    EXPECT_EQ(state.textFontName(), FontFamilyPicker::fontFamilies().front().toStdString());
    EXPECT_FALSE(editor->fontWarning()->isVisibleTo(editor));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Counter Font"});
}

TEST_F(OverlayStyleEditorTest, PositionAndBackgroundGroupsAreRememberedPerText)
{
    // The open state lives in defaults shared beyond this test, so the keys are cleared both
    // before and after.
    const QStringList keys{"appearance.Counter.position", "appearance.Counter.background",
                           "appearance.Countdown.position"};
    for (const QString& key : keys)
        UserDefaults::standard().remove(key);
    auto* counter = show(AppearanceElement::counter);
    auto groups = counter->findChildren<RememberedInspectorGroup*>();
    ASSERT_EQ(groups.size(), 2);
    for (auto* group : groups)
        EXPECT_FALSE(group->section()->isOpen()); // collapsed at first
    groups[0]->section()->toggle(true);
    EXPECT_EQ(UserDefaults::standard().boolValue("appearance.Counter.position"), true);

    // Opening the Counter's group must not open the Countdown's, because the text's name is part
    // of the key.
    OverlayStyleEditor countdown("Countdown", state.appearanceBinding(AppearanceElement::countdown), true);
    EXPECT_FALSE(countdown.findChildren<RememberedInspectorGroup*>()[0]->section()->isOpen());
    // A second editor for the same text starts open, which shows that the state is read from the
    // defaults and not kept in the first widget.
    OverlayStyleEditor again("Counter", state.appearanceBinding(AppearanceElement::counter), false);
    EXPECT_TRUE(again.findChildren<RememberedInspectorGroup*>()[0]->section()->isOpen());
    for (const QString& key : keys)
        UserDefaults::standard().remove(key);
}

} // namespace

TEST_F(OverlayStyleEditorTest, FamiliesReadAsTheDesktopNamesThemAndAStandInFaceIsNamed)
{
    // Qt tells families of one name apart by foundry; the list shows each family once, plainly.
    for (const QString& family : FontFamilyPicker::fontFamilies())
        EXPECT_FALSE(family.endsWith(']')) << family.toStdString();
    // The foundry in brackets and the space before it are cut off; a name without brackets passes
    // through unchanged.
    EXPECT_EQ(FontFamilyPicker::familyName("Nimbus Sans [urw]"), "Nimbus Sans");
    EXPECT_EQ(FontFamilyPicker::familyName("C059 [UKWN]"), "C059");
    EXPECT_EQ(FontFamilyPicker::familyName("DejaVu Sans"), "DejaVu Sans");

    // "Arial" is not installed here; its metric-compatible face draws it, and the page says which.
    ASSERT_FALSE(QFontDatabase::hasFamily("Arial"));
    ASSERT_TRUE(QFontDatabase::hasFamily("Liberation Sans"));
    state.setTextFontName("Arial");
    OverlayStyleEditor* editor = show(AppearanceElement::counter);
    // A metric-compatible substitute is not treated as a missing font: the warning stays empty and
    // a separate note names the face.
    EXPECT_TRUE(editor->fontWarning()->text().isEmpty());
    EXPECT_TRUE(editor->fontFace()->isVisibleTo(editor));
    EXPECT_EQ(editor->fontFace()->text(), "Drawn with Liberation Sans, which has the measures of Arial.");
    // QFontInfo reports the face that was actually matched, whereas the font's own family would
    // just repeat the name asked for.
    EXPECT_EQ(QFontInfo(OverlayTypography::font("Arial", 52, false, false)).family(), "Liberation Sans");
    state.setTextFontName("DejaVu Sans");
    editor->refresh();
    // An installed family is drawn as itself, so the note goes away after the refresh.
    EXPECT_FALSE(editor->fontFace()->isVisibleTo(editor));
}
