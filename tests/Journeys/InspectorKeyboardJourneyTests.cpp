// A click event added from the inspector: its bar typed at once, Return, and Space plays the cue;
// the keyboard never lands on a toolbar button that would make a show of it.
#include "Journeys/Journey.h"

#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/WelcomeWorkspace.h"

#include <QAbstractButton>
#include <QApplication>

namespace velmora::test {
namespace {

TEST_F(Journey, AClickInAddedFromTheInspectorTakesItsBarAndSpaceThenPlaysTheCue)
{
    const auto midi = files.file("Reel 2.mid");
    plainCueMidi({.quarterNotes = 64}).write(midi);
    VelmoraApp& app = launch();
    chooseInNextFileDialog(midi);
    click(app.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return app.state().midiParser() && app.contentView()->showsWorkspace(); }));
    InspectorPanel* inspector = app.contentView()->inspector();
    ASSERT_TRUE(waitFor([&] { return inspector->page() == InspectorPanel::Page::projectSettings; }));

    // The project settings' "Click…", then "+ Click In".
    ASSERT_TRUE(settle());
    QAbstractButton* clickSettings = nullptr;
    for (auto* button : inspector->findChildren<QAbstractButton*>("inspector.click"))
        if (button->isVisible())
            clickSettings = button;
    ASSERT_NE(clickSettings, nullptr);
    click(clickSettings);
    ASSERT_TRUE(waitFor([&] { return inspector->page() == InspectorPanel::Page::click; }));
    ASSERT_TRUE(settle());
    auto* addClickIn = inspector->findChild<QAbstractButton*>("click.add.clickIn");
    ASSERT_NE(addClickIn, nullptr);
    click(addClickIn);
    ASSERT_TRUE(waitFor([&] { return app.state().resolvedClickEvents().size() == 1; }));
    ASSERT_TRUE(settle());
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->accessibleName(), "Click In Bar");

    // The bar typed straight away, Return, then Space.
    type("3");
    press({"Return"});
    ASSERT_TRUE(waitFor([&] { return app.state().resolvedClickEvents().at(0).bar == 3; })) << "the bar typed was not taken";
    ASSERT_TRUE(pressUntil({"space"}, [&] { return app.state().isPlaying(); })) << "Space did not start playback";
    ASSERT_TRUE(pressUntil({"space"}, [&] { return !app.state().isPlaying(); }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app.state().show().has_value()) << "the cue must not have turned into a show";
}

} // namespace
} // namespace velmora::test
