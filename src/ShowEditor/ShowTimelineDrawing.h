#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "ShowEditor/ShowTimelineGeometry.h"
#include "Timeline/TimelineTimecodeRuler.h"
#endif

#include "Controls/ListKeyboardFocus.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

// The drawn part of the show timeline: the timecode ruler pinned to the top, one block per cue
// of the active act on its lane (lead-in, selection, hover, focus, excluded looks and the playing
// cue's progress) and the playhead. It shows the visible part of a document that its scroll view
// sizes and scrolls; everything it reads and draws is in document coordinates. Presses select,
// open or scrub, drags scrub, the arrows step frames and the cue-list keys go to the list; it
// changes nothing itself, only calls the actions it is given.
class ShowTimelineDrawing final : public QWidget, public ListKeyboardFocus::ListKeyResponder {
    Q_OBJECT
public:
    explicit ShowTimelineDrawing(QWidget* parent = nullptr);

    // The timing rows of the act in act order; the lanes are worked out again only when they change.
    void setCues(const std::vector<ShowCueTiming>& cues);
    const std::vector<ShowCueTiming>& cues() const { return cues_; }
    const ShowTimelineGeometry::Lanes& lanes() const { return lanes_; }

    std::set<Uuid> selectedIDs;
    std::optional<Uuid> focusID;
    std::function<bool(const Uuid&, Qt::KeyboardModifiers)> select; // false when refused
    std::function<void(const Uuid&)> edit;
    std::function<bool(QKeyEvent&)> listKey; // true when the list used the key
    // Fills the context menu of a cue block: the cue list's commands for that cue.
    std::function<void(QMenu&, const Uuid&)> fillCueMenu;
    std::function<void(double)> seek;
    double duration = 1;
    double origin = 0; // the act's origin timecode in seconds
    double fps = 24;
    bool dropFrame = false;
    double position = 0; // film time of the playhead
    bool playing = false;

    // The scroll view's services: scroll toward a pointer outside the visible area, and the
    // smallest scroll that shows a document rectangle.
    std::function<void(QPointF viewPoint)> autoscroll;
    std::function<void(const QRectF&)> scrollRectToVisible;

    // The document's size and the document point at the view's top-left corner.
    void setDocumentSize(QSizeF size);
    QSizeF documentSize() const { return documentSize_; }
    void setVisibleOrigin(QPointF origin);
    QRectF visibleRect() const;
    ShowTimelineGeometry::Document document() const;

    TimelineRect cueRect(const ShowCueTiming& cue) const;
    std::optional<TimelineRect> labelRect(const ShowCueTiming& cue, const TimelineRect& visible) const;
    std::vector<ShowCueTiming> cuesAt(QPointF documentPoint) const;
    std::vector<TimelineTimecodeRuler::Tick> rulerTicks() const;
    QPointF documentPoint(QPointF viewPoint) const;

    std::optional<Uuid> hoveredID() const { return hoveredID_; }
    // The context menu a secondary click opened on a cue block, while it is open.
    QMenu* cueMenu() const { return cueMenu_; }
    // Forgets the hovered cue and its tooltip.
    void clearHover();
    // "Show Timeline"'s accessible value: the playhead as the act's timecode.
    QString accessibleValue() const;
    // One frame later or earlier, as the accessibility actions adjust it.
    void stepFrames(int frames);

    bool listKeysEnabled() const override { return isEnabled(); }
    bool handleListKey(QKeyEvent& event) override { return listKey && listKey(event); }
    bool hasListKeyHandler() const override { return bool(listKey); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    void scrub(QPointF viewPoint);
    void hover(QPointF viewPoint);
    void paintCue(QPainter& painter, const ShowCueTiming& cue, const TimelineRect& visible, bool current);
    void paintRuler(QPainter& painter, const TimelineRect& visible, const std::vector<TimelineTimecodeRuler::Tick>& ticks);
    void paintPlayhead(QPainter& painter, const TimelineRect& visible);

    std::vector<ShowCueTiming> cues_;
    ShowTimelineGeometry::Lanes lanes_;
    QSizeF documentSize_;
    QPointF visibleOrigin_;
    bool selecting_ = false; // this press only selects: its drag and release do not scrub
    std::optional<Uuid> hoveredID_;
    QPointer<QMenu> cueMenu_;
};
