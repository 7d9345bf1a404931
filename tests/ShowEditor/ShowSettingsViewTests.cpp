/*
 * Drives the show's settings page and the cue's identity block as a user would and reads the
 * outcome from the state, the undo names and the rebuilt controls. A test fills the show, puts the
 * widget in a window, then chooses or clicks. Changes made in the state are brought to the widgets
 * with updateNow(), which may replace controls, so they are looked up again afterwards instead of
 * being kept.
 */
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorRows.h"
#include "Controls/InspectorSection.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/InspectorVolumeControl.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "ShowEditor/CueIdentitySettings.h"
#include "ShowEditor/ShowSettingsView.h"
#include "ShowEditor/ShowTimecodeField.h"

#include <QAbstractButton>
#include <QLabel>

using namespace velmora::test;

namespace {

// Holds the page under test. showView() must run before setFilm(), button() or warning(), which
// all go through `view`.
class ShowSettingsViewTest : public ShowEditorFixture {
protected:
    void showView()
    {
        view = new ShowSettingsView(app);
        window.layout->addWidget(view);
        ASSERT_TRUE(window.show());
    }
    // Puts a linked film with the given measured rate into the active act. The edit is made
    // through modifyShow() and adds no undo step, which is why a later test can count exactly two
    // steps after two menu choices.
    void setFilm(std::optional<double> measured)
    {
        app.modifyShow([&](std::optional<ShowProject>& show) {
            ShowVideo film;
            film.id = Uuid::random();
            film.name = "reel 1.mov";
            film.sourceFrameRate = measured;
            show->acts[show->activeIndex()].video = film;
        });
        view->updateNow();
    }
    // Null when the page has no such button; tests use that to check that a control is left out.
    QAbstractButton* button(const QString& name) { return view->findChild<QAbstractButton*>(name); }
    // Visibility is asked relative to the page, so the answer does not depend on the window. A
    // hidden label counts as no warning, whatever text it still holds.
    QString warning() { return view->warningLabel()->isVisibleTo(view) ? view->warningLabel()->text() : QString(); }

    ShownWindow window;
    ShowSettingsView* view = nullptr;
};

} // namespace

TEST_F(ShowSettingsViewTest, TheFrameRateMenuMatchesTheFilmAndSaysWhenItCannot)
{
    makeShow({"A"});
    showView();
    setFilm(25.0);
    InspectorMenu* menu = view->frameRateMenu();
    ASSERT_EQ(menu->optionCount(), 9);
    EXPECT_EQ(menu->itemText(0), QString::fromUtf8("Match Film \u00B7 25 fps"));
    // A film alone does not change the act's rate: it stays at the manual 24 fps until the match
    // is chosen.
    EXPECT_EQ(menu->shownOption(), 2); // manual 24 fps
    menu->choose(0);
    EXPECT_EQ(activeAct().frameRate, 25);
    view->updateNow();
    // Option 0 is now shown because the act's rate equals the film's, both 25.
    EXPECT_EQ(view->frameRateMenu()->shownOption(), 0);
    EXPECT_EQ(view->startField()->input()->text(), "01:00:00:00");
    EXPECT_EQ(warning(), "");

    // 12.5 fps is not among the show's rates, so the match cannot be offered and the warning asks
    // for a choice.
    setFilm(12.5);
    EXPECT_EQ(view->frameRateMenu()->itemText(0), "Match Film (Unavailable)");
    EXPECT_EQ(warning(), "The film is 12.5 fps, which is not available for show timing. Choose a frame rate.");
    app.setShowMediaMessage("The film could not be found.");
    view->updateNow();
    EXPECT_EQ(warning(), "The film could not be found."); // the act's own message comes first
}

TEST_F(ShowSettingsViewTest, ActsGetTheirControlsAndTheStartFieldAppliesToTheActiveAct)
{
    makeShow({"A"});
    showView();
    // With a single act the group is plain timing and has no buttons for moving acts; a second act
    // turns it into an act group.
    EXPECT_EQ(view->findChild<InspectorGroup*>("show.timing")->section()->title(), "Timing");
    EXPECT_EQ(button("Move Act Earlier"), nullptr);
    EXPECT_NE(button("show.linkFilm"), nullptr);

    button("show.addAct")->click();
    view->updateNow();
    ASSERT_EQ(app.show()->acts.size(), 2u);
    EXPECT_EQ(view->findChild<InspectorGroup*>("show.timing")->section()->title(), "Act");
    EXPECT_FALSE(button("Move Act Later")->isEnabled()); // the new act is the last
    EXPECT_TRUE(button("Move Act Earlier")->isEnabled());

    // The added act is the active one, so the typed start must reach it and leave the first act at
    // 01:00:00:00.
    NumericTextInput* start = view->startField()->input();
    start->setFocus();
    start->selectAll();
    QTest::keyClicks(start, "02:00:00:00");
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(activeAct().origin, "02:00:00:00");
    EXPECT_EQ(app.show()->acts[0].origin, "01:00:00:00");
    EXPECT_EQ(lastUndoName(), "Change Start Timecode");

    app.setIsExporting(true);
    view->updateNow();
    // Asks for the field's own state within the page, since the export has to lock it there.
    EXPECT_FALSE(view->startField()->isEnabledTo(view));
    app.setIsExporting(false);
}

TEST_F(ShowSettingsViewTest, StorageAndFilmAudioAreUndoStepsAndAMutedFilmHasNoVolume)
{
    makeShow({"A"});
    showView();
    setFilm(25.0);
    ASSERT_NE(view->volumeControl(), nullptr);
    EXPECT_TRUE(view->volumeControl()->isEnabled());

    // Muting is stored as track index -1, which also switches off the volume control.
    view->audioMenu()->choose(0); // "Muted"
    EXPECT_EQ(activeAct().video->audioTrackIndex, -1);
    EXPECT_EQ(lastUndoName(), "Change Film Audio");
    view->updateNow();
    EXPECT_FALSE(view->volumeControl()->isEnabled());

    view->storagePicker()->choose(1);
    EXPECT_EQ(activeAct().video->storage, VideoStorage::embedded);
    EXPECT_EQ(lastUndoName(), "Change Film Storage");
    view->storagePicker()->choose(1); // unchanged: no step
    // One step for the audio and one for the storage. Choosing the segment that is already set
    // must not add a third, or the undo calls below would be off by one.
    EXPECT_EQ(app.undoStack().size(), 2u);
    // The replacement is asked for as the storage now stands, the page not yet built again.
    ui->answerOpenPanel({});
    button("show.replaceFilm")->click();
    ASSERT_FALSE(ui->openPanels.empty());
    // The film is embedded by now, so the panel asks for an import. A button acting on the storage
    // it was built with would ask for a link.
    EXPECT_EQ(ui->openPanels.back().title, "Import Reference Film");

    // Steps come back in reverse order: first the storage, to linked, then the audio, to track 0.
    app.undo();
    EXPECT_EQ(activeAct().video->storage, VideoStorage::linked);
    app.undo();
    EXPECT_EQ(activeAct().video->audioTrackIndex, 0);
    view->updateNow();
    EXPECT_TRUE(view->volumeControl()->isEnabled());
    app.redo();
    EXPECT_EQ(activeAct().video->audioTrackIndex, -1);
}

// A show opened in place of another may hold the same act and film with another storage (a copy of the show):
// the page is not built again, and its controls read the new show's values.
TEST_F(ShowSettingsViewTest, TheControlsReadTheShowThatReplacedTheOne)
{
    makeShow({"A"});
    showView();
    setFilm(25.0);
    ASSERT_EQ(view->storagePicker()->selectedSegment(), 0); // "Linked"
    // `auto` makes a copy here, so the edits below leave the open show alone until setShow() puts
    // the copy in its place. The act and film keep their ids in it.
    auto other = app.show();
    ShowVideo& film = *other->acts[other->activeIndex()].video;
    film.storage = VideoStorage::embedded;
    film.audioTrackIndex = -1;
    app.setShow(other);
    view->updateNow();
    EXPECT_EQ(view->storagePicker()->selectedSegment(), 1) << "Imported";
    EXPECT_EQ(view->audioMenu()->shownOption(), 0) << "Muted";
}

TEST_F(ShowSettingsViewTest, OverlappingCuesOfferTheReview)
{
    makeShow({"A", "B"});
    showView();
    EXPECT_EQ(button("show.reviewOverlap"), nullptr);
    // The start timecode applies to the selected cue, so B has to be selected first. A runs from
    // 01:00:00:00 to 01:00:08:00 and B moves to its fourth second.
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:04:00")); // inside A's eight seconds
    view->updateNow();
    QAbstractButton* review = button("show.reviewOverlap");
    ASSERT_NE(review, nullptr);
    review->click();
    EXPECT_TRUE(app.showOverlapReview());
}

namespace {
class CueIdentitySettingsTest : public ShowEditorFixture {};
} // namespace

TEST_F(CueIdentitySettingsTest, WithoutAShowTheCueKeepsItsOwnRateAndNumbering)
{
    // Only a cue is loaded and ensureShow() is not called, so no act sets the rate and the block
    // offers its own menu.
    ASSERT_TRUE(app.loadMIDI(writeCue("solo.mid"), false));
    ShownWindow window;
    auto* block = new CueIdentitySettings(app);
    window.layout->addWidget(block);
    ASSERT_TRUE(window.show());
    ASSERT_NE(block->frameRateMenu(), nullptr);
    block->frameRateMenu()->choose(3); // 29.97 fps
    EXPECT_EQ(app.cueFrameRate(), 29.97);
    EXPECT_EQ(lastUndoName(), "Change Cue Frame Rate");
    block->updateNow();
    EXPECT_EQ(block->frameRateMenu()->shownOption(), 3);
    EXPECT_EQ(block->startField()->input()->text(), QString::fromStdString(app.smpteTimecode));
    EXPECT_EQ(block->placementNote(), nullptr);

    // Turns the same cue into a show; the block already on screen has to drop its rate menu.
    app.ensureShow(); // the act's rate governs now: no rate row
    block->updateNow();
    EXPECT_EQ(block->frameRateMenu(), nullptr);
}

TEST_F(CueIdentitySettingsTest, AnEstimatedStartSaysWhyAndAsksForConfirmation)
{
    makeShow({"A", "B"}); // B has no SMPTE offset: its start is an estimate
    // Hour byte 0x21 is hour 1 with the rate bits for 25 fps. The offset of 10 s and 12 frames is
    // 10.48 s, or 251.52 frames at 24 fps; rounded to 252 it gives 10.5 s, the 20 ms named in the
    // note.
    app.addShowCues({writeCue("C.mid", 16, {0x21, 0, 10, 12, 0})}); // 01:00:10:12 at 25 fps on a 24 fps act
    const struct {
        const char* cue;
        const char* note;
    } cases[] = {
        {"B", "No usable MIDI start timecode was found. Confirm this estimate or enter a new start."},
        {"C", "The MIDI start timecode 01:00:10:12 (25 fps) falls between the act's frames, so the start was rounded "
              "onto them, 20.0 ms later. Confirm this estimate or enter a new start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cue);
        app.selectShowCue(cueNamed(c.cue));
        // An unset needsPlacement counts as placed.
        ASSERT_TRUE(cue(c.cue).needsPlacement.value_or(false));
        // A window for each cue: it goes at the end of the round, so no earlier block is left
        // watching the state.
        ShownWindow window;
        auto* block = new CueIdentitySettings(app);
        window.layout->addWidget(block);
        ASSERT_TRUE(window.show());
        ASSERT_NE(block->placementNote(), nullptr);
        EXPECT_EQ(block->placementNote()->text(), c.note);
        EXPECT_EQ(block->startField()->button()->text(), "Confirm");
        // Confirming the unchanged estimate is enough to settle the placement, and the note goes
        // with it.
        block->startField()->button()->click();
        EXPECT_FALSE(cue(c.cue).needsPlacement.value_or(false));
        block->updateNow();
        EXPECT_EQ(block->placementNote(), nullptr);
    }
}

TEST_F(CueIdentitySettingsTest, TheHeaderFollowsTheActsNameThroughRenameAndUndo)
{
    makeShow({"A"});
    ShownWindow window;
    auto* block = new CueIdentitySettings(app);
    window.layout->addWidget(block);
    ASSERT_TRUE(window.show());
    // Refreshes the block before searching, because the header may be a new object after each
    // change. A missing header or context label reads as an empty string.
    auto context = [&] {
        block->updateNow();
        const auto* header = block->findChild<InspectorObjectHeader*>();
        return header && header->contextLabel() ? header->contextLabel()->text() : QString();
    };
    EXPECT_EQ(context(), QString()); // one act: no context line
    ASSERT_TRUE(app.addAct());
    // The new act becomes the active one and takes its name from its place until it is renamed.
    EXPECT_EQ(context(), "Act 2");
    app.renameAct("Brass");
    EXPECT_EQ(context(), "Brass");
    app.undo(); // "Rename Act" while the block is shown
    EXPECT_EQ(context(), "Act 2");
    app.redo();
    EXPECT_EQ(context(), "Brass");
}
