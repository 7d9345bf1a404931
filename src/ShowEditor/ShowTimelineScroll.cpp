/*
 * Copies one set of panel inputs into the drawing and its scroll view, then decides whether the
 * view has to move. Values come first, then the document is resized from them, and only then do
 * the scrolls run, because they are limited by the new document size.
 */
#include "ShowEditor/ShowTimelineScroll.h"

#include <QVBoxLayout>

#include <algorithm>

ShowTimelineScroll::ShowTimelineScroll(QWidget* parent) : QWidget(parent), scrollView_(new TimelineScrollView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);
}

void ShowTimelineScroll::apply(const Inputs& in)
{
    TimelineDrawing& drawing = *scrollView_->drawing();
    // Read before the copies below overwrite them; the reveals at the end compare against these.
    const double oldPosition = drawing.position;
    const bool sameFocus = drawing.focusID == in.focusID;

    drawing.setCues(in.cues);
    drawing.selectedIDs = in.selectedIDs;
    drawing.focusID = in.focusID;
    drawing.duration = in.duration;
    drawing.select = in.select;
    drawing.edit = in.edit;
    drawing.listKey = in.listKey;
    drawing.fillCueMenu = in.fillCueMenu;
    drawing.origin = in.origin;
    drawing.fps = in.fps;
    drawing.position = in.position;
    drawing.seek = in.seek;
    drawing.dropFrame = in.dropFrame;
    drawing.playing = in.playing;
    if (!isEnabled())
        drawing.clearHover();
    drawing.update();

    TimelineScrollView& view = *scrollView_;
    view.zoomChanged = in.zoomChanged;
    const bool followingStarted = in.followsPlayhead && !view.followsPlayhead;
    view.followsPlayhead = in.followsPlayhead;
    view.onManualNavigation = in.manualNavigation;
    view.zoom = in.zoom;
    // Needs the lanes, duration, position and zoom set above.
    view.resizeDocument();

    // A newly focused cue comes into view with the start of its block and its label, unless playing.
    if (!sameFocus && !in.playing && in.focusID) {
        const auto cue = std::find_if(in.cues.begin(), in.cues.end(), [&](const ShowCueTiming& c) { return c.id == *in.focusID; });
        if (cue != in.cues.end()) {
            const TimelineRect r = drawing.cueRect(*cue);
            // Starts 40 points higher so the pinned ruler does not cover the block, and ends 6
            // below it. The 60-point limit keeps a long block from being scrolled to its end.
            if (r.width > 0)
                view.scrollRectToVisible(QRectF(r.x, r.y - 40, std::min(r.width, 60.0), r.height + 46));
        }
    }
    if (in.focusRequest)
        view.applyFocusRequest(*in.focusRequest);
    // Runs last, so it has the final say on the horizontal offset. While paused, a changed
    // position alone does not scroll.
    if (in.followsPlayhead && (followingStarted || (in.playing && in.position != oldPosition)))
        view.revealPlayhead(drawing.documentSize().width() * in.position / std::max(in.duration, 1.0), 0);
    drawing.update();
}
