/*
 * Scrolls and zooms a document much larger than the widget by keeping the drawing at the size of
 * the view and telling it which part to show. The fractional offset_ is the reference: scrollTo
 * limits it to the document, hands it to the drawing and copies it rounded to the bars. A new
 * document size therefore has to be set before scrollTo. Wheel, bar and zoom input from the user
 * also ends playhead following and reports that through onManualNavigation.
 */
#include "ShowEditor/ShowTimelineScrollView.h"

#include "ShowEditor/ShowTimelineDrawing.h"

#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ShowTimelineScrollView::ShowTimelineScrollView(QWidget* parent)
    : QWidget(parent), drawing_(new ShowTimelineDrawing(this)), horizontal_(new QScrollBar(Qt::Horizontal, this)),
      vertical_(new QScrollBar(Qt::Vertical, this))
{
    setObjectName("showTimeline.scroll");
    horizontal_->setObjectName("showTimeline.horizontalBar");
    vertical_->setObjectName("showTimeline.verticalBar");
    vertical_->hide();
    drawing_->installEventFilter(this);
    drawing_->autoscroll = [this](QPointF point) { autoscroll(point); };
    drawing_->scrollRectToVisible = [this](const QRectF& rect) { scrollRectToVisible(rect); };
    connect(horizontal_, &QScrollBar::valueChanged, this, [this](int value) {
        // syncBars is setting the value itself. Without this return the rounded integer would
        // replace the fractional offset and count as scrolling by the user.
        if (scrolling_)
            return;
        const double from = offset_.x();
        offset_.setX(value);
        drawing_->setVisibleOrigin(offset_);
        drawing_->update();
        userScrolled(from);
    });
    connect(vertical_, &QScrollBar::valueChanged, this, [this](int value) {
        if (scrolling_)
            return;
        offset_.setY(value);
        drawing_->setVisibleOrigin(offset_);
        drawing_->update();
    });
}

double ShowTimelineScrollView::contentWidth() const
{
    const int bar = showsVerticalBar() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    return std::max(width() - bar, 0);
}

double ShowTimelineScrollView::contentHeight() const
{
    // Room for the horizontal bar is always taken off, whether or not there is anything to scroll.
    return std::max(height() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 0);
}

bool ShowTimelineScrollView::showsVerticalBar() const
{
    // Asks for the explicit hidden flag because isVisible() is also false while a parent is not
    // shown yet, which would give a wrong width before the first show.
    return !vertical_->isHidden();
}

TimelineViewportGeometry ShowTimelineScrollView::viewport() const
{
    return {offset_.x(), std::max(contentWidth(), 1.0), drawing_->documentSize().width(), 0};
}

void ShowTimelineScrollView::layOut()
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int w = int(contentWidth());
    const int h = int(contentHeight());
    drawing_->setGeometry(0, 0, w, h);
    horizontal_->setGeometry(0, h, w, extent);
    vertical_->setGeometry(w, 0, extent, h);
}

void ShowTimelineScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
    resizeDocument();
}

void ShowTimelineScrollView::resizeDocument()
{
    const double needed = ShowTimelineGeometry::neededHeight(drawing_->lanes());
    // The height compared here does not depend on the vertical bar, so showing it cannot reverse
    // this decision.
    const bool wantsBar = needed > contentHeight() + 0.5;
    if (wantsBar != showsVerticalBar()) {
        // Comes before layOut, since contentWidth reads the bar's state, and before the document
        // width below for the same reason.
        vertical_->setVisible(wantsBar);
        layOut();
    }
    const double v = std::max(contentWidth(), 1.0);
    const double W = zoom * v;
    const double H = std::max(contentHeight(), needed);
    const QSizeF old = drawing_->documentSize();
    // An unchanged size keeps the current offset, so repeated updates do not pull the view back to
    // the anchor.
    if (std::abs(old.width() - W) <= 0.1 && std::abs(old.height() - H) <= 0.1) {
        syncBars();
        return;
    }
    double x = 0;
    const double duration = drawing_->duration;
    if (duration > 0) {
        // The anchor is taken while the drawing still has the old document size; the new size is
        // set before the offset is computed, because viewport() reads it.
        const auto anchor = TimelineScrolling::defaultAnchor(drawing_->position / duration, viewport());
        drawing_->setDocumentSize({W, H});
        x = TimelineScrolling::anchoredOffset(anchor, W, viewport());
    }
    drawing_->setDocumentSize({W, H});
    const double y = std::min(offset_.y(), std::max(H - contentHeight(), 0.0));
    scrollTo({x, y});
}

void ShowTimelineScrollView::zoomAtPointer(double delta, QPointF point)
{
    if (!isEnabled() || !std::isfinite(delta))
        return;
    if (followsPlayhead) {
        followsPlayhead = false;
        if (onManualNavigation)
            onManualNavigation();
    }
    // A delta of 0.5 doubles the magnification. From zoom 2 (exponent 1) a delta of 0.25 gives
    // exponent 1.5, about 2.83. The lower limit 0 keeps the document at least as wide as the view.
    const double exponent = std::clamp(std::log2(zoom) + 2 * delta, 0.0, largestZoomExponent);
    zoom = std::exp2(exponent);
    // The point is in document coordinates, so taking off the offset gives the pointer's place in
    // the view. This must happen before the document is resized.
    const auto anchor = TimelineScrolling::pointerAnchor(point.x() - offset_.x(), viewport());
    const double W = zoom * std::max(contentWidth(), 1.0);
    drawing_->setDocumentSize(
        {W, std::max(contentHeight(), ShowTimelineGeometry::neededHeight(drawing_->lanes()))});
    scrollTo({TimelineScrolling::anchoredOffset(anchor, W, viewport()), offset_.y()});
    // Passes the exponent, while the zoom field holds the magnification: 3 here means a zoom of 8.
    if (zoomChanged)
        zoomChanged(exponent);
}

void ShowTimelineScrollView::revealPlayhead(double x, double leadingInset)
{
    TimelineViewportGeometry v = viewport();
    v.leadingInset = leadingInset;
    if (!(contentWidth() > 0))
        return;
    if (const auto target = TimelineScrolling::revealPlayhead(x, v))
        scrollTo({*target, offset_.y()});
}

void ShowTimelineScrollView::applyFocusRequest(const TimelineFocusRequest& request)
{
    // The same request arrives again with each update of the inputs; carrying it out once per id
    // keeps the view from jumping back after the user moves on.
    if (lastFocusRequest == request.id)
        return;
    lastFocusRequest = request.id;
    scrollTo({TimelineScrolling::focusOffset(request.range, drawing_->documentSize().width(), viewport()), offset_.y()});
}

void ShowTimelineScrollView::scrollRectToVisible(const QRectF& rect)
{
    // Moves by the least amount, and the start wins when the rectangle does not fit. With 100 to
    // 300 visible, 280 to 350 gives offset 150, while 320 to 600 gives 320 rather than 400.
    const auto axis = [](double offset, double visible, double lower, double upper) {
        if (lower < offset)
            return lower;
        if (upper > offset + visible)
            return std::min(upper - visible, lower);
        return offset;
    };
    scrollTo({axis(offset_.x(), contentWidth(), rect.left(), rect.right()),
              axis(offset_.y(), contentHeight(), rect.top(), rect.bottom())});
}

void ShowTimelineScrollView::scrollTo(QPointF offset)
{
    const QSizeF document = drawing_->documentSize();
    const double maxX = std::max(document.width() - contentWidth(), 0.0);
    const double maxY = std::max(document.height() - contentHeight(), 0.0);
    // Clamping would let an undefined number through, so it becomes 0 first.
    const double x = std::isfinite(offset.x()) ? offset.x() : 0;
    const double y = std::isfinite(offset.y()) ? offset.y() : 0;
    offset_ = {std::clamp(x, 0.0, maxX), std::clamp(y, 0.0, maxY)};
    drawing_->setVisibleOrigin(offset_);
    syncBars();
    drawing_->update();
}

void ShowTimelineScrollView::syncBars()
{
    const QSizeF document = drawing_->documentSize();
    // Both setRange and setValue can emit valueChanged, so the flag covers all of them.
    scrolling_ = true;
    horizontal_->setRange(0, int(std::ceil(std::max(document.width() - contentWidth(), 0.0))));
    horizontal_->setPageStep(std::max(1, int(contentWidth())));
    horizontal_->setSingleStep(20);
    horizontal_->setValue(int(std::lround(offset_.x())));
    vertical_->setRange(0, int(std::ceil(std::max(document.height() - contentHeight(), 0.0))));
    vertical_->setPageStep(std::max(1, int(contentHeight())));
    vertical_->setSingleStep(20);
    vertical_->setValue(int(std::lround(offset_.y())));
    scrolling_ = false;
}

void ShowTimelineScrollView::userScrolled(double fromX)
{
    // Compares the offset after limiting, so pushing against the end of the document does not stop
    // the following. Call it after the move, with the old x.
    if (std::abs(offset_.x() - fromX) <= TimelineScrolling::navigationThreshold || !followsPlayhead)
        return;
    followsPlayhead = false;
    if (onManualNavigation)
        onManualNavigation();
}

void ShowTimelineScrollView::autoscroll(QPointF point)
{
    // A drag past an edge pulls the document along by the distance beyond it.
    double dx = 0;
    if (point.x() < 0)
        dx = point.x();
    else if (point.x() > contentWidth())
        dx = point.x() - contentWidth();
    // Leaves playhead following as it is, unlike the wheel and the bars.
    if (dx != 0)
        scrollTo({offset_.x() + dx, offset_.y()});
}

void ShowTimelineScrollView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const QPointF point = drawing_->documentPoint(drawing_->mapFrom(this, event->position()));
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // Ctrl zooms, as elsewhere on the desktop (most window managers take Alt with the wheel);
        // Alt, where it arrives, too. Qt turns the wheel sideways while Alt is held.
        const double turn = !pixels.isNull() ? (pixels.y() ? pixels.y() : pixels.x())
                                             : (angle.y() ? angle.y() : angle.x()) / 12.0;
        // One wheel notch of 120 makes a turn of 10 and a delta of -0.1, which lowers the exponent
        // by 0.2.
        zoomAtPointer(-turn / 100.0, point);
        event->accept();
        return;
    }
    // Pixel deltas are used as they are; otherwise one notch of 120 moves 48 points.
    const double dx = !pixels.isNull() ? pixels.x() : angle.x() / 120.0 * 48;
    const double dy = !pixels.isNull() ? pixels.y() : angle.y() / 120.0 * 48;
    const double from = offset_.x();
    scrollTo({offset_.x() - dx, showsVerticalBar() ? offset_.y() - dy : offset_.y()});
    userScrolled(from);
    event->accept();
}

bool ShowTimelineScrollView::eventFilter(QObject* watched, QEvent* event)
{
    // Pinches over the timeline are delivered to the drawing, so they are caught here; returning
    // true keeps the drawing from handling them as well.
    if (watched == drawing_ && event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAtPointer(gesture->value(), drawing_->documentPoint(drawing_->mapFromGlobal(gesture->globalPosition())));
            gesture->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
