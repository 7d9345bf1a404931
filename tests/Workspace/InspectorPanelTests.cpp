// The inspector panel of the real main window: its pages follow the selection, and the streamer,
// punch and flutter, palette and click-event editors change the cue as one named step each.

#include "Workspace/InspectorPanel.h"

#include "Click/ClickEventsSettingsView.h"
#include "Click/ClickInspectorView.h"
#include "Click/ContextualInspectorHeading.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorTextField.h"
#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "ShowEditor/CueIdentitySettings.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "VisualEvents/ColorPaletteSwatchView.h"
#include "VisualEvents/GlobalStreamerRowView.h"
#include "VisualEvents/StreamerConfigView.h"
#include "VisualEvents/VisualEventInspector.h"
#include "Workspace/ContentView.h"
#include "Workspace/InspectorWindowFixture.h"
#include "Workspace/ProjectSettingsView.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WorkspacePresentation.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

using Page = InspectorPanel::Page;

// Adds to the inherited window fixture the lookups and sample data these tests share. The tests
// follow one cycle: change the state or type into a field, call settle(), then read the state, the
// undo names and the widgets. Widgets read before settle() may still show the previous selection.
class InspectorPanelTest : public velmora::test::InspectorWindowTest {
protected:
    // Settles first, so a test can change the selection and ask for the page in one line. The cast
    // gives null when the panel shows a page of another type, which is why the tests use the
    // result both as a page check and as the pointer to work with.
    template <class T>
    T* page()
    {
        settle();
        return qobject_cast<T*>(panel()->pageWidget());
    }
    // Reads the accessible name of the first heading not hidden within the panel, so headings left
    // on hidden faces are skipped. Returns an empty string when no heading qualifies, which makes
    // a comparison fail rather than crash.
    QString heading()
    {
        for (auto* widget : panel()->findChildren<ContextualInspectorHeading*>())
            if (widget->isVisibleTo(panel()))
                return widget->accessibleName();
        return {};
    }
    // Sets neither a label nor a musical travel length, so callers add those when a test depends
    // on them. The width proportion of 0.1 is what the width field later shows as 10.
    StreamerConfig streamer(double at, double duration, const PaletteColor& colour)
    {
        StreamerConfig s;
        s.id = Uuid::random();
        s.punchTime = at;
        s.duration = duration;
        s.widthProportion = 0.1;
        s.color = colour;
        return s;
    }
    // Two streamers of different colours and travel times, both selected.
    void selectTwoStreamers()
    {
        const auto& palette = defaultApplePalette();
        auto a = streamer(4, 2, palette.at(0));
        auto b = streamer(8, 4, palette.at(1));
        // Two bars last 4 s at 120 bpm in 4/4, so the musical length agrees with the duration of 4
        // given above. Only this streamer carries a travel value, which lets a test see both an
        // absent and a present one being overwritten.
        b.travel = StreamerTravel{StreamerTravel::Unit::bars, 2};
        state().setActiveStreamers({a, b});
        state().setSelectedStreamerIDs({a.id, b.id});
        // Emptied last, so that the undo names a test compares contain its own edits and nothing
        // from the setup.
        state().setUndoStack({});
    }
};

} // namespace

TEST_F(InspectorPanelTest, ThePageFollowsTheSelectionAndTheWorkspace)
{
    EXPECT_EQ(panel()->page(), Page::projectSettings);
    selectTwoStreamers();
    EXPECT_NE(page<StreamerConfigView>(), nullptr);

    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = 6;
    state().setActivePunches({punch});
    // Streamers and a punch together: the punch and flutter inspector, counting all three.
    state().setSelectedPunchIDs({punch.id});
    ASSERT_NE(page<VisualEventInspector>(), nullptr);
    EXPECT_EQ(heading(), "3 Events");
    // Punch Time belongs to an inspected punch; with two streamers in the selection as well, the
    // page must not offer it.
    EXPECT_EQ(find<InspectorNumberField>("Punch Time"), nullptr);

    // The click inspector wins over any event selection; "Done" goes back to the document page.
    app.contentView()->presentation().setInspectingClick(true);
    auto* click = page<ClickInspectorView>();
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(heading(), "Click");
    app.contentView()->presentation().setInspectingClick(false);
    // Opening the click inspector left the event selection alone, so closing it brings the same
    // mixed-event page back without selecting anything again.
    EXPECT_NE(page<VisualEventInspector>(), nullptr);

    state().clearTimelineSelection();
    EXPECT_NE(page<ProjectSettingsView>(), nullptr);
    EXPECT_EQ(panel()->page(), Page::projectSettings);

}

// Builds the state, presentation and panel by hand instead of using the main window fixture,
// because the placeholder page appears only when nothing is open. The panel is declared last and
// so destroyed first, while the two objects it was given still exist.
TEST(InspectorPanelPlaceholder, WithNothingOpenAClickClearsStreamersAndPunchesButNotFlutters)
{
    velmora::test::QuietOffscreen quiet;
    AppState state(false);
    WorkspacePresentation presentation(state);
    InspectorPanel panel(state, presentation);
    panel.show();
    EXPECT_EQ(panel.page(), Page::placeholder);
    // The same identifier goes into all three selections although no event carries it. After the
    // click, the one set that still holds it shows exactly which selection the placeholder leaves
    // alone.
    const AppState::IDSet one{Uuid::random()};
    state.setSelectedStreamerIDs(one);
    state.setSelectedPunchIDs(one);
    state.setSelectedFlutterIDs(one);
    auto* placeholder = panel.findChild<QWidget*>("inspector.placeholder");
    ASSERT_NE(placeholder, nullptr);
    QTest::mouseClick(placeholder, Qt::LeftButton);
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    EXPECT_TRUE(state.selectedPunchIDs().empty());
    EXPECT_EQ(state.selectedFlutterIDs(), one);
}

TEST_F(InspectorPanelTest, SeveralStreamersShowMixedValuesAndOneEditChangesThemAllInOneStep)
{
    selectTwoStreamers();
    ASSERT_NE(page<StreamerConfigView>(), nullptr);
    EXPECT_EQ(heading(), "2 Streamers");
    // The field is called Travel Time when several streamers are edited; the single editor uses
    // Streamer Travel Length. Looking up the wrong name gives null, so the names also confirm
    // which face is showing.
    auto* travel = find<InspectorNumberField>("Travel Time");
    auto* width = find<InspectorNumberField>("Width");
    ASSERT_TRUE(travel && width);
    // Different travel times show mixed (an empty entry); the shared width shows 10 %.
    EXPECT_EQ(travel->draft(), "");
    EXPECT_EQ(width->draft(), "10");
    // No swatch is marked by a colour carried by... both selected colours mark their swatches.
    int marked = 0;
    // The two streamers wear palette entries 0 and 1, so exactly two swatches must count as
    // applied: a swatch is marked when some selected streamer has its colour, not only when they
    // all share it.
    for (auto* swatch : panel()->findChildren<ColorPaletteSwatchView*>())
        marked += swatch->isApplied() ? 1 : 0;
    EXPECT_EQ(marked, 2);

    type(travel->box(), "3");
    settle();
    // Comparing the whole list, not just its last entry, proves that changing two streamers made
    // one step rather than one for each.
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Edit Streamers"});
    for (const auto& s : state().activeStreamers()) {
        EXPECT_EQ(s.duration, 3);
        // A typed travel time replaces the musical length with seconds.
        ASSERT_TRUE(s.travel.has_value());
        EXPECT_EQ(s.travel->unit, StreamerTravel::Unit::seconds);
        EXPECT_EQ(s.travel->value, 3);
    }
    // Once both streamers agree, the mixed state ends and the same field, still alive after the
    // edit, shows the common value.
    EXPECT_EQ(travel->draft(), "3");

    // Entering the value both already have records nothing.
    type(travel->box(), "3");
    settle();
    EXPECT_EQ(state().undoStack().size(), 1u);

    // Undo restores both and, as every restore of the event lists does, clears the selection.
    state().undo();
    settle();
    EXPECT_EQ(state().activeStreamers().at(0).duration, 2);
    EXPECT_EQ(state().activeStreamers().at(1).duration, 4);
    EXPECT_EQ(panel()->page(), Page::projectSettings);
}

TEST_F(InspectorPanelTest, ASwatchRecoloursTheSelectionAsOneStep)
{
    selectTwoStreamers();
    ASSERT_NE(page<StreamerConfigView>(), nullptr);
    const PaletteColor& target = state().colorPalette().at(2);
    ColorPaletteSwatchView* swatch = nullptr;
    // Palette entry 2 is worn by neither selected streamer, so its swatch starts unmarked and the
    // click is a real change. The swatch is found by colour id, which does not depend on the order
    // of the child widgets.
    for (auto* candidate : panel()->findChildren<ColorPaletteSwatchView*>())
        if (candidate->paletteColor().id == target.id)
            swatch = candidate;
    ASSERT_NE(swatch, nullptr);
    EXPECT_FALSE(swatch->isApplied());
    QTest::mouseClick(swatch->button(), Qt::LeftButton);
    settle();
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Streamer Color"});
    for (const auto& s : state().activeStreamers())
        EXPECT_EQ(s.color, target);
    EXPECT_TRUE(swatch->button()->isSelected());
}

// Walks the single editor field by field without clearing the undo stack in between, so the name
// list near the end checks both the order of the edits and that each made exactly one step.
TEST_F(InspectorPanelTest, OneStreamerEditorWritesEachFieldAsItsOwnStep)
{
    auto s = streamer(10, 2.5, defaultApplePalette().at(0));
    s.opacity = 1.0;
    state().setActiveStreamers({s});
    state().setSelectedStreamerIDs({s.id});
    state().setUndoStack({});
    auto* view = page<StreamerConfigView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->face(), StreamerConfigView::Face::single);

    auto* length = find<InspectorNumberField>("Streamer Travel Length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->draft(), "2.5");

    // Bars at 120 bpm in 4/4: one bar ending at the hit time is 2 s.
    auto* unit = find<InspectorMenu>("Streamer Travel Unit");
    ASSERT_NE(unit, nullptr);
    // Option 2 is bars. The number 2.5 is not carried over as 2.5 bars, which would be 5 s; the
    // length becomes one bar and the duration is worked out again from the tempo as 2.0 s.
    unit->choose(2);
    settle();
    ASSERT_TRUE(state().activeStreamers().at(0).travel.has_value());
    EXPECT_EQ(state().activeStreamers().at(0).travel->unit, StreamerTravel::Unit::bars);
    EXPECT_DOUBLE_EQ(state().activeStreamers().at(0).duration, 2.0);

    // The length field was rebuilt without its unit; two bars take 4 s.
    length = find<InspectorNumberField>("Streamer Travel Length");
    ASSERT_NE(length, nullptr);
    type(length->box(), "2");
    settle();
    EXPECT_DOUBLE_EQ(state().activeStreamers().at(0).duration, 4.0);

    auto* label = find<InspectorTextField>("Streamer Label");
    ASSERT_NE(label, nullptr);
    // The spaces around the text are trimmed before it is stored, and the heading picks up the
    // stored label, not the typed text.
    type(label->box(), "  Hit  ");
    settle();
    EXPECT_EQ(state().activeStreamers().at(0).label, std::optional<std::string>("Hit"));
    EXPECT_EQ(heading(), "Streamer: Hit");

    auto* hit = find<InspectorNumberField>("Streamer Hit Time");
    ASSERT_NE(hit, nullptr);
    type(hit->box(), "12");
    settle();
    EXPECT_EQ(state().activeStreamers().at(0).punchTime, 12);

    auto* opacity = find<InspectorNumberField>("Streamer opacity");
    ASSERT_NE(opacity, nullptr);
    // The earlier edits have already marked the project as changed. Clearing the flag here makes
    // the check below depend on the opacity edit alone.
    state().setHasUnsavedChanges(false);
    type(opacity->box(), "99");
    settle();
    // Opacity and width are typed as percentages but stored as fractions: 99 becomes 0.99 here,
    // and 25 becomes 0.25 below.
    EXPECT_DOUBLE_EQ(state().activeStreamers().at(0).opacity, 0.99);
    EXPECT_TRUE(state().hasUnsavedChanges());
    auto* width = find<InspectorNumberField>("Streamer width");
    ASSERT_NE(width, nullptr);
    type(width->box(), "25");
    settle();
    EXPECT_DOUBLE_EQ(state().activeStreamers().at(0).widthProportion, 0.25);

    // The two Edit Streamer entries are the change of unit and the change of length; they stay
    // separate steps even though both act on the travel time.
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Edit Streamer", "Edit Streamer", "Rename Streamer", "Move Streamer",
                                                      "Change Streamer Opacity", "Change Streamer Width"}));
    // A binding write of the same value records nothing.
    const auto binding = view->safeBinding(s.id);
    ASSERT_TRUE(binding.has_value());
    binding->set(binding->get());
    EXPECT_EQ(state().undoStack().size(), 6u);
    EXPECT_FALSE(view->safeBinding(Uuid::random()).has_value());

    // "Done" clears the selection and the panel gives way to another page.
    auto* done = panel()->findChild<WorkbenchButton*>("inspector.done");
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state().selectedStreamerIDs().empty());
    EXPECT_EQ(panel()->page(), Page::projectSettings);
}

TEST_F(InspectorPanelTest, TheStreamerListSelectsAndDeletesRows)
{
    auto a = streamer(4, 10, defaultApplePalette().at(0));
    auto b = streamer(8, 2.5, defaultApplePalette().at(1));
    b.label = "Big Hit";
    auto c = streamer(12, 2.5, defaultApplePalette().at(2));
    state().setActiveStreamers({a, b, c});
    // One identifier that no streamer has shows the list, not an editor.
    state().setSelectedStreamerIDs({Uuid::random()});
    auto* view = page<StreamerConfigView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->face(), StreamerConfigView::Face::list);
    auto rows = panel()->findChildren<GlobalStreamerRowView*>();
    ASSERT_EQ(rows.size(), 3);
    // Rows come in the order of the active streamers. A row is named by its label when there is
    // one, otherwise by its colour, and the travel time is shown with one decimal, so 10 reads as
    // 10.0s.
    EXPECT_EQ(GlobalStreamerRowView::rowName(rows[0]->streamer()), QString::fromStdString(a.color.name));
    EXPECT_EQ(GlobalStreamerRowView::rowName(rows[1]->streamer()), "Big Hit");
    EXPECT_EQ(GlobalStreamerRowView::travelText(rows[0]->streamer()), "10.0s");

    state().setUndoStack({});
    QTest::mouseClick(rows[2]->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Delete Streamer"});
    EXPECT_EQ(state().activeStreamers().size(), 2u);
    state().undo();
    settle();
    EXPECT_EQ(state().activeStreamers().size(), 3u);

    // A row click selects that streamer alone; the single editor follows, without a stale face.
    state().setSelectedStreamerIDs({a.id, c.id});
    // The undo above cleared the selection, so the list has to be brought up again. It is reached
    // straight from a two-streamer selection, with no settle() in between, to check that the last
    // selection decides the face.
    state().setSelectedStreamerIDs({Uuid::random()});
    view = page<StreamerConfigView>();
    ASSERT_NE(view, nullptr);
    // The delete and the undo changed the list, so the row pointers taken earlier must not be used
    // again.
    rows = panel()->findChildren<GlobalStreamerRowView*>();
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[1]->rowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(state().selectedStreamerIDs(), AppState::IDSet{b.id});
    // The view pointer taken before the click is still valid here: the page stays the same object
    // and only switches its face.
    EXPECT_EQ(view->face(), StreamerConfigView::Face::single);
    EXPECT_EQ(heading(), "Streamer: Big Hit");
    // Another streamer selected elsewhere (the timeline) re-reads the editor.
    state().selectStreamer(c.id, Qt::NoModifier, false);
    settle();
    // This streamer has no label, so the heading falls back to the bare word; a leftover Big Hit
    // would mean the editor still showed the previous streamer.
    EXPECT_EQ(heading(), "Streamer");
    auto* hit = find<InspectorNumberField>("Streamer Hit Time");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->draft(), "12");
}

TEST_F(InspectorPanelTest, ThePaletteAddFormAddsANamedColour)
{
    // An identifier without a streamer is enough to open the streamer page, which holds the
    // palette, without creating any events.
    state().setSelectedStreamerIDs({Uuid::random()});
    auto* view = page<StreamerConfigView>();
    ASSERT_NE(view, nullptr);
    const auto before = state().colorPalette().size();
    auto* add = panel()->findChild<WorkbenchInlineButton*>("palette.add");
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    // The name field and the confirm button are looked up only after the add button was clicked,
    // because the form is built on demand; the last check of this test finds the name field gone
    // again.
    auto* name = panel()->findChild<NumericTextInput*>("palette.colorName");
    auto* confirm = panel()->findChild<WorkbenchButton*>("palette.confirm");
    ASSERT_TRUE(name && confirm);
    EXPECT_FALSE(confirm->isEnabled());
    // The colour is set directly on the view, standing in for a choice in a colour dialog. Its
    // parts 255, 128 and 0 give the hex text #FF8000 checked below.
    view->newColor = QColor(255, 128, 0);
    name->setFocus();
    QTest::keyClicks(name, "  Amber ");
    EXPECT_TRUE(confirm->isEnabled());
    // Return in the name field confirms the form just as the button would. The name is stored
    // without its surrounding spaces.
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    ASSERT_EQ(state().colorPalette().size(), before + 1);
    EXPECT_EQ(state().colorPalette().back().name, "Amber");
    EXPECT_EQ(state().colorPalette().back().hex, "#FF8000");
    EXPECT_EQ(state().undoStack().back().name(), "Add Palette Color");
    EXPECT_FALSE(view->addingColor);
    EXPECT_EQ(panel()->findChild<NumericTextInput*>("palette.colorName"), nullptr);
}

TEST_F(InspectorPanelTest, PunchAndFlutterFieldsEditTheInspectedEvents)
{
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = 6;
    punch.label = "Door";
    state().setActivePunches({punch});
    state().setSelectedPunchIDs({punch.id});
    state().setUndoStack({});
    ASSERT_NE(page<VisualEventInspector>(), nullptr);
    EXPECT_EQ(heading(), "Punch: Door");
    auto* time = find<InspectorNumberField>("Punch Time");
    ASSERT_NE(time, nullptr);
    type(time->box(), "7.25");
    settle();
    EXPECT_EQ(state().activePunches().at(0).punchTime, 7.25);
    auto* label = find<InspectorTextField>("Punch Label");
    ASSERT_NE(label, nullptr);
    type(label->box(), "");
    settle();
    // An emptied label is stored as no label at all, not as an empty string.
    EXPECT_FALSE(state().activePunches().at(0).label.has_value());
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Move Punch", "Rename Punch"}));

    // Three flutters with 4, 4 and 6 flashes: the shared count is mixed; 5 sets them all at once.
    std::vector<FlutterConfig> flutters;
    AppState::IDSet ids;
    for (int flashes : {4, 4, 6}) {
        FlutterConfig f;
        f.id = Uuid::random();
        f.flutterTime = 2.0 * flashes;
        f.numFlashes = flashes;
        f.interval = 0.08;
        flutters.push_back(f);
        ids.insert(f.id);
    }
    state().setActiveFlutters(flutters);
    // The punch from the first half must leave the selection, or the page would count four mixed
    // events instead of showing the fields for flutters.
    state().setSelectedPunchIDs({});
    state().setSelectedFlutterIDs(ids);
    settle();
    EXPECT_EQ(heading(), "3 Flutters");
    auto* count = find<InspectorNumberField>("Flutter Flashes");
    auto* interval = find<InspectorNumberField>("Flutter Interval");
    ASSERT_TRUE(count && interval);
    // The counts 4, 4 and 6 differ, so the entry is empty, while the interval is 0.08 in all three
    // and is shown.
    EXPECT_EQ(count->draft(), "");
    EXPECT_EQ(interval->draft(), "0.08");
    type(count->box(), "5");
    settle();
    for (const auto& f : state().activeFlutters())
        EXPECT_EQ(f.numFlashes, 5);
    EXPECT_EQ(state().undoStack().back().name(), "Edit Flutters");

    // The lock menu shows "Mixed" for mixed locks, and a choice locks the whole selection.
    auto mixed = state().activeFlutters();
    // One flutter is changed in a copy of the list and the list is written back. The identifiers
    // stay the same, so the selection still matches and the page now faces locks that differ.
    mixed[0].timingLock = VisualTimingLock::music;
    state().setActiveFlutters(mixed);
    settle();
    auto* lock = find<InspectorMenu>("Event Timing Lock");
    ASSERT_NE(lock, nullptr);
    // Index 2 is the extra entry for mixed locks and index 1 is the music lock. Once the choice
    // has made the three equal, the menu shows index 1.
    EXPECT_EQ(lock->shownOption(), 2);
    lock->choose(1);
    settle();
    for (const auto& f : state().activeFlutters())
        EXPECT_EQ(f.timingLock, VisualTimingLock::music);
    EXPECT_EQ(lock->shownOption(), 1);
}

TEST_F(InspectorPanelTest, TheClickListMovesEventsByBarAndBeat)
{
    state().setPlayheadPosition(4.0); // bar 3, beat 1
    app.contentView()->presentation().setInspectingClick(true);
    auto* click = page<ClickInspectorView>();
    ASSERT_NE(click, nullptr);
    auto* list = click->eventList();
    ASSERT_NE(list, nullptr);
    list->addAtPlayhead(ClickEvent::Kind::clickIn);
    state().setPlayheadPosition(8.0); // bar 5, beat 1
    // The list is asked for again after the first event was added, so the second call does not
    // rely on the widget having survived that change.
    list = click->eventList();
    list->addAtPlayhead(ClickEvent::Kind::clickOut);
    settle();
    ASSERT_EQ(state().resolvedClickEvents().size(), 2u);
    const ClickEvent clickIn = state().resolvedClickEvents().at(0);
    EXPECT_EQ(clickIn.kind, ClickEvent::Kind::clickIn);

    // The inspector narrowed to the selection (the last added); "All Events" widens it.
    EXPECT_TRUE(click->selectedOnly());
    auto* all = panel()->findChild<WorkbenchInlineButton*>("click.allEvents");
    ASSERT_NE(all, nullptr);
    // With the narrowed view only the last added event, the click-out, is in focus. The fields for
    // the click-in are looked up after widening to the full list.
    QTest::mouseClick(all, Qt::LeftButton);
    settle();
    EXPECT_FALSE(click->selectedOnly());
    EXPECT_EQ(heading(), "Click");

    auto* bar = find<InspectorNumberField>("Click In Bar");
    auto* beat = find<InspectorNumberField>("Click In Beat");
    ASSERT_TRUE(bar && beat);
    EXPECT_EQ(bar->draft(), "3");
    state().setUndoStack({});
    // Beat first, then bar: the click-in goes from bar 3 beat 1 to bar 3 beat 3 and then to bar 4
    // beat 3. That is still ahead of the click-out at bar 5 beat 1, so it stays at index 0 with
    // the same identifier.
    type(beat->box(), "3");
    settle();
    type(bar->box(), "4");
    settle();
    EXPECT_EQ(state().resolvedClickEvents().at(0).id, clickIn.id);
    EXPECT_EQ(state().resolvedClickEvents().at(0).bar, 4);
    EXPECT_EQ(state().resolvedClickEvents().at(0).beat, 3);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Move Click Events", "Move Click Events"}));

    // A bar past the cue's end is refused in the field with the range; nothing is stored.
    bar = find<InspectorNumberField>("Click In Bar");
    ASSERT_NE(bar, nullptr);
    type(bar->box(), "99");
    settle();
    ASSERT_TRUE(bar->error().has_value());
    // The file ends at the first beat of bar 17.
    EXPECT_EQ(*bar->error(), "Enter a whole number from 1 to 17.");
    EXPECT_EQ(ClickEventsSettingsView::barRange(state()), std::make_pair(1, 17));
    // The count is still two, from the beat and bar moves, so the refused entry left no step
    // behind.
    EXPECT_EQ(state().undoStack().size(), 2u);
    // Leaves the field that still holds the refused 99 before the next edits begin; the fields are
    // then looked up afresh.
    bar->box()->clearFocus();
    settle();

    // Moving the click-in onto the click-out's slot is settled as the project settles a clash:
    // the moved event gives way, as one step.
    bar = find<InspectorNumberField>("Click In Bar");
    beat = find<InspectorNumberField>("Click In Beat");
    ASSERT_TRUE(bar && beat);
    // The order matters. Beat 1 of bar 4 is free, so this is a plain move, and the change to bar 5
    // then lands exactly on the click-out. With the bar changed first, the event would sit on beat
    // 3 of bar 5 and not clash yet.
    type(beat->box(), "1");
    settle();
    bar = find<InspectorNumberField>("Click In Bar");
    ASSERT_NE(bar, nullptr);
    type(bar->box(), "5");
    settle();
    ASSERT_EQ(state().resolvedClickEvents().size(), 1u);
    EXPECT_EQ(state().resolvedClickEvents().at(0).kind, ClickEvent::Kind::clickOut);
    EXPECT_EQ(state().undoStack().back().name(), "Delete Click Events");
}

TEST_F(InspectorPanelTest, TheStreamerPageAddsCopiesAndPastesAndIsLockedWhilePlaying)
{
    // An empty list offers to add a streamer at the playhead.
    state().setSelectedStreamerIDs({Uuid::random()});
    ASSERT_NE(page<StreamerConfigView>(), nullptr);
    auto* add = panel()->findChild<WorkbenchButton*>("streamers.add");
    ASSERT_NE(add, nullptr);
    state().setPlayheadPosition(6.0);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    ASSERT_EQ(state().activeStreamers().size(), 1u);
    EXPECT_EQ(state().undoStack().back().name(), "Add Streamer");

    // Kept before the paste, because the list then holds two streamers and the copied one has to
    // be selected by its identifier.
    const Uuid id = state().activeStreamers().at(0).id;
    state().setSelectedStreamerIDs({id});
    auto* view = page<StreamerConfigView>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->face(), StreamerConfigView::Face::single);
    auto* copy = panel()->findChild<WorkbenchInlineButton*>("streamer.copy");
    auto* paste = panel()->findChild<WorkbenchInlineButton*>("streamer.paste");
    ASSERT_TRUE(copy && paste);
    EXPECT_FALSE(paste->isEnabled()); // nothing copied yet
    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state().copiedStreamerData().has_value());
    EXPECT_TRUE(paste->isEnabled());
    // The playhead leaves the 6 s at which the first streamer was added, so the paste is not made
    // at the same position.
    state().setPlayheadPosition(10.0);
    QTest::mouseClick(paste, Qt::LeftButton);
    settle();
    EXPECT_EQ(state().activeStreamers().size(), 2u);
    EXPECT_EQ(state().undoStack().back().name(), "Paste Streamer");

    state().setIsPlaying(true);
    settle();
    // Playback disables the page widget as a whole, which covers its child controls too; stopping
    // enables it again without a new selection.
    EXPECT_FALSE(panel()->pageWidget()->isEnabled());
    state().setIsPlaying(false);
    settle();
    EXPECT_TRUE(panel()->pageWidget()->isEnabled());
}

TEST(ProjectSettingsConversion, BarsRoundHalvesAwayFromZeroAndCountInStaysWithinRange)
{
    struct Case { double typed; int bar; int countIn; };
    // Both conversions round first, with halves going away from zero: 2.5 gives 3 and -2.5 gives
    // -3. The count-in is then held between 0 and 64, so -3 becomes 0 and 70 becomes 64, while a
    // starting bar may be negative or large.
    for (const Case& c : {Case{2.5, 3, 3}, Case{-2.5, -3, 0}, Case{70, 70, 64}, Case{-1, -1, 0}, Case{0, 0, 0},
                          Case{4.4, 4, 4}}) {
        EXPECT_EQ(ProjectSettingsView::startingBarFrom(c.typed), c.bar) << c.typed;
        EXPECT_EQ(ProjectSettingsView::countInBeatsFrom(c.typed), c.countIn) << c.typed;
    }
}

TEST_F(InspectorPanelTest, ProjectSettingsEditTheCueTimingAsOneNamedStepEach)
{
    state().setUndoStack({});
    auto* view = page<ProjectSettingsView>();
    ASSERT_NE(view, nullptr);
    auto* bar = find<InspectorNumberField>("Starting Bar");
    auto* countIn = find<InspectorNumberField>("Count-In Clicks");
    auto* postRoll = find<InspectorNumberField>("Post-roll seconds");
    ASSERT_TRUE(bar && countIn && postRoll);
    EXPECT_EQ(bar->draft(), QString::number(state().startingBar()));

    // Setting the value directly on the state makes no undo step, so the single name checked below
    // comes from the typed edit, and undoing it returns to this 4.
    state().setCountInBeats(4);
    settle();
    EXPECT_EQ(countIn->draft(), "4"); // a change elsewhere reads back
    type(countIn->box(), "8");
    settle();
    EXPECT_EQ(state().countInBeats(), 8);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Count-In Clicks"});
    state().undo();
    settle();
    EXPECT_EQ(state().countInBeats(), 4);
    EXPECT_EQ(countIn->draft(), "4");
    state().redo();
    EXPECT_EQ(state().countInBeats(), 8);

    type(bar->box(), "-7");
    settle();
    EXPECT_EQ(state().startingBar(), -7);
    EXPECT_EQ(undoNames().back(), "Change Starting Bar");
    // Typing the value already stored records nothing.
    const auto steps = state().undoStack().size();
    type(bar->box(), "-7");
    settle();
    EXPECT_EQ(state().undoStack().size(), steps);

    type(postRoll->box(), "12.25");
    settle();
    EXPECT_DOUBLE_EQ(state().additionalVideoTime(), 12.25);
    EXPECT_EQ(postRoll->draft(), "12.25");
    EXPECT_EQ(undoNames().back(), "Change Post-Roll");
    // One adjustment moves the post-roll by half a second, from 12.25 to 12.75, and is recorded as
    // a step of its own.
    postRoll->adjust(1, Qt::NoModifier);
    settle();
    EXPECT_DOUBLE_EQ(state().additionalVideoTime(), 12.75);
    // Puts the value at its upper limit without a step. The adjustment that follows can go no
    // higher and must record nothing: the undo then takes back the earlier move to 12.75 and lands
    // on 12.25. A recorded empty step would have brought back 60 instead.
    state().setAdditionalVideoTime(60);
    settle();
    postRoll->adjust(1, Qt::NoModifier);
    settle();
    EXPECT_DOUBLE_EQ(state().additionalVideoTime(), 60);
    state().undo();
    settle();
    EXPECT_DOUBLE_EQ(state().additionalVideoTime(), 12.25);
}

TEST_F(InspectorPanelTest, ProjectSettingsRememberTheTimelineSectionAndOpenTheClickPage)
{
    auto* view = page<ProjectSettingsView>();
    ASSERT_NE(view, nullptr);
    auto& presentation = app.contentView()->presentation();
    // The object name is put together from the current inspector tab and the section title, so it
    // has to be built from the presentation rather than written out.
    auto* section = panel()->findChild<InspectorSection*>(QString::number(presentation.inspectorTab()) + "-Timeline");
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(presentation.inspectorSectionExpandedTimeline());
    EXPECT_TRUE(section->isOpen());
    section->toggle(false);
    settle();
    EXPECT_FALSE(presentation.inspectorSectionExpandedTimeline());
    EXPECT_FALSE(section->contentWidget()->isVisibleTo(section));
    // The same call with the same argument opens the section again, so the argument is not the
    // wanted open state; each call flips it.
    section->toggle(false);
    settle();
    EXPECT_TRUE(presentation.inspectorSectionExpandedTimeline());

    auto* click = panel()->findChild<WorkbenchInlineButton*>("inspector.click");
    ASSERT_NE(click, nullptr);
    state().setIsPlaying(true);
    QTest::mouseClick(click, Qt::LeftButton);
    settle();
    EXPECT_EQ(panel()->page(), Page::projectSettings); // nothing while playing
    state().setIsPlaying(false);
    settle();
    // Looked up again after playback stopped, so the click does not rely on the button having
    // outlived the page updates.
    click = panel()->findChild<WorkbenchInlineButton*>("inspector.click");
    QTest::mouseClick(click, Qt::LeftButton);
    settle();
    EXPECT_EQ(panel()->page(), Page::click);
}

TEST_F(InspectorPanelTest, ProjectSettingsLeadWithTheCueIdentityAndItsFrameRateDrivesTheTimecodeReadout)
{
    auto* view = page<ProjectSettingsView>();
    ASSERT_NE(view, nullptr);
    auto* identity = view->findChild<CueIdentitySettings*>("cue-start");
    ASSERT_NE(identity, nullptr);
    auto* rate = identity->frameRateMenu();
    ASSERT_NE(rate, nullptr);
    // The readout sits outside the inspector panel, so it is searched for from the main window.
    // This is what ties a choice in the panel to a display elsewhere.
    auto* smpte = app.mainWindow()->findChild<SMPTELCDView*>();
    ASSERT_NE(smpte, nullptr);

    // 1.5 s in: frame 12 at 25 fps, frame 15 at 30 fps.
    state().setPlayheadPosition(1.5);
    const struct {
        int option;
        double rate;
        int fps;
        QString frames;
    } cases[] = {{2, 25, 25, "12"}, {4, 30, 30, "15"}, {1, 24, 24, "12"}};
    // The half second past the first full one gives the frame: 0.5 times 25 is 12.5, cut to 12;
    // times 30 is 15; times 24 is 12. The 30 fps case stands between the two that show 12, so each
    // choice has to change the text, and the rate checks tell 24 from 25.
    for (const auto& c : cases) {
        rate->choose(c.option);
        settle();
        EXPECT_DOUBLE_EQ(AppStateTypes::rawValue(state().projectFrameRate()), c.rate);
        EXPECT_EQ(smpte->framesPerSecond(), c.fps);
        EXPECT_EQ(smpte->displayText(3).trimmed(), c.frames) << c.rate;
    }

    // The start review brings the identity section into view.
    app.contentView()->presentation().setInspectorScrollTarget(std::string("cue-start"));
    settle();
    EXPECT_EQ(panel()->lastScrollTarget(), "cue-start");
}
