// The click inspector: its title and mode follow the click selection, the selection's kind and
// pulse menus change every selected event, and the cue defaults are one step each.

#include "Click/ClickInspectorView.h"

#include "Click/ClickEventsSettingsView.h"
#include "Click/ContextualInspectorHeading.h"
#include "Click/SharedValue.h"
#include "Controls/InspectorMenu.h"
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/QuietOffscreen.h"

#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = ClickEvent::Kind;

// Fixture with a loaded cue and a live inspector. Member order matters: `view` is built from
// `app`, so `app` must be declared before it and outlive it, and `quiet` comes first so that it is
// in place before either. The constructor body runs after the members exist, so the view sees the
// cue arrive as a change of state.
class ClickInspectorTest : public ::testing::Test {
protected:
    ClickInspectorTest()
    {
        app.setMidiParser(velmora::test::plainCue(120, 4, 4, 64));
        app.setMidiFileURL(AppState::Path("/cues/cue.mid"));
    }
    // Gives the main loop four turns so that deferred updates can reach the view before a test
    // reads it.
    void settle() { velmora::test::runMainLoopTurns(4); }
    // Events at bars 2, 3, 4 (beat 1) of the given kinds, all selected.
    std::vector<ClickEvent> selectEvents(std::vector<std::pair<Kind, std::optional<ClickPulse>>> kinds)
    {
        std::vector<ClickEvent> events;
        std::int64_t bar = 2;
        for (const auto& [kind, pulse] : kinds)
            events.emplace_back(bar++, 1, kind, pulse);
        // The events go in before the selection, so the selected ids already exist in the state
        // when it is set.
        app.setClickEvents(events);
        OrderedSelection<Uuid> selection;
        for (const auto& e : events)
            selection.ids.insert(e.id);
        // Takes the first event, so `kinds` must not be empty.
        selection.focus = events.front().id;
        app.setClickSelection(selection);
        app.setClickEventEditRequest(Uuid::random());
        settle();
        return events;
    }
    // Requires the heading to exist, since the pointer is used directly.
    QString heading() { return view.findChild<ContextualInspectorHeading*>()->accessibleName(); }
    InspectorMenu* menu(const QString& name)
    {
        // A menu hidden inside the view counts as absent, so a null result means that the
        // inspector does not offer it. Visibility is asked relative to the view, which also works
        // when the view itself is not on screen.
        for (auto* m : view.findChildren<InspectorMenu*>())
            if (m->accessibleName() == name && m->isVisibleTo(&view))
                return m;
        return nullptr;
    }

    velmora::test::QuietOffscreen quiet;
    AppState app{false};
    ClickInspectorView view{app, [] {}};
};

} // namespace

TEST(SharedValueTest, CommonValueOfAList)
{
    // An empty list has no common value, the same answer as for a list with differing values.
    EXPECT_EQ(SharedValue::common(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(SharedValue::common(std::vector<ClickPulse>{ClickPulse::quarter, ClickPulse::quarter}), ClickPulse::quarter);
    EXPECT_EQ(SharedValue::common(std::vector<ClickPulse>{ClickPulse::quarter, ClickPulse::eighth}), std::nullopt);
    EXPECT_EQ(SharedValue::common(std::vector<std::string>{"a", "a"}), std::string("a"));
}

TEST_F(ClickInspectorTest, ASelectionNarrowsTheInspectorAndItsKindMenuChangesEveryEvent)
{
    view.show();
    settle();
    EXPECT_EQ(heading(), "Click");
    EXPECT_NE(view.findChild<QWidget*>("click.defaults"), nullptr);

    selectEvents({{Kind::clickIn, std::nullopt}, {Kind::clickIn, std::nullopt}, {Kind::clickOut, std::nullopt}});
    EXPECT_TRUE(view.selectedOnly());
    EXPECT_EQ(heading(), "3 Click Events");
    // The defaults are hidden while the list is narrowed (the list itself stays, with the keyboard).
    const QWidget* defaults = view.findChild<QWidget*>("click.defaults");
    // Either way of removing the defaults is accepted: destroying the widget or hiding it.
    EXPECT_TRUE(!defaults || !defaults->isVisibleTo(&view));
    auto* type = menu("Click Event Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->shownOption(), 2); // Mixed
    // Option 1 is click-in, so the one click-out among the three has to change while the two
    // click-ins stay as they are.
    type->choose(1);
    settle();
    for (const auto& e : app.resolvedClickEvents())
        EXPECT_EQ(e.kind, Kind::clickIn);
    // Changing the kind must keep the ids, or the selection would lose its events.
    EXPECT_EQ(app.clickSelection().ids.size(), 3u);
    // Looked up again instead of reusing the old pointer, because the change may have rebuilt the
    // menu.
    type = menu("Click Event Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->shownOption(), 1);
    EXPECT_EQ(menu("Selected Click Pulse"), nullptr);
}

// An absent pulse and an explicit automatic one count as equal, so the menu shows a shared value,
// not a mixed one. A selection of pulse changes alone has no type menu.
TEST_F(ClickInspectorTest, APulseSelectionSharesItsPulseWithAnAbsentOneAsAutomatic)
{
    view.show();
    selectEvents({{Kind::pulse, std::nullopt}, {Kind::pulse, ClickPulse::automatic}, {Kind::pulse, ClickPulse::automatic}});
    EXPECT_EQ(heading(), "3 Pulse Changes");
    auto* pulse = menu("Selected Click Pulse");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->currentText(), "Auto (Meter)");
    EXPECT_EQ(menu("Click Event Type"), nullptr);
}

TEST_F(ClickInspectorTest, TheDownbeatAccentIsOneStepAndTheInspectorIsLockedWhilePlaying)
{
    view.show();
    settle();
    auto* accent = view.findChild<QCheckBox*>("click.accentDownbeat");
    ASSERT_NE(accent, nullptr);
    const bool before = app.accentDownbeat();
    view.setAccentDownbeat(before);
    // Setting the value it already has must not leave an undo step behind.
    EXPECT_TRUE(app.undoStack().empty());
    accent->click();
    EXPECT_EQ(app.accentDownbeat(), !before);
    ASSERT_EQ(app.undoStack().size(), 1u);
    EXPECT_EQ(app.undoStack().back().name(), "Change Downbeat Accent");
    app.undo();
    // The state is restored at once by the undo, but the check box follows only after the view has
    // updated.
    settle();
    EXPECT_EQ(app.accentDownbeat(), before);
    EXPECT_EQ(accent->isChecked(), before);

    // The lock is driven through the export flag here; clearing it must enable the view again.
    app.setIsExporting(true);
    settle();
    EXPECT_FALSE(view.isEnabled());
    app.setIsExporting(false);
    settle();
    EXPECT_TRUE(view.isEnabled());
}
