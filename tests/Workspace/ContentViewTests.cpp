/*
 * Runs the real main window offscreen and checks how keys, clicks and state changes reach the
 * window title, control bar, panels and picture. The fixture launches the app and writes a
 * one-note cue; a test opens that cue, acts on the window or on AppState, lets the main loop turn
 * and reads the result back. The app's own AppState is the shared ground: widgets are checked
 * against it and it is checked after input. Checks without a settle in between demand an immediate
 * effect, while the others allow for updates that arrive through the main loop.
 */
#include "Workspace/ContentView.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/DS.h"

#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Platform/FilmView.h"
#include "Playback/ReferenceVideo.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Workspace/WorkspaceKeyMonitor.h"
#include "Workspace/WorkspacePresentation.h"
#include "Overlay/PreviewOverlayEditor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using velmora::test::FilmFixtureSpec;
using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

// Members are destroyed in reverse order, so the app goes first while the scripted user
// interaction, the temporary folder and the offscreen setup still exist. Keep the app last when
// adding members.
class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only returns from that helper. The wrapper makes SetUp
        // stop as well, so no test body runs without a window.
        ASSERT_NO_FATAL_FAILURE(velmora::test::launchMainWindow(app));
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file("Reel 2.mid"));
    }
    AppState& state() { return app.state(); }
    // The assertion ends only this helper. If the load fails, the failure is recorded but the
    // calling test carries on.
    void openCue() { ASSERT_TRUE(state().loadMIDI(dir.file("Reel 2.mid"), false)); }
    // Gives queued updates a fixed five turns. Work of unknown length, such as loading a film or a
    // fade, is waited for with runMainLoopUntil instead.
    void settle() { velmora::test::runMainLoopTurns(5); }
    QWidget* window() { return app.mainWindow(); }
    WorkspaceControlBar* bar() { return app.contentView()->controlBar(); }

    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

} // namespace

// The minimum width grows from 752 to 1100 once a cue is open, while the window's minimum height
// stays 652. The content view asks for 704, so its height is not simply the window's.
TEST_F(ContentViewTest, TitleAndMinimumSizesFollowTheOpenDocument)
{
    settle();
    EXPECT_EQ(window()->windowTitle(), "Velmora");
    EXPECT_EQ(window()->minimumSize(), QSize(752, 652));
    EXPECT_FALSE(app.contentView()->presentation().canTogglePanels());

    openCue();
    settle();
    EXPECT_EQ(window()->windowTitle(), "Reel 2");
    EXPECT_EQ(window()->minimumSize(), QSize(1100, 652));
    EXPECT_EQ(app.contentView()->minimumSize(), QSize(1100, 704));
    // No settle follows, so the title has to change within the setter call itself. The same goes
    // for the panel lock during an export below.
    state().setHasUnsavedChanges(true);
    EXPECT_EQ(window()->windowTitle(), QString::fromUtf8("Reel 2 \u2014 Edited"));
    EXPECT_TRUE(app.contentView()->presentation().canTogglePanels());
    state().setIsExporting(true);
    EXPECT_FALSE(app.contentView()->presentation().canTogglePanels());
}

TEST_F(ContentViewTest, CentreColumnAndPictureGeometry)
{
    // One unit of the height goes to neither part: 368 + 631 = 999 of 1000. At 369 the editor
    // still gets its 368 and the preview is down to 0; at 0.5 both are 0 and never negative.
    EXPECT_EQ(ContentView::editorHeight(1000), 368);
    EXPECT_EQ(ContentView::previewHeight(1000), 631);
    EXPECT_EQ(ContentView::editorHeight(369), 368);
    EXPECT_EQ(ContentView::previewHeight(369), 0);
    EXPECT_EQ(ContentView::editorHeight(0.5), 0);
    EXPECT_EQ(ContentView::previewHeight(0.5), 0);

    // A margin of 16 on each side leaves 968 by 368. Height is the limit for a 16:9 picture, so
    // the width is 368 * 16 / 9 = 654.22 and the left edge (1000 - 654.22) / 2 = 172.89.
    const QRectF wide = PictureWorkspace::pictureRect(QSizeF(1000, 400));
    EXPECT_NEAR(wide.width(), 654.22, 0.01);
    EXPECT_NEAR(wide.height(), 368, 1e-9);
    EXPECT_NEAR(wide.left(), 172.89, 0.01);
    EXPECT_NEAR(wide.top(), 16, 1e-9);
    // Here width is the limit: 600 - 32 = 568 wide, 568 * 9 / 16 = 319.5 high, and centred at (600
    // - 319.5) / 2 = 140.25 from the top.
    const QRectF square = PictureWorkspace::pictureRect(QSizeF(600, 600));
    EXPECT_EQ(square, QRectF(16, 140.25, 568, 319.5));
    // Once the margins are taken, 20 by 10 has nothing left. The result must be an empty size, as
    // it must for negative or infinite input, not a rectangle turned inside out.
    EXPECT_EQ(PictureWorkspace::pictureRect(QSizeF(20, 10)).size(), QSizeF(0, 0));
    EXPECT_EQ(PictureWorkspace::pictureRect(QSizeF(-5, qInf())).size(), QSizeF(0, 0));
}

TEST_F(ContentViewTest, TheWindowKeysDriveTheTransportAndTheCue)
{
    openCue();
    settle();
    // With a single colour in the palette, the colour expected of the new streamer is not in
    // doubt.
    state().setColorPalette({PaletteColor("Green", "#00FF00")});

    QTest::keyClick(window(), Qt::Key_K);
    EXPECT_TRUE(state().isClickMuted());
    EXPECT_TRUE(state().undoStack().empty()); // K adds no undo step
    QTest::keyClick(window(), Qt::Key_N);
    EXPECT_FALSE(state().isMagneticSnappingEnabled());

    state().setPlayheadPosition(4);
    QTest::keyClick(window(), Qt::Key_G);
    ASSERT_EQ(state().activeStreamers().size(), 1u);
    EXPECT_EQ(state().activeStreamers()[0].color.hex, "#00FF00");
    state().setPlayheadPosition(8);
    QTest::keyClick(window(), Qt::Key_P);
    EXPECT_EQ(state().activePunches().size(), 1u);

    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_TRUE(state().isPlaying());
    // Return does two things at once: it stops playback and puts the playhead back at the rewind
    // start.
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_FALSE(state().isPlaying());
    EXPECT_EQ(state().playheadPosition(), state().rewindStart());

    // Shift with Space or Return, and keys in show mode that belong to the show editor, pass on.
    QTest::keyClick(window(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(state().isPlaying());
    state().setIsShowPlayback(true);
    QTest::keyClick(window(), Qt::Key_P);
    // The count is still the one punch added before show mode, so the second P added nothing to
    // the cue.
    EXPECT_EQ(state().activePunches().size(), 1u);
    state().setIsShowPlayback(false);

    // While an export runs no window key acts.
    state().setIsExporting(true);
    QTest::keyClick(window(), Qt::Key_K);
    // The first K muted the click. Had this one acted, the click would be on again, so a value
    // that is still true shows the key was held back.
    EXPECT_TRUE(state().isClickMuted());
}

TEST_F(ContentViewTest, ShiftArrowsMoveTheActFilmTenFramesInShowMode)
{
    openCue();
    state().ensureShow();
    ASSERT_TRUE(state().selectShowFrameRate(ShowFrameRateSelection::manual(23.976)));
    settle();
    // The 23.976 choice stands for 24000/1001 frames a second, so one frame lasts 1001/24000 s and
    // ten last about 0.41708 s. Dividing by 23.976 itself would come out about 4e-7 s longer,
    // which the 1e-9 tolerance below would reject.
    const double tenFrames = 10 * 1001.0 / 24000;

    // Outside show mode Shift-Right passes on.
    const double cueTime = state().filmTime();
    QTest::keyClick(window(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(state().isShowPlayback());
    EXPECT_DOUBLE_EQ(state().filmTime(), cueTime);

    // Seeking the film is what switches to show mode here, as the next line confirms. From 0.25
    // Shift-Right should land near 0.66708 and Shift-Left return to 0.25.
    state().seekFilm(0.25);
    ASSERT_TRUE(state().isShowPlayback());
    QTest::keyClick(window(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(state().filmTime(), 0.25 + tenFrames, 1e-9);
    QTest::keyClick(window(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(state().filmTime(), 0.25, 1e-9);
}

TEST_F(ContentViewTest, ATextFieldBeingEditedKeepsItsKeysUntilAClickElsewhere)
{
    openCue();
    settle();
    // The picture is the field's parent and deletes it with the window, so the test does not free
    // it.
    auto* field = new QLineEdit(app.contentView()->picture());
    field->setGeometry(10, 10, 120, 24);
    field->show();
    field->setFocus();
    // The text holds a space and a p, which act as window commands when no field is being edited.
    // They must end up in the field, in order, and start nothing.
    QTest::keyClicks(field, "w p");
    EXPECT_EQ(field->text(), "w p");
    EXPECT_TRUE(state().activeStreamers().empty());
    EXPECT_FALSE(state().isPlaying());

    // A click outside any field ends the editing; the click still lands.
    QTest::mouseClick(bar()->clickButton(), Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(state().isClickMuted());
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_TRUE(state().isPlaying());
    // Stops playback again before the fixture is torn down.
    QTest::keyClick(window(), Qt::Key_Space);
}

TEST_F(ContentViewTest, DuringADragEveryKeyIsTakenAndEscapeCancels)
{
    openCue();
    settle();
    bool cancelled = false;
    // The cancel callback ends the gesture itself, so the checks after Escape cover both halves:
    // the callback ran, and no gesture is left active.
    ASSERT_TRUE(EditingGesture::begin([&] {
        cancelled = true;
        EditingGesture::end(true);
    }));
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_FALSE(state().isPlaying());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(EditingGesture::active());
}

TEST_F(ContentViewTest, TheControlBarFollowsTheStateAndItsClickButtonIsOneUndoStep)
{
    settle();
    // Nothing open: the show layout, and no playing without a film.
    EXPECT_TRUE(bar()->showEditor());
    EXPECT_FALSE(bar()->canPlay());
    EXPECT_EQ(WorkspaceControlBar::frameRateText(state()), "24");

    openCue();
    settle();
    EXPECT_FALSE(bar()->showEditor());
    EXPECT_TRUE(bar()->canPlay());
    EXPECT_EQ(bar()->playButton()->accessibleName(), "Play");
    EXPECT_EQ(bar()->clickButton()->toolTip(), "Mute Click (K)");

    // Two clicks give two undo steps, oldest first. The first undo takes back "Unmute Click", so
    // the click is muted again; the second takes back "Mute Click". The K key, by contrast, leaves
    // the undo stack empty.
    QTest::mouseClick(bar()->clickButton(), Qt::LeftButton);
    QTest::mouseClick(bar()->clickButton(), Qt::LeftButton);
    ASSERT_EQ(state().undoStack().size(), 2u);
    EXPECT_EQ(state().undoStack()[0].name(), "Mute Click");
    EXPECT_EQ(state().undoStack()[1].name(), "Unmute Click");
    state().undo();
    EXPECT_TRUE(state().isClickMuted());
    state().undo();
    EXPECT_FALSE(state().isClickMuted());

    QTest::mouseClick(bar()->playButton(), Qt::LeftButton);
    // The bar's labels are read only after the main loop has turned, since they follow the state
    // rather than the click.
    settle();
    EXPECT_TRUE(state().isPlaying());
    EXPECT_EQ(bar()->playButton()->accessibleName(), "Pause");
    EXPECT_EQ(bar()->playButton()->toolTip(), "Pause (Space)");
    EXPECT_FALSE(bar()->playButton()->hasFocus()); // Space stays the window's
    QTest::mouseClick(bar()->rewindButton(), Qt::LeftButton);
    EXPECT_FALSE(state().isPlaying());

    state().setIsExporting(true);
    settle();
    EXPECT_FALSE(bar()->isEnabled());

    // The button look: a selected button keeps its fill when disabled; more contrast outlines every button.
    const auto selectedDisabled = WorkspaceTransportButton::look(true, false, true, true, false);
    EXPECT_EQ(selectedDisabled.fill, DS::controlOn);
    EXPECT_EQ(selectedDisabled.label, DS::textDisabled);
    // Only the last argument differs between this line and the next: true gives the outline
    // colour, false a border with no opacity at all.
    EXPECT_EQ(WorkspaceTransportButton::look(false, true, false, false, true).border, DS::controlOutline);
    EXPECT_EQ(WorkspaceTransportButton::look(false, true, false, false, false).border.alpha(), 0);
    EXPECT_EQ(WorkspaceTransportButton::look(false, true, true, true, false).fill, DS::surfacePressed);
}

TEST_F(ContentViewTest, TheInspectorAndNavigatorFollowSelectionsAndRequests)
{
    openCue();
    settle();
    WorkspacePresentation& presentation = app.contentView()->presentation();
    PreviewOverlayEditor* editor = app.contentView()->picture()->overlayEditor();

    // The overlay editor places texts only while the appearance pages are shown.
    ASSERT_TRUE(presentation.showAppearance(false));
    EXPECT_EQ(presentation.inspectorTab(), 1);
    EXPECT_EQ(presentation.navigatorTab(), 1);
    EXPECT_TRUE(editor->editing());
    // Hiding the inspector keeps its tab at 1 but ends editing on the picture. So editing depends
    // on the inspector being visible as well as on the tab.
    presentation.setInspectorVisible(false);
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(presentation.inspectorTab(), 1);
    presentation.setInspectorVisible(true);

    // Selecting a punch brings up the document page, except during playback.
    state().addPunch(4);
    // Starts from an empty selection, so that selecting the punch below counts as a change.
    state().clearTimelineSelection();
    presentation.showAppearance(false);
    const Uuid punch = state().activePunches()[0].id;
    state().setIsPlaying(true);
    state().setSelectedPunchIDs({punch});
    EXPECT_EQ(presentation.inspectorTab(), 1);
    state().setIsPlaying(false);
    // The punch is still selected from the playback check. Clearing it first makes the next line a
    // new selection, which can then bring up the document page.
    state().setSelectedPunchIDs({});
    state().setSelectedPunchIDs({punch});
    EXPECT_EQ(presentation.inspectorTab(), 0);
    EXPECT_EQ(presentation.navigatorTab(), 0);
    // The scroll target can still be read here because the main loop has not turned since it was
    // set; the panel clears it when it scrolls.
    EXPECT_EQ(presentation.inspectorScrollTarget(), "inspector-top");

    // A click-event edit request with nothing selected opens the click list.
    state().clearTimelineSelection();
    // The random id belongs to no event. The request alone has to open the click list.
    state().setClickEventEditRequest(Uuid::random());
    EXPECT_TRUE(presentation.inspectingClick());
    settle();
    // The inspector panel scrolls to a target and then clears it.
    EXPECT_EQ(app.contentView()->inspector()->lastScrollTarget(), "click-events");
    EXPECT_FALSE(presentation.inspectorScrollTarget().has_value());

    // A cue-start review overrides playback.
    presentation.setInspectorVisible(false);
    state().setIsPlaying(true);
    state().setCueStartReviewRequest(Uuid::random());
    state().setIsPlaying(false);
    settle();
    EXPECT_TRUE(presentation.inspectorVisible());
    EXPECT_EQ(app.contentView()->inspector()->lastScrollTarget(), "cue-start");

    // An undone appearance change opens its element.
    state().historyAppearance().send(AppearanceElement::punches);
    EXPECT_EQ(presentation.appearanceElement(), AppearanceElement::punches);
    EXPECT_EQ(presentation.inspectorTab(), 1);
    EXPECT_EQ(editor->selected(), AppearanceElement::punches);

    // Panels toggle and are remembered; not during an export.
    const bool navigator = presentation.navigatorVisible();
    presentation.togglePanel(WorkspacePresentation::PanelSide::leading);
    EXPECT_EQ(presentation.navigatorVisible(), !navigator);
    state().setIsExporting(true);
    presentation.togglePanel(WorkspacePresentation::PanelSide::leading);
    EXPECT_EQ(presentation.navigatorVisible(), !navigator);
}

TEST_F(ContentViewTest, AnEmptyActInvitesALinkedFilm)
{
    openCue();
    settle();
    EXPECT_FALSE(app.contentView()->picture()->showsPlaceholder());
    // Clears the unsaved mark so that a new show does not have to ask about the open cue first.
    state().setHasUnsavedChanges(false);
    state().newShow();
    settle();
    ASSERT_TRUE(state().show());
    EXPECT_TRUE(app.contentView()->picture()->showsPlaceholder());
    EXPECT_TRUE(app.contentView()->picture()->placeholder()->isVisible());
    // Only the start is compared, because a title can carry an ending such as the "Edited" mark.
    EXPECT_TRUE(window()->windowTitle().startsWith(QString::fromStdString(state().show()->name)));
}

TEST_F(ContentViewTest, ThePictureDrawsOnlyWhatTheStateAllows)
{
    PictureWorkspace* picture = app.contentView()->picture();
    // A new show's empty act: no MIDI file, so no counter, streamers or strike zone; with a show
    // open the overlay is drawn transparent over the black picture.
    state().newShow();
    settle();
    EXPECT_FALSE(picture->preview()->showCueLayers());
    EXPECT_TRUE(picture->preview()->transparentBackground());
    state().setHasUnsavedChanges(false);
    state().closeProject();
    settle();

    openCue();
    settle();
    EXPECT_TRUE(picture->preview()->showCueLayers());
    EXPECT_FALSE(picture->preview()->transparentBackground()); // no film, no show

    FilmFixtureSpec spec;
    spec.name = "picture-workspace";
    spec.frames = 50; // 2 s at 25 fps
    spec.audioTracks = 0;
    // The optional separates "not called back yet" from "called back with a failure", so the wait
    // can end in either case and the result is checked afterwards.
    std::optional<bool> installed;
    state().referenceVideo().load(velmora::test::filmFixture(spec), 0, 0, {}, [&](bool ok) { installed = ok; });
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return installed.has_value(); }));
    ASSERT_TRUE(*installed);
    // Outside the film (a count-in before it, or past its end) the picture is black.
    for (const auto& [position, shown] : {std::pair{-1.0, false}, {0.5, true}, {2.5, false}}) {
        state().setPlayheadPosition(position);
        settle();
        EXPECT_EQ(picture->filmView()->isVisibleTo(picture), shown) << position;
    }
    // The playhead is still at 2.5, where the film view is hidden. A loaded film is enough to make
    // the overlay transparent, even where no frame is shown.
    EXPECT_TRUE(picture->preview()->transparentBackground());
    state().setPlayheadPosition(0.5);
    settle();
    EXPECT_EQ(picture->filmView()->player(), state().referenceVideo().player());
}

TEST_F(ContentViewTest, AFocusedListKeepsItsKeysButTheTransportsReachTheWindow)
{
    openCue();
    settle();
    auto* list = new ListKeyboardFocus::KeyView(app.contentView()->picture());
    std::vector<int> listKeys;
    // Returning true means the list has used the key. Only Down is used, so any other key shows
    // what happens to one the list declines.
    list->handleKey = [&](QKeyEvent& key) {
        listKeys.push_back(key.key());
        return key.key() == Qt::Key_Down;
    };
    list->show();
    list->setFocus();
    ASSERT_EQ(window()->focusWidget(), list);

    // The key is sent to the window, not to the list, and still has to arrive at the handler of
    // the focused list.
    QTest::keyClick(window(), Qt::Key_Down);
    EXPECT_EQ(listKeys.back(), Qt::Key_Down);
    QTest::keyClick(window(), Qt::Key_W); // declined by the list, and not the window's while a list has focus
    EXPECT_TRUE(state().activeStreamers().empty());
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_TRUE(state().isPlaying());
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_FALSE(state().isPlaying());
}

TEST_F(ContentViewTest, TheCueEditorsFirstTabStopsShowTheirFocusRing)
{
    openCue();
    settle();
    window()->activateWindow();
    // Without a focused widget, the first Tab enters at the head of the order. Otherwise it would
    // go on from wherever the focus happened to be.
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    // The buttons at the top of the editor and the transport's, in Tab order; the readouts draw their own.
    const QStringList stops{"workspace.createShow", "show.displayOutput", "workspace.export", "workspace.rewind",
                            "workspace.play"};
    for (const QString& stop : stops) {
        SCOPED_TRACE(stop.toStdString());
        QTest::keyClick(window(), Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(focused->objectName(), stop);
        // The ring is a sibling of the control, not its child, so the search covers the parent's
        // direct children and picks the ring whose target is the focused widget.
        const auto rings = focused->parentWidget()->findChildren<AccentFocusRing*>(Qt::FindDirectChildrenOnly);
        const auto ring = std::find_if(rings.begin(), rings.end(), [&](AccentFocusRing* r) { return r->target() == focused; });
        ASSERT_NE(ring, rings.end());
        EXPECT_TRUE((*ring)->isVisible());
        // The ring may still be fading in after the settle, so full opacity is waited for rather
        // than read once.
        EXPECT_TRUE(velmora::test::runMainLoopUntil([&] { return (*ring)->ringOpacity() == 1.0; }));
    }
}

TEST_F(ContentViewTest, TurningTheClickOnWithNoAudioOutputSaysSoOnce)
{
    // The source below returns a copy of this list each time it is asked, so clearing the list
    // later acts like taking the last output away.
    std::vector<AudioOutputDevice> devices{{"alsa:Speakers", "Speakers", 0, 2}};
    WorkspaceControlBar::setAudioDeviceSource([&] { return devices; });
    openCue();
    settle();
    const auto toggle = [&] {
        // Hides any earlier tip first, so one that is visible after the click was brought up by
        // that click.
        QToolTip::hideText();
        QTest::mouseClick(bar()->clickButton(), Qt::LeftButton);
        settle();
    };
    toggle(); // muted
    toggle(); // on, with a device
    EXPECT_FALSE(QToolTip::isVisible());
    devices.clear();
    toggle();
    toggle(); // on, with none
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), WorkspaceControlBar::noAudioOutputWord);
    toggle();
    toggle(); // said once only
    EXPECT_FALSE(QToolTip::isVisible());
    // The source is set on the class, not on one bar, and its function refers to a local list. It
    // is taken away before that list goes out of scope.
    WorkspaceControlBar::setAudioDeviceSource({});
}
