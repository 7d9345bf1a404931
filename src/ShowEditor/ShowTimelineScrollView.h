#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#include "Timeline/TimelineScrolling.h"
#include "Timeline/TimelineViewport.h"
#endif

#include <QWidget>

#include <functional>
#include <optional>

class QScrollBar;
class ShowTimelineDrawing;

// The show timeline's scrolling document: a drawing the size of the visible area that shows part
// of a document `zoom` visible widths wide, an always-shown horizontal scroll bar and a vertical one
// while the lanes need more height. It sizes the document, keeps the playhead (or the middle) in
// place when the width changes, zooms about the pointer (a pinch or Alt with the wheel), follows
// the playhead, brings a cue or a requested range into view, and notices the user's own scrolling,
// which turns following off.
class ShowTimelineScrollView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double largestZoomExponent = 12;

    explicit ShowTimelineScrollView(QWidget* parent = nullptr);

    ShowTimelineDrawing* drawing() const { return drawing_; }
    QScrollBar* horizontalBar() const { return horizontal_; }
    QScrollBar* verticalBar() const { return vertical_; }

    bool followsPlayhead = true;
    std::function<void()> onManualNavigation;
    std::optional<Uuid> lastFocusRequest;
    double zoom = 1; // document width ÷ visible width
    std::function<void(double exponent)> zoomChanged;

    // The visible area: the view less its scroll bars.
    double contentWidth() const;
    double contentHeight() const;
    QPointF offset() const { return offset_; }
    bool showsVerticalBar() const;

    // Sizes the document for the zoom and the lanes, keeping the playhead or the middle in place.
    void resizeDocument();
    // Zooms by 2^(2 delta) about a document point, keeping the time there under the pointer.
    void zoomAtPointer(double delta, QPointF documentPoint);
    // A page turn that brings a playhead at document x back into view, `leadingInset` from the left.
    void revealPlayhead(double x, double leadingInset);
    // Centres a requested range (fractions of the act), once per request id.
    void applyFocusRequest(const TimelineFocusRequest& request);
    // The smallest scroll that shows a document rectangle.
    void scrollRectToVisible(const QRectF& rect);
    // A programmatic scroll; it never counts as the user's navigation.
    void scrollTo(QPointF offset);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void syncBars();
    void userScrolled(double fromX);
    void autoscroll(QPointF viewPoint);
    TimelineViewportGeometry viewport() const;

    ShowTimelineDrawing* drawing_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    QPointF offset_;
    bool scrolling_ = false; // a programmatic scroll is writing the bars
};
