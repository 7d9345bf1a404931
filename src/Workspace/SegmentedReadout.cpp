/*
 * Shows a row of number segments that can be stepped, dragged or typed into, and repaints as the
 * playhead moves. Keys, pointer and accessibility end in the same few calls: adjust and dragTo
 * pass whole steps to applySteps, and commitEdit passes a typed number to applyTyped. One line
 * edit, made on first use, is moved over whichever segment is being edited, and editingSegment_
 * tells which. Changes need editable() to hold, and beginEditing, adjust and dragTo first request
 * a document commit, so that open text is settled before anything else changes.
 */
#include "Workspace/SegmentedReadout.h"

#include "Workspace/ReadoutSegments.h"

#include "Controls/DS.h"
#include "Controls/KeyboardHandOver.h"
#include "Controls/NumericStepping.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ReadoutKeyboardAccess.h"
#include "Platform/UserInteraction.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr double dragStartDistance = 2;
constexpr double entryHeight = 24;

QPainterPath roundedBox(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The readout as a group whose children are its segments, each an incrementor of its own.
class ReadoutAccessible final : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(SegmentedReadout* readout) : QAccessibleWidget(readout, QAccessible::Grouping) {}
    ~ReadoutAccessible() override
    {
        // The segment interfaces were registered by make, so they have to be deleted by id here;
        // nothing else in this class releases them.
        for (QAccessible::Id id : children_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return readout()->segmentCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        make();
        return QAccessible::accessibleInterface(children_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int segment = readout()->segmentAt(readout()->mapFromGlobal(QPointF(x, y)));
        return segment >= 0 ? child(segment) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // While a segment is being typed into, the line edit has the focus, so no segment is
        // reported.
        return readout()->hasFocus() && !readout()->editingSegment() ? child(readout()->focusedSegment()) : nullptr;
    }

private:
    SegmentedReadout* readout() const { return static_cast<SegmentedReadout*>(widget()); }
    // Segment interfaces are made when first needed. The loop starts at the number already made,
    // so later calls add only new segments and the earlier ids stay in place. The const queries
    // call this, hence the mutable list.
    void make() const
    {
        SegmentedReadout* r = readout();
        for (int segment = int(children_.size()); segment < r->segmentCount(); ++segment) {
            // Each callback holds a weak pointer and checks it, so a call after the readout is
            // destroyed gives an empty or false answer instead of reaching a dead widget.
            QPointer<SegmentedReadout> weak(r);
            ReadoutKeyboardAccess access;
            access.label = [weak, segment] { return weak ? weak->segmentLabel(segment) : QString(); };
            access.value = [weak, segment] { return weak ? weak->displayText(segment).trimmed() : QString(); };
            access.enabled = [weak] { return weak && weak->editable(); };
            access.edit = [weak, segment] {
                if (weak)
                    weak->beginEditing(segment);
            };
            access.adjust = [weak, segment](int steps) {
                if (weak)
                    weak->adjust(segment, steps);
            };
            children_.push_back(QAccessible::registerAccessibleInterface(new ReadoutSegmentAccessible(
                r, [weak, segment] { return weak ? weak->segmentRect(segment).toAlignedRect() : QRect(); },
                [weak, segment] { return weak && weak->hasFocus() && weak->focusedSegment() == segment; },
                std::move(access))));
        }
    }
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* readoutFactory(const QString&, QObject* object)
{
    // Null for other objects lets Qt go on to its other factories.
    if (auto* readout = qobject_cast<SegmentedReadout*>(object))
        return new ReadoutAccessible(readout);
    return nullptr;
}

} // namespace

SegmentedReadout::SegmentedReadout(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    // The static runs its initialiser once, so many readouts share one installed factory.
    static const bool installed = [] {
        QAccessible::installFactory(&readoutFactory);
        return true;
    }();
    (void)installed;
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // follow the hovered segment.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    playheadSubscription_ = state_.playheadPublisher().subscribe([this](const double&) { update(); });
    connect(&state_, &AppState::isPlayingChanged, this, &SegmentedReadout::followEditability);
    connect(&state_, &AppState::isExportingChanged, this, &SegmentedReadout::followEditability);
    // Lets a document commit settle open text: true when nothing is being edited or the value is
    // taken, false when it is refused.
    DocumentEditing::onDocumentCommit(this, [this] { return !editingSegment_ || commitEdit(); });
    followEditability();
}

SegmentedReadout::~SegmentedReadout() = default;

bool SegmentedReadout::editable() const
{
    return isEnabled() && !state_.isPlaying() && !state_.isExporting();
}

void SegmentedReadout::followEditability()
{
    // Only the key-view loop focuses a segment, and only while it takes edits.
    setFocusPolicy(editable() ? Qt::TabFocus : Qt::NoFocus);
    if (!editable())
        hoveredSegment_.reset();
    update();
}

int SegmentedReadout::segmentAt(QPointF position) const
{
    for (int segment = 0; segment < count_; ++segment)
        if (segmentRect(segment).contains(position))
            return segment;
    return -1;
}

void SegmentedReadout::setFocusedSegment(int segment)
{
    focusedSegment_ = std::clamp(segment, 0, std::max(count_ - 1, 0));
    update();
}

void SegmentedReadout::setClampedPlayhead(double candidate)
{
    const double lower = state_.timelineStartTime();
    // The upper bound is applied last, so it wins if the timeline start lies beyond the total
    // duration. With a range of -4 to 60, -10 becomes -4 and 75 becomes 60.
    state_.setPlayheadPosition(std::min(state_.totalVideoDuration(), std::max(lower, candidate)));
}

void SegmentedReadout::beginEditing(int segment)
{
    if (segment < 0 || segment >= count_ || !editable())
        return;
    // Text typed into another segment sits in the same line edit, so it must be committed before
    // the edit is moved and its text replaced. A refusal leaves the earlier edit open.
    if (!DocumentEditing::requestCommit())
        return;
    if (!entry_) {
        entry_ = new QLineEdit(this);
        entry_->setObjectName("readout.entry");
        NumericTextInput::markAsNumber(entry_);
        entry_->setAlignment(Qt::AlignCenter);
        entry_->setFrame(false);
        QFont font = DS::systemFont(20, QFont::Medium);
        entry_->setFont(font);
        entry_->installEventFilter(this);
    }
    // Opened from the keyboard on a segment, the entry gives it back to that segment; opened with
    // the pointer, to the workspace.
    const bool fromKeyboard = hasFocus();
    // The focus was read above because hasFocus() turns false once the entry takes the focus
    // below.
    KeyboardHandOver::setSuccessor(entry_, fromKeyboard ? this : nullptr);
    if (fromKeyboard)
        focusedSegment_ = segment;
    editingSegment_ = segment;
    entryError_ = false;
    const QRectF box = segmentRect(segment);
    entry_->setGeometry(QRectF(box.left(), box.center().y() - entryHeight / 2, box.width(), entryHeight).toRect());
    entry_->setAccessibleName(segmentLabel(segment));
    entry_->setText(entryText(segment));
    entry_->show();
    entry_->setFocus(Qt::OtherFocusReason);
    entry_->selectAll();
    update();
}

// Tries the typed text without ending the edit, which is left to callers: Return ends it through
// endEntry and focus loss in eventFilter, while Up and Down keep it open. An uneditable readout,
// text that is no whole number and a value applyTyped turns down all return false and set the
// warning.
bool SegmentedReadout::commitEdit()
{
    if (!editingSegment_)
        return true;
    const auto value = editable() && entry_ ? ReadoutSegments::readTypedNumber(entry_->text().toStdString()) : std::nullopt;
    if (!value || !applyTyped(*editingSegment_, *value)) {
        entryError_ = true;
        update();
        return false;
    }
    entryError_ = false;
    update();
    return true;
}

void SegmentedReadout::cancelEditing()
{
    entryError_ = false;
    endEntry();
}

void SegmentedReadout::endEntry()
{
    // Cleared before the focus moves, because losing the focus makes eventFilter commit whatever
    // is still being edited; on Escape that would store the very text being cancelled.
    editingSegment_.reset();
    if (entry_) {
        KeyboardHandOver::pass(entry_, nullptr);
        entry_->hide();
    }
    update();
}

void SegmentedReadout::adjust(int segment, long long steps)
{
    if (segment < 0 || segment >= count_ || !editable())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    applySteps(segment, steps);
    // The open field holds text of its own, so it is filled again after a step on its segment.
    if (editingSegment_ == segment && entry_)
        entry_->setText(entryText(segment));
    update();
}

bool SegmentedReadout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != entry_)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            cancelEditing();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // An accepted value gives up the keyboard; a refused one keeps the field open.
            if (commitEdit())
                endEntry();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The typed value is committed first, so the step starts from it: with 12 typed, Up
            // steps on from 12 and not from the value before the edit.
            if (editingSegment_ && commitEdit())
                adjust(*editingSegment_, key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the field commits; a refused value keeps the field open with its warning.
        if (editingSegment_ && commitEdit()) {
            editingSegment_.reset();
            // Hiding waits for the event loop, so the field isn't hidden in the middle of its own
            // focus event. By then a new edit may have begun in the same field, which is why
            // editingSegment_ is checked again.
            QMetaObject::invokeMethod(this, [this] {
                if (!editingSegment_ && entry_)
                    entry_->hide();
                update();
            }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SegmentedReadout::keyPressEvent(QKeyEvent* event)
{
    if (!editable()) {
        event->accept(); // a readout that takes no edits swallows its keys
        return;
    }
    // Combinations with these modifiers go to the base class, so shortcuts are not taken for
    // steps; Shift is left out because it means steps of ten.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        beginEditing(focusedSegment_);
        break;
    case Qt::Key_Up:
        adjust(focusedSegment_, shift ? 10 : 1);
        break;
    case Qt::Key_Down:
        adjust(focusedSegment_, shift ? -10 : -1);
        break;
    case Qt::Key_Escape:
        clearFocus();
        break;
    case Qt::Key_Space:
        break; // never starts the transport from a focused readout
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool SegmentedReadout::focusNextPrevChild(bool next)
{
    // Tab walks the segments first, then leaves the readout.
    if (!editingSegment_ && hasFocus() && isVisible() && isEnabled()) {
        // With three segments Tab goes 0, 1, 2; the next target, 3, is out of range and the base
        // class moves the focus on. Shift+Tab leaves from 0 in the same way.
        const int target = focusedSegment_ + (next ? 1 : -1);
        if (target >= 0 && target < count_) {
            setFocusedSegment(target);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void SegmentedReadout::focusInEvent(QFocusEvent* event)
{
    // Tab enters at the first segment and Shift+Tab at the last, matching the walk in
    // focusNextPrevChild. Other reasons keep focusedSegment_, so focus set in code returns to the
    // segment it had.
    if (event->reason() == Qt::TabFocusReason)
        focusedSegment_ = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        focusedSegment_ = std::max(count_ - 1, 0);
    update();
    QWidget::focusInEvent(event);
}

void SegmentedReadout::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

bool SegmentedReadout::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int segment = editingSegment_ ? *editingSegment_ : segmentAt(help->pos());
        if (segment >= 0)
            QToolTip::showText(help->globalPos(), helpText(segment), this, segmentRect(segment).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SegmentedReadout::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int segment = segmentAt(event->position());
    // A press only remembers where it began; the drag starts in dragTo after enough movement, so a
    // plain click changes no value.
    pressedSegment_ = segment >= 0 ? std::optional<int>(segment) : std::nullopt;
    pressPosition_ = event->position();
    dragCancelled_ = false;
    event->accept();
}

void SegmentedReadout::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !pressedSegment_) {
        const int segment = editable() ? segmentAt(event->position()) : -1;
        const std::optional<int> hovered = segment >= 0 ? std::optional<int>(segment) : std::nullopt;
        if (hovered != hoveredSegment_) {
            hoveredSegment_ = hovered;
            update();
        }
        if (hovered && editingSegment_ == hovered)
            setCursor(Qt::IBeamCursor);
        else if (hovered)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
        return;
    }
    const QPointF translation = event->position() - pressPosition_;
    // Once a drag has begun the distance is no longer tested, so moving back past the press point
    // keeps stepping.
    if (!dragSegment_ && std::hypot(translation.x(), translation.y()) < dragStartDistance)
        return;
    dragTo(translation.y(), event->modifiers());
}

// Turns vertical travel into whole steps inside one editing gesture. The first call that passes
// the checks only opens the gesture and notes the position; later calls step by the travel since
// the call before.
void SegmentedReadout::dragTo(double translationY, Qt::KeyboardModifiers modifiers)
{
    if (dragCancelled_ || !editable() || editingSegment_ || !pressedSegment_)
        return;
    if (!DocumentEditing::requestCommit())
        return;
    const int segment = *pressedSegment_;
    if (!dragSegment_) {
        const double startPlayhead = state_.playheadPosition();
        // The callback cancels the drag: it puts the playhead back where it stood and ends the
        // gesture with true, where a release passes false. dragCancelled_ then blocks this method
        // until the button is released or pressed again, so the rest of the same movement can't
        // start a new drag.
        const bool started = EditingGesture::begin([this, startPlayhead] {
            state_.setPlayheadPosition(startPlayhead);
            dragCancelled_ = true;
            dragSegment_.reset();
            stepAccumulator_ = 0;
            EditingGesture::end(true);
            update();
        });
        if (!started)
            return;
        dragSegment_ = segment;
        // Travel up to here, the start distance included, counts for nothing, so the value does
        // not jump as the drag starts.
        lastDragTranslationY_ = translationY;
        stepAccumulator_ = 0;
        update();
        return;
    }
    if (dragSegment_ != segment)
        return;
    const double delta = translationY - lastDragTranslationY_;
    lastDragTranslationY_ = translationY;
    const double factor = NumericStepping::factor(modifiers);
    // The fraction left after rounding is carried to the next move, so slow drags still add up. At
    // 4 units per step and a factor of 1, moving 6 up gives -1.5, rounded to -2: two steps up with
    // 0.5 left over. Another 2 up brings the sum to 0 and makes no step.
    stepAccumulator_ += delta / dragDistancePerStep(segment) * factor;
    const double steps = std::round(stepAccumulator_); // halves away from zero
    stepAccumulator_ -= steps;
    if (steps == 0)
        return;
    // Dragging up raises the value.
    applySteps(segment, -static_cast<long long>(steps));
    update();
}

void SegmentedReadout::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A cancelled drag has already cleared dragSegment_ and ended its gesture, so the gesture
    // isn't ended twice.
    if (dragSegment_)
        EditingGesture::end(false);
    dragSegment_.reset();
    pressedSegment_.reset();
    dragCancelled_ = false;
    stepAccumulator_ = 0;
    update();
}

void SegmentedReadout::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int segment = segmentAt(event->position());
    if (event->button() == Qt::LeftButton && segment >= 0)
        beginEditing(segment);
}

void SegmentedReadout::leaveEvent(QEvent* event)
{
    hoveredSegment_.reset();
    unsetCursor();
    update();
    QWidget::leaveEvent(event);
}

void SegmentedReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool canEdit = editable();
    for (int segment = 0; segment < count_; ++segment) {
        const QRectF box = segmentRect(segment);
        const bool editing = editingSegment_ == segment;
        const QPainterPath shape = roundedBox(box, 4);
        if (editing)
            painter.fillPath(shape, DS::controlOn);
        else if (dragSegment_ == segment)
            painter.fillPath(shape, DS::surfacePressed);
        else if (hoveredSegment_ == segment && canEdit)
            painter.fillPath(shape, DS::hoverOverlay);
        if (editing) {
            // A pen is centred on its path, so half a unit of inset keeps this one-unit line
            // inside the box; the two-unit focus ring below is inset by a whole unit.
            painter.setPen(QPen(entryError_ ? DS::warning : DS::accentIndicator, 1));
            painter.drawPath(roundedBox(box.adjusted(0.5, 0.5, -0.5, -0.5), 4));
            continue; // the entry field shows the text
        }
        painter.setPen(DS::textSecondary);
        painter.setFont(DS::TransportReadout::valueFont());
        painter.drawText(box, Qt::AlignCenter, displayText(segment).trimmed());
        if (hasFocus() && canEdit && focusedSegment_ == segment) {
            painter.setPen(QPen(DS::accentIndicator, 2));
            painter.drawPath(roundedBox(box.adjusted(1, 1, -1, -1), 4));
        }
    }
    // Comes last, so the decorations lie over the segments.
    paintDecorations(painter);
}
