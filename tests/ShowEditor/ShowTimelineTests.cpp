// The show timeline and the film overview driven with the pointer and the keys on the offscreen
// platform, read back from the state, the scroll offsets and the drawn pixels.

#include "Controls/DS.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowTimecode.h"
#include "ShowEditor/FilmOverview.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "ShowEditor/ShowTimeline.h"
#include "ShowEditor/ShowTimelineScroll.h"
#include "Support/MainLoopWait.h"
#include "Timeline/TimelineNavigationControls.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <cmath>

using namespace velmora::test;

namespace {

// Drives a film overview through synthetic mouse, key and menu events and checks what they do to
// the app's selection, film time and undo stack and to the view's zoom, scroll offset and pixels.
// A test builds a show, puts the overview in a window with showOverview(), turns film times into
// widget points with at(), sends input to the drawing and lets the main loop run with settle()
// before it reads results. The helpers that reach into the overview dereference its pointer, so
// showOverview() has to come first. The last test uses the scroll widget alone, fed with hand-made
// rows and without this fixture.
class ShowTimelineTest : public ShowEditorFixture {
protected:
    // Zero margins let the overview fill the window, so the size given here sets the timeline's
    // fit scale. A failed assertion in this helper returns from the helper alone; the calling test
    // runs on.
    void showOverview(QSize size = {1000, 300})
    {
        overview = new FilmOverview(app);
        window.layout->setContentsMargins(0, 0, 0, 0);
        window.layout->addWidget(overview);
        window.window.resize(size);
        ASSERT_TRUE(window.show());
        settle();
    }
    void clearSelection()
    {
        app.reconcileCueSelection(); // the selection is about this act from now on
        app.setCueSelection(OrderedSelection<Uuid>());
    }
    // Gives work queued by an input event two turns of the main loop, so that checks read the
    // state after it has been handled.
    void settle() { velmora::test::runMainLoopTurns(2); }
    ShowTimelineDrawing& drawing() { return *overview->timeline()->scroll()->drawing(); }
    ShowTimelineScrollView& scrollView() { return *overview->timeline()->scroll()->scrollView(); }
    // The drawing's point of a film time at a document y.
    QPoint at(double time, double y = 100)
    {
        const QPointF offset = scrollView().offset();
        // Film time becomes document pixels through the scale, then view pixels by taking off the
        // scroll offset. With 50 pixels a second and an offset of 100, 5.25 s gives 262.5 - 100 =
        // 162.5, rounded to x 163. This rounding is one reason clicked times are compared within a
        // frame. The result goes stale as soon as the view zooms or scrolls.
        return QPoint(int(std::lround(time * drawing().document().scale() - offset.x())), int(y - offset.y()));
    }
    // Returns a copy of the first row with this name, so it stays valid after the show changes but
    // does not follow the change. An unknown name throws, which fails the test instead of handing
    // back an empty row.
    ShowCueTiming timing(const std::string& name)
    {
        for (const ShowCueTiming& row : app.showTimings())
            if (row.name == name)
                return row;
        throw std::runtime_error("no timing " + name);
    }
    double frame() { return 1 / ShowTimecode::rate(activeAct().frameRate); }
    // Counts the time in frames and measures the distance to the nearest whole one. At 24 frames a
    // second 1.25 s is frame 30 and passes, while 1.26 s is 30.24 frames and fails.
    bool onFrame(double time) { return std::abs(time / frame() - std::round(time / frame())) < 1e-6; }

    // A member of the derived fixture, so it is destroyed before the base fixture's members.
    ShownWindow window;
    FilmOverview* overview = nullptr;
};

TEST_F(ShowTimelineTest, AClickSelectsAndSeeksModifiedClicksOnlySelectAndADoubleClickOpensTheCue)
{
    makeShow({"A", "B", "C"});
    app.seekFilm(0);
    showOverview();
    ASSERT_TRUE(overview->showsTimeline());
    const ShowCueTiming b = timing("B");
    // An uneven distance into the cue, so that the later whole-frame check shows the seek was
    // snapped and did not just take the pointer's time.
    const double clicked = b.start + 1.3;
    QTest::mouseClick(&drawing(), Qt::LeftButton, Qt::NoModifier, at(clicked));
    settle();
    EXPECT_EQ(app.cueSelection().ids, (std::unordered_set<Uuid>{b.id}));
    EXPECT_NEAR(app.filmTime(), clicked, frame());
    EXPECT_TRUE(onFrame(app.filmTime()));
    EXPECT_TRUE(drawing().hasFocus());

    const double before = app.filmTime();
    QTest::mouseClick(&drawing(), Qt::LeftButton, Qt::ShiftModifier, at(timing("C").start + 2));
    settle();
    EXPECT_EQ(app.cueSelection().ids, (std::unordered_set<Uuid>{b.id, timing("C").id}));
    // Exact equality, because a click with Shift extends the selection without seeking at all.
    EXPECT_DOUBLE_EQ(app.filmTime(), before);

    QTest::mouseDClick(&drawing(), Qt::LeftButton, Qt::NoModifier, at(timing("A").start + 1));
    settle();
    EXPECT_FALSE(app.isShowPlayback());
    EXPECT_EQ(activeAct().selectedCueID, cueNamed("A"));
}

TEST_F(ShowTimelineTest, DraggingScrubsTheShowPositionByWholeFramesWithoutAnEditStep)
{
    makeShow({"A", "B"});
    clearSelection();
    showOverview();
    // Taken before the first press, so the comparison after the release covers the whole drag.
    const std::size_t steps = app.undoStack().size();
    // From the ruler band, which never selects, across the lanes.
    QTest::mousePress(&drawing(), Qt::LeftButton, Qt::NoModifier, at(1.0, 10));
    settle();
    EXPECT_TRUE(app.cueSelection().ids.empty());
    EXPECT_NEAR(app.filmTime(), 1.0, frame());
    // The default y of 100 takes the drag down from the ruler band into the lanes.
    QTest::mouseMove(&drawing(), at(5.27));
    settle();
    EXPECT_NEAR(app.filmTime(), 5.27, frame());
    EXPECT_TRUE(onFrame(app.filmTime()));
    // The release comes at a new point with no move before it, so the release itself has to scrub
    // to 9.61 s.
    QTest::mouseRelease(&drawing(), Qt::LeftButton, Qt::NoModifier, at(9.61));
    settle();
    EXPECT_NEAR(app.filmTime(), 9.61, frame());
    EXPECT_TRUE(onFrame(app.filmTime()));
    EXPECT_TRUE(app.isShowPlayback());
    EXPECT_EQ(app.undoStack().size(), steps);
    // Past the left edge the position stops at the act's start.
    QTest::mousePress(&drawing(), Qt::LeftButton, Qt::NoModifier, at(2, 10));
    // A negative x stands for a time before the act's start, which has to be clamped to exactly 0.
    QTest::mouseMove(&drawing(), QPoint(-5, 100));
    QTest::mouseRelease(&drawing(), Qt::LeftButton, Qt::NoModifier, QPoint(-5, 100));
    settle();
    EXPECT_EQ(app.filmTime(), 0);
}

TEST_F(ShowTimelineTest, ArrowsStepFramesAndTheListKeysFollowTheTimelineOrder)
{
    makeShow({"A", "B", "C"});
    app.seekFilm(2);
    showOverview();
    drawing().setFocus();
    QTest::keyClick(&drawing(), Qt::Key_Right);
    settle();
    EXPECT_NEAR(app.filmTime(), 2 + frame(), 1e-9);
    QTest::keyClick(&drawing(), Qt::Key_Left, Qt::ShiftModifier);
    settle();
    // Shift makes the arrow step ten frames: one forward and ten back from 2 s leaves nine frames
    // before it.
    EXPECT_NEAR(app.filmTime(), 2 - 9 * frame(), 1e-9);

    clearSelection();
    // The expected order comes from the timeline's own geometry and not from the order in which
    // the cues were made, since Down walks the former.
    const std::vector<Uuid> order = ShowTimelineGeometry::timelineOrder(app.showTimings());
    QTest::keyClick(&drawing(), Qt::Key_Down);
    settle();
    EXPECT_EQ(app.cueSelection().focus, order[0]);
    QTest::keyClick(&drawing(), Qt::Key_Down, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(app.cueSelection().ids, (std::unordered_set<Uuid>{order[0], order[1]}));
    QTest::keyClick(&drawing(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(app.cueSelection().ids.empty());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&drawing());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Show Timeline");
    // The value read out is the absolute timecode, the act's origin plus the film time, not the
    // bare position in the film.
    EXPECT_EQ(accessible->text(QAccessible::Value),
              QString::fromStdString(ShowTimecode::string(app.showOriginSeconds() + app.filmTime(), 24, false)));
}

TEST_F(ShowTimelineTest, ACueBlockOffersTheCueListsCommands)
{
    makeShow({"A", "B", "C"});
    showOverview();
    // Separators become "-", so one comparison checks the titles, their order and their grouping.
    auto titles = [](const QMenu* menu) {
        QStringList list;
        for (const QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    auto contextClick = [&](double time) {
        const QPoint p = at(time);
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, drawing().mapToGlobal(p));
        // sendEvent delivers at once and leaves ownership with the caller, so the event can live
        // on the stack and the menu can be checked straight after.
        QApplication::sendEvent(&drawing(), &event);
    };
    const ShowCueTiming b = timing("B");
    clearSelection();
    contextClick(b.start + 1);
    ASSERT_TRUE(drawing().cueMenu());
    EXPECT_EQ(titles(drawing().cueMenu()),
              (QStringList{"Edit Cue", "Preview in Show", QString::fromUtf8("Start Timecode\u2026"), "-",
                           "Include in Show", "Exclude From Show", "-", QString::fromUtf8("Remove From Show\u2026")}));
    EXPECT_TRUE(app.cueSelection().ids.empty()); // the menu leaves the selection alone
    // The index counts separators too: 3 is the first separator, 4 is Include in Show and 5 is
    // Exclude From Show.
    drawing().cueMenu()->actions()[5]->trigger();
    drawing().cueMenu()->close();
    settle();
    EXPECT_EQ(app.undoTitle(), "Undo Exclude Cues");

    // On a member of a multi-selection the commands act on all of it.
    std::unordered_set<Uuid> all;
    for (const ShowCueTiming& row : app.showTimings())
        all.insert(row.id);
    app.setCueSelection(OrderedSelection<Uuid>{all, b.id, b.id});
    contextClick(b.start + 1);
    ASSERT_TRUE(drawing().cueMenu());
    EXPECT_EQ(titles(drawing().cueMenu()),
              (QStringList{"Include Selected Cues", "Exclude Selected Cues", "-",
                           QString::fromUtf8("Remove Selected Cues\u2026")}));
    drawing().cueMenu()->close();

    // Off the blocks there is no cue menu.
    settle();
    contextClick(app.showDuration() - 0.01);
    EXPECT_FALSE(drawing().cueMenu());
}

TEST_F(ShowTimelineTest, ZoomingKeepsThePointersTimeStopsFollowingAndStaysWithinItsRange)
{
    makeShow({"A", "B", "C"});
    showOverview();
    ASSERT_TRUE(overview->followPlayhead());
    const double time = timing("B").start + 2;
    const QPointF document(time * drawing().document().scale(), 100);
    // Where the pointer sits in the view before zooming; the same film time has to be found there
    // afterwards.
    const double pointerX = document.x() - scrollView().offset().x();
    scrollView().zoomAtPointer(1, document); // two doublings
    settle();
    EXPECT_DOUBLE_EQ(overview->zoom(), 2);
    EXPECT_FALSE(overview->followPlayhead());
    EXPECT_FALSE(overview->navigation()->followButton()->isChecked());
    // The overview's zoom is an exponent of two, so zoom 2 makes the document 2 x 2 = 4 times as
    // wide as the view.
    EXPECT_NEAR(drawing().documentSize().width(), 4 * scrollView().contentWidth(), 0.01);
    // The offset has to grow with the scale. A time at x 300 at fit moves to 1200 in the document
    // at four times the width, so the offset must become 900 to keep it under the pointer.
    EXPECT_NEAR(time * drawing().document().scale() - scrollView().offset().x(), pointerX, 0.5);

    scrollView().zoomAtPointer(100, document);
    settle();
    EXPECT_DOUBLE_EQ(overview->zoom(), 12);
    scrollView().zoomAtPointer(-100, document);
    settle();
    EXPECT_DOUBLE_EQ(overview->zoom(), 0);
    // At zoom 0 the document is as wide as the view, which leaves no offset but 0.
    EXPECT_EQ(scrollView().offset().x(), 0);

    // Following is switched on again first, because the earlier zooms turned it off and a zoom by
    // NaN must be seen to leave it untouched.
    overview->setFollowPlayhead(true);
    scrollView().zoomAtPointer(NAN, document);
    settle();
    EXPECT_TRUE(overview->followPlayhead());
    EXPECT_DOUBLE_EQ(overview->zoom(), 0);
}

TEST_F(ShowTimelineTest, TheOverviewsZoomControlsClampAndZoomToSelectionFramesTheSelectedCues)
{
    makeShow({"A", "B", "C"});
    clearSelection();
    showOverview();
    EXPECT_FALSE(overview->navigation()->selectionButton()->isEnabled());
    EXPECT_EQ(FilmOverview::zoomValueText(0), "Fit");
    EXPECT_EQ(FilmOverview::zoomValueText(1), "2.0 times fit");
    // Half a unit below the upper limit, so that one step in would overshoot 12 and has to be
    // clamped. The step out from 0.5 tests the lower limit in the same way.
    overview->setZoom(11.5);
    overview->zoomIn();
    EXPECT_DOUBLE_EQ(overview->zoom(), 12);
    overview->setZoom(0.5);
    overview->zoomOut();
    EXPECT_DOUBLE_EQ(overview->zoom(), 0);
    overview->navigation()->slider()->setValue(500);
    // Slider value 500 lands halfway up the zoom range of 0 to 12.
    EXPECT_DOUBLE_EQ(overview->zoom(), 6);
    QTest::mouseClick(overview->navigation()->fitButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(overview->zoom(), 0);

    const ShowCueTiming b = timing("B");
    ASSERT_TRUE(app.selectCueRow(b.id, {b.id}, Qt::NoModifier));
    settle();
    EXPECT_TRUE(overview->navigation()->selectionButton()->isEnabled());
    const auto range = overview->selectionRange();
    ASSERT_TRUE(range);
    // The span runs from the start of the lead-in to the end of the cue; min and max keep the
    // start inside it even if a lead-in or duration is negative. For a start of 10, a lead-in of 2
    // and a duration of 20 it is 30 - 8 = 22 s. With the 1.2 margin that is 26.4 s, or 0.22 of a
    // 120 s show.
    const double span = std::max(b.start, b.start + b.duration) - std::min(b.start, b.start - b.leadIn);
    EXPECT_NEAR(range->upper - range->lower, 1.2 * span / app.showDuration(), 1e-9);
    QTest::mouseClick(overview->navigation()->selectionButton(), Qt::LeftButton);
    settle();
    // A range that is a fraction f of the show fills the view at 1/f times fit, and the base-two
    // logarithm turns that into a zoom value: 0.22 gives about 2.18.
    EXPECT_NEAR(overview->zoom(), std::log2(1 / (range->upper - range->lower)), 1e-9);
    EXPECT_FALSE(overview->followPlayhead());
    ASSERT_TRUE(overview->focusRequest());
    // The selected range's middle is centred in the view.
    const double middle = (range->lower + range->upper) / 2 * drawing().documentSize().width();
    EXPECT_NEAR(scrollView().offset().x() + scrollView().contentWidth() / 2, middle, 1.0);
}

TEST_F(ShowTimelineTest, WhileExportingTheTimelineTakesNoInput)
{
    makeShow({"A", "B"});
    clearSelection();
    showOverview();
    // Set after the overview is on screen, so an already visible timeline has to react to the
    // export starting.
    app.setIsExporting(true);
    settle();
    EXPECT_FALSE(overview->navigationBar()->isEnabled());
    const double before = app.filmTime();
    QTest::mouseClick(&drawing(), Qt::LeftButton, Qt::NoModifier, at(timing("B").start + 1));
    QTest::mouseMove(&drawing(), at(timing("A").start + 1));
    settle();
    EXPECT_EQ(app.filmTime(), before);
    EXPECT_TRUE(app.cueSelection().ids.empty());
    // The move ends over cue A, so a missing hover means the move was ignored and not that it hit
    // an empty spot.
    EXPECT_FALSE(drawing().hoveredID());
    app.setIsExporting(false);
}

TEST_F(ShowTimelineTest, AnActWithoutFilmOrCuesShowsNoTimeline)
{
    makeShow({"A"});
    // The first act does have a cue, so a hidden timeline shows that the newly added act decides,
    // not the show as a whole.
    ASSERT_TRUE(app.addAct());
    showOverview();
    EXPECT_FALSE(overview->showsTimeline());
    EXPECT_FALSE(overview->timeline()->isVisible());
}

// The drawn layers, read from the pixels: block bodies, the start bar of included cues only, and
// the playhead over everything.
TEST_F(ShowTimelineTest, IncludedCuesHaveAStartBarExcludedOnesDoNotAndThePlayheadIsOnTop)
{
    makeShow({"A", "B"});
    app.setShowCuesIncluded({cueNamed("B")}, false);
    // Puts the playhead inside A's block, so its pixel there proves that it is drawn over the
    // block.
    app.seekFilm(timing("A").start + 3);
    showOverview();
    const TimelineRect a = drawing().cueRect(timing("A"));
    const TimelineRect b = drawing().cueRect(timing("B"));
    const double offset = scrollView().offset().x();
    const QImage image = drawing().grab().toImage();
    // Takes document coordinates but removes just the horizontal offset, so the samples are right
    // while the view is not scrolled vertically.
    const auto colour = [&](double x, double y) { return image.pixelColor(int(x - offset), int(y)); };
    // One pixel inside the block's left edge falls on the start bar when there is one.
    EXPECT_TRUE(sameColour(colour(a.x + 1, a.midY()), DS::accent));
    EXPECT_FALSE(sameColour(colour(b.x + 1, b.midY()), DS::accent));
    EXPECT_TRUE(sameColour(colour(a.midX() + 20, a.midY() - 20), DS::surfaceRaised));
    const double playhead = app.filmTime() * drawing().document().scale();
    EXPECT_TRUE(sameColour(colour(playhead, a.midY()), DS::destructive));
}

// The scrolling document on its own: lanes that need more height than the view has bring a
// vertical scroll bar, and a focus request is carried out once and never scrolls past the end.
TEST(ShowTimelineScrollTest, LanesBringAVerticalBarAndFocusRequestsApplyOnce)
{
    QuietOffscreen quiet;
    ShowTimelineScroll scroll;
    scroll.resize(800, 260);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll, velmora::test::waitLimitMs));
    ShowTimelineScroll::Inputs in;
    in.duration = 100;
    for (int lane = 0; lane < 6; ++lane) {
        ShowCueTiming row;
        row.id = Uuid::random();
        row.start = 10 + lane; // all overlapping: one lane each
        row.duration = 30;
        in.cues.push_back(row);
    }
    in.zoom = 1;
    scroll.apply(in);
    ShowTimelineScrollView& view = *scroll.scrollView();
    EXPECT_TRUE(view.showsVerticalBar());
    // Six lanes need 304 pixels, more than the 260 the widget was given.
    EXPECT_NEAR(scroll.drawing()->documentSize().height(), 304, 0.01);
    view.resize(800, 400);
    scroll.resize(800, 400);
    QApplication::processEvents();
    scroll.apply(in);
    // Ties the bar to the room there is: it must be gone exactly when the content height holds the
    // 304 pixel document, with half a pixel of tolerance.
    EXPECT_EQ(view.contentHeight() >= 303.5, !view.showsVerticalBar());

    // This zoom is a plain factor of the fit width, unlike the overview's exponent. The document
    // is 8 views wide, and centring the range's middle, 0.95, would need an offset of 7.6 - 0.5 =
    // 7.1 views, past the last possible one at 7. The request is therefore held at the end.
    in.zoom = 8;
    // Following is off so that the focus request alone moves the view.
    in.followsPlayhead = false;
    in.focusRequest = TimelineFocusRequest{Uuid::random(), {0.9, 1.0}};
    scroll.apply(in);
    const double end = scroll.drawing()->documentSize().width() - view.contentWidth();
    EXPECT_NEAR(view.offset().x(), end, 1.0);
    // Moves away from the requested place, so that carrying out the request a second time would
    // show as a changed offset. The input keeps the same request id.
    view.scrollTo({0, 0});
    scroll.apply(in); // the same request again
    EXPECT_EQ(view.offset().x(), 0);
}

} // namespace
