/*
 * Paints the visible part of a wider timeline document and turns pointer, key and accessibility
 * input into callbacks. Adding visibleOrigin_ to a widget point gives a document point, and
 * dividing its x by the document scale gives a time. The setters only store their values, so their
 * caller has to request the repaint. Seeking does not write position here; the new position has to
 * come back from the owner. A press decides through selecting_ whether the moves and the release
 * after it scrub the film.
 */
#include "ShowEditor/ShowTimelineDrawing.h"

#include "Controls/DS.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowTimelineMath.h"
#include "State/DocumentEditing.h"
#include "Timeline/TimelineAppearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

using namespace ShowTimelineGeometry;

QRectF toQt(const TimelineRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// "Show Timeline" as one slider over the show position.
class DrawingAccessible final : public QAccessibleWidget {
public:
    explicit DrawingAccessible(ShowTimelineDrawing* drawing) : QAccessibleWidget(drawing, QAccessible::Slider) {}

    // The static cast holds because accessibleFactory creates this interface only for a
    // ShowTimelineDrawing.
    ShowTimelineDrawing* drawing() const { return static_cast<ShowTimelineDrawing*>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        switch (type) {
        case QAccessible::Name: return QStringLiteral("Show Timeline");
        case QAccessible::Value: return drawing()->accessibleValue();
        default: return QAccessibleWidget::text(type);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = !drawing()->isEnabled();
        return state;
    }
    // Reports no children, so assistive tools meet one slider and not, for example, a context menu
    // parented to the drawing.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        // Each action moves one frame, through the same stepFrames that the arrow keys use.
        if (action == increaseAction())
            drawing()->stepFrames(1);
        else if (action == decreaseAction())
            drawing()->stepFrames(-1);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object)
{
    if (auto* drawing = qobject_cast<ShowTimelineDrawing*>(object))
        return new DrawingAccessible(drawing);
    // Null tells Qt that this factory does not handle the object, so it can try others.
    return nullptr;
}

} // namespace

ShowTimelineDrawing::ShowTimelineDrawing(QWidget* parent) : QWidget(parent)
{
    // The static initialiser runs once per process, so further drawings do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName("showTimeline.drawing");
    setAccessibleName(QStringLiteral("Show Timeline"));
    // Qt no longer clears the background, so paintEvent must fill the whole widget before anything
    // else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and hover would never run.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

void ShowTimelineDrawing::setCues(const std::vector<ShowCueTiming>& cues)
{
    if (cues == cues_)
        return;
    cues_ = cues;
    // lanes_ must be computed from the same cues that are in cues_, since drawing and hit testing
    // use both together. Unchanged cues skip the work.
    lanes_ = ShowTimelineMath::lanes(cues_);
}

void ShowTimelineDrawing::setDocumentSize(QSizeF size)
{
    documentSize_ = size;
}

void ShowTimelineDrawing::setVisibleOrigin(QPointF origin)
{
    visibleOrigin_ = origin;
}

QRectF ShowTimelineDrawing::visibleRect() const
{
    // This is in document coordinates: an origin of x = 300 and a widget width of 800 cover 300 to
    // 1100.
    return {visibleOrigin_, QSizeF(width(), height())};
}

Document ShowTimelineDrawing::document() const
{
    return {documentSize_.width(), documentSize_.height(), duration};
}

TimelineRect ShowTimelineDrawing::cueRect(const ShowCueTiming& cue) const
{
    return document().cueRect(cue, lanes_);
}

std::optional<TimelineRect> ShowTimelineDrawing::labelRect(const ShowCueTiming& cue, const TimelineRect& visible) const
{
    return document().labelRect(cueRect(cue), visible);
}

std::vector<ShowCueTiming> ShowTimelineDrawing::cuesAt(QPointF point) const
{
    const QRectF v = visibleRect();
    return document().cuesAt(point.x(), point.y(), {v.x(), v.y(), v.width(), v.height()}, cues_, lanes_);
}

std::vector<TimelineTimecodeRuler::Tick> ShowTimelineDrawing::rulerTicks() const
{
    const double s = document().scale();
    // Written as a negated comparison and paired with the finite check, so that a zero, negative,
    // infinite or NaN scale gives no ticks instead of a bad division below.
    if (!std::isfinite(s) || !(s > 0))
        return {};
    const QRectF v = visibleRect();
    // At 20 pixels per second a view from 300 to 1100 asks for ticks from 15 to 55 seconds. Space
    // left of the document start is clamped to 0.
    const double lower = std::max(v.left() / s, 0.0);
    const double upper = std::max(v.right() / s, 0.0);
    return TimelineTimecodeRuler::ticks(lower, upper, origin, fps, dropFrame, s, labelSpacing);
}

QPointF ShowTimelineDrawing::documentPoint(QPointF viewPoint) const
{
    return viewPoint + visibleOrigin_;
}

void ShowTimelineDrawing::clearHover()
{
    // With nothing hovered and no tooltip there is nothing to undo, so a repaint is saved.
    if (!hoveredID_ && toolTip().isEmpty())
        return;
    hoveredID_.reset();
    setToolTip(QString());
    update();
}

QString ShowTimelineDrawing::accessibleValue() const
{
    // position counts from the act's start, so the origin is added for the label: origin 3600 and
    // position 2 read as 01:00:02:00 at 24 fps.
    return QString::fromStdString(ShowTimecode::string(origin + position, fps, dropFrame));
}

void ShowTimelineDrawing::stepFrames(int frames)
{
    if (!isEnabled() || !seek)
        return;
    seek(steppedTime(position, frames, duration, fps));
}

// ---- Drawing ----

void ShowTimelineDrawing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
    // From here on everything is painted in document coordinates; whatever must stay fixed in the
    // widget, such as the ruler, starts from visible.
    painter.translate(-visibleOrigin_);
    const QRectF v = visibleRect();
    const TimelineRect visible{v.x(), v.y(), v.width(), v.height()};
    const double s = document().scale();
    // Grid lines and ruler share these ticks, so they line up.
    const auto ticks = rulerTicks();

    for (const auto& tick : ticks) {
        const double x = tick.time * s;
        painter.fillRect(QRectF(x, visible.y + rulerHeight, 1, visible.height - rulerHeight),
                         tick.major ? DS::gridDownbeat : DS::gridLine);
    }

    std::optional<ShowCueTiming> current;
    // Only playback marks a current cue; while paused no progress bar is drawn.
    if (playing)
        current = ShowSchedule::current(position, ShowSchedule::ordered(cues_));
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ShowCueTiming& cue : cues_)
        paintCue(painter, cue, visible, current && current->id == cue.id);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Painted after the cues, so that the ruler covers what is scrolled beneath it and the
    // playhead lies on top of both.
    paintRuler(painter, visible, ticks);
    paintPlayhead(painter, visible);
}

void ShowTimelineDrawing::paintCue(QPainter& painter, const ShowCueTiming& cue, const TimelineRect& visible, bool current)
{
    const double s = document().scale();
    const TimelineRect r = cueRect(cue);
    if (!(r.width > 0))
        return;
    // The lead-in extends the cue to the left, so visibility is tested from its start. With start
    // 10, lead-in 3 and scale 20 it begins at 140 and the body at 200; a view ending at 180 still
    // has to paint the cue.
    const double leadInStart = std::max(cue.start - cue.leadIn, 0.0) * s;
    if (r.maxX() < visible.x || leadInStart > visible.maxX())
        return;
    const bool selected = selectedIDs.count(cue.id) > 0;
    const bool hovered = isEnabled() && hoveredID_ == cue.id;
    const bool included = cue.enabled;

    // The width is cut to the part after time 0: a start of 2 with a lead-in of 5 paints 2 seconds
    // from x = 0, not 5 running into the body.
    if (included && cue.leadIn > 0)
        painter.fillRect(QRectF(leadInStart, r.y + 4, std::min(std::max(cue.start, 0.0), cue.leadIn) * s, r.height - 8),
                         DS::controlOn);

    // A very short cue keeps a body 2 pixels wide, so it can still be seen when zoomed out.
    const QRectF body(r.x, r.y, std::max(r.width, 2.0), r.height);
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, blockRadius, blockRadius);
    painter.fillPath(bodyPath, selected ? DS::controlOnHover : hovered ? DS::surfaceHover : DS::surfaceRaised);

    QPen outline(selected ? DS::accentIndicator : hovered ? DS::borderStrong : DS::border, 1);
    // A cue that is not enabled gets a dashed outline here, and below it loses the accent bar and
    // has its name struck out.
    if (!included) {
        outline.setDashPattern({3, 3});
        outline.setDashOffset(0);
    }
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel pen on whole pixels inside the body.
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), blockRadius, blockRadius);
    if (included)
        painter.fillRect(QRectF(r.x, r.y + 3, 2, r.height - 6), selected ? DS::accentIndicator : DS::accent);

    // The ring marks focusID, which is separate from the selection, and shows only while the
    // drawing has the keyboard focus.
    if (hasFocus() && focusID == cue.id) {
        QPen ring(DS::textPrimary, 1);
        ring.setDashPattern({2, 2});
        painter.setPen(ring);
        painter.drawRoundedRect(body.adjusted(-2, -2, 2, 2), focusRingRadius, focusRingRadius);
    }

    // The label is placed by the visible part of the cue, not just its body, and none is drawn
    // when labelRect finds no place.
    if (const auto label = document().labelRect(r, visible)) {
        QFont font = TimelineAppearance::regionFont();
        font.setStrikeOut(!included);
        const QString name = QString::fromStdString(cue.name);
        const QString shown =
            QFontMetricsF(font).elidedText(TimelineAppearance::regionLabel(name, label->width), Qt::ElideRight, label->width);
        painter.setFont(font);
        painter.setPen(included ? DS::textPrimary : DS::textTertiary);
        painter.drawText(toQt(*label), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    // The bar's length is the time elapsed in the cue, held between 0 and the body width: start
    // 10, position 12.5 and scale 20 give 50 pixels.
    if (current)
        painter.fillRect(QRectF(r.x, r.maxY() - 3, std::min(std::max((position - cue.start) * s, 0.0), r.width), 2),
                         DS::accentIndicator);
}

void ShowTimelineDrawing::paintRuler(QPainter& painter, const TimelineRect& visible,
                                     const std::vector<TimelineTimecodeRuler::Tick>& ticks)
{
    const double s = document().scale();
    painter.fillRect(QRectF(visible.x, visible.y, visible.width, rulerHeight), DS::rulerBG);
    const QFont font = TimelineAppearance::rulerFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(DS::textSecondary);
    for (const auto& tick : ticks) {
        const double x = s * tick.time;
        // Both kinds of mark end 32 pixels below the top: 24 + 8 for major ticks and 28 + 4 for
        // the others.
        if (tick.major)
            painter.fillRect(QRectF(x, visible.y + 24, 1, 8), DS::borderStrong);
        else
            painter.fillRect(QRectF(x, visible.y + 28, 1, 4), DS::borderHover);
        if (!tick.major)
            continue;
        const QString text = QString::fromStdString(ShowTimecode::string(tick.time + origin, fps, dropFrame));
        const double left = x + 4;
        // A label is drawn only if it fits wholly in the view, so no timecode is cut off at either
        // edge.
        if (left >= visible.x && left + metrics.horizontalAdvance(text) <= visible.maxX())
            painter.drawText(QPointF(left, visible.y + 5 + metrics.ascent()), text);
    }
}

void ShowTimelineDrawing::paintPlayhead(QPainter& painter, const TimelineRect& visible)
{
    const double x = document().scale() * position;
    const double top = visible.y + rulerHeight;
    const double height = std::max(visible.maxY() - top, 0.0);
    QColor halo = TimelineAppearance::Playhead::color();
    halo.setAlphaF(0.18f);
    // The halo reaches 2 pixels beyond the 2-pixel line on both sides, since it spans x - 3 to x +
    // 3 and the line x - 1 to x + 1.
    painter.fillRect(QRectF(x - 3, top, 6, height), halo);
    painter.fillRect(QRectF(x - 1, top, 2, height), TimelineAppearance::Playhead::color());
    QPainterPath head;
    // The tip sits on the lower edge of the ruler and the head rises 12 pixels into it, which is
    // why the ruler has to be painted earlier.
    head.moveTo(x, top);
    head.lineTo(x + 7, top - 12);
    head.lineTo(x - 7, top - 12);
    head.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(head, TimelineAppearance::Playhead::color());
}

// ---- Pointer and keys ----

void ShowTimelineDrawing::mousePressEvent(QMouseEvent* event)
{
    press(event, 1);
}

void ShowTimelineDrawing::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the first click of a double click as an ordinary press, so a plain one has
    // already gone through selection and scrubbing before this call.
    press(event, 2);
}

void ShowTimelineDrawing::press(QMouseEvent* event, int clickCount)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (!isEnabled() || !DocumentEditing::requestCommit()) {
        // Setting selecting_ although nothing was selected keeps the rest of this drag from
        // scrubbing after a refused commit.
        selecting_ = true;
        return;
    }
    setFocus(Qt::MouseFocusReason);
    selecting_ = false;
    const auto hits = cuesAt(documentPoint(event->position()));
    if (!hits.empty()) {
        // The last hit is taken here, in hover and in the context menu, so that overlapping cues
        // respond alike to all three.
        const Uuid id = hits.back().id;
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // When select returns false, the press neither opens the cue nor seeks, and the drag that
        // follows is ignored.
        if (select && !select(id, modifiers)) {
            selecting_ = true;
            return;
        }
        // A plain single click on a cue both selects it and moves the playhead; a modified click
        // or a double click leaves the film position alone.
        selecting_ = modifiers != Qt::NoModifier || clickCount == 2;
        if (clickCount == 2 && modifiers == Qt::NoModifier && edit)
            edit(id);
    }
    if (!selecting_)
        scrub(event->position());
}

void ShowTimelineDrawing::contextMenuEvent(QContextMenuEvent* event)
{
    const auto hits = cuesAt(documentPoint(event->pos()));
    if (!isEnabled() || hits.empty() || !fillCueMenu) {
        event->ignore();
        return;
    }
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillCueMenu(*menu, hits.back().id);
    cueMenu_ = menu;
    menu->popup(event->globalPos());
}

void ShowTimelineDrawing::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        hover(event->position());
        return;
    }
    if (selecting_)
        return;
    // Runs before the scrub because scrolling can change visibleOrigin_, and the pointer must then
    // be mapped with the new origin.
    if (autoscroll)
        autoscroll(event->position());
    scrub(event->position());
}

void ShowTimelineDrawing::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Seeks once more, so the film ends at the release point even if no move event reported it.
    if (!selecting_)
        scrub(event->position());
    selecting_ = false;
}

void ShowTimelineDrawing::scrub(QPointF viewPoint)
{
    if (!isEnabled() || !seek)
        return;
    // The view x becomes a document x first; scrubTime then turns it into a time using the frame
    // rate.
    seek(document().scrubTime(documentPoint(viewPoint).x(), fps));
}

void ShowTimelineDrawing::hover(QPointF viewPoint)
{
    if (!isEnabled())
        return;
    const auto hits = cuesAt(documentPoint(viewPoint));
    const std::optional<Uuid> id = hits.empty() ? std::nullopt : std::optional<Uuid>(hits.back().id);
    // Moving within the same cue does not repaint; the tooltip is still set again, as it is built
    // from all hits under the pointer, not just the last.
    if (id != hoveredID_) {
        hoveredID_ = id;
        update();
    }
    setCursor(hits.empty() ? Qt::CrossCursor : Qt::ArrowCursor);
    setToolTip(QString::fromStdString(tooltip(hits, origin, fps, dropFrame)));
}

void ShowTimelineDrawing::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    clearHover();
}

void ShowTimelineDrawing::keyPressEvent(QKeyEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // The list's keys come first, so the arrows step frames only when listKey declines the event.
    if (listKey && listKey(*event)) {
        event->accept();
        return;
    }
    // Masking drops the keypad flag, which Qt also sets for arrow keys on macOS and which would
    // otherwise make the plain-arrow test fail.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    if (arrow && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        // Shift moves ten frames instead of one, so Shift+Left passes -10 to stepFrames. Other
        // modifiers go on to the base class.
        const int step = modifiers == Qt::ShiftModifier ? 10 : 1;
        stepFrames(event->key() == Qt::Key_Left ? -step : step);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShowTimelineDrawing::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring depends on hasFocus, so gaining the focus needs a repaint, as does losing it
    // below.
    update();
}

void ShowTimelineDrawing::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void ShowTimelineDrawing::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Keyboard focus, hover and the crosshair only while input is accepted.
    setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    if (isEnabled()) {
        setCursor(Qt::CrossCursor);
    } else {
        unsetCursor();
        // hover ignores moves while disabled, so an old highlight and tooltip would otherwise
        // remain.
        clearHover();
    }
}
