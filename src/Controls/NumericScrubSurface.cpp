/*
 * Turns vertical mouse movement into changes of a number, reported through the callbacks of a
 * NumericScrubTarget. A press only records where it began; the first move past the threshold asks
 * the target for a start value, keeps a copy of the target and opens an EditingGesture. From then
 * on moves add to an unrounded running value and report a rounded one. Release, a cancelled
 * gesture, a disabled target and destruction all go through finish.
 */
#include "Controls/NumericScrubSurface.h"

#include "Controls/NumericStepping.h"
#include "State/EditingGesture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

namespace {
constexpr double dragThreshold = 4.0; // points of vertical movement before a press becomes a drag
constexpr double stepsPerPoint = 0.25;
} // namespace

NumericScrubSurface::NumericScrubSurface(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus); // never reached with Tab; takes focus only for a drag's Escape
    setToolTip(helpText);
    setAccessibleDescription(helpText);
}

NumericScrubSurface::~NumericScrubSurface()
{
    finish(true);
}

void NumericScrubSurface::setTarget(std::optional<NumericScrubTarget> target)
{
    // A drag under way keeps working on its own copy in dragTarget_, so a new enabled target does
    // not disturb it.
    target_ = std::move(target);
    if (target_ && !target_->enabled)
        finish(true);
    if (usable())
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void NumericScrubSurface::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!usable() || event->button() != Qt::LeftButton)
        return;
    origin_ = event->scenePosition();
    // Counted from the press, not from the threshold: a press at y 100 and a first move to 95
    // apply 5 × 0.25 = 1.25 steps.
    previousY_ = event->scenePosition().y();
}

void NumericScrubSurface::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    drag(*event);
}

void NumericScrubSurface::drag(const QMouseEvent& event)
{
    if (!origin_ || !usable())
        return;
    if (!dragTarget_) {
        if (std::abs(event.scenePosition().y() - origin_->y()) < dragThreshold)
            return;
        // A copy: asking the target to begin may publish a new one over the stored target.
        const NumericScrubTarget target = *target_;
        const auto start = target.begin ? target.begin() : std::optional<double>(target.value);
        if (!start)
            return;
        dragTarget_ = target;
        accumulated_ = *start;
        originalValue_ = *start;
        QPointer<NumericScrubSurface> self(this);
        if (!EditingGesture::begin([self] {
                if (self)
                    self->finish(true);
            })) {
            // Taken out first so that finish(true) finds no drag and does not end a gesture that
            // never began. The target did begin, so it still gets its own finish below.
            const auto refused = std::exchange(dragTarget_, std::nullopt);
            finish(true);
            if (refused->finish)
                refused->finish(originalValue_, true);
            return;
        }
        setFocus(Qt::MouseFocusReason);
    }
    apply(event);
}

void NumericScrubSurface::apply(const QMouseEvent& event)
{
    const NumericScrubTarget& target = *dragTarget_;
    // Window y grows downwards here, so a move upwards is a positive number of steps.
    const double steps = (previousY_ - event.scenePosition().y()) * stepsPerPoint;
    previousY_ = event.scenePosition().y();
    const auto modifiers = event.modifiers();
    const double factor = NumericStepping::factor(modifiers);
    const double unit = NumericStepping::unit(target.step, target.precision, factor);
    // Keeping the fraction lets slow moves add up: from 10 with step 1 and precision 0, two moves
    // of one point give 10.25, then 10.5, shown as 10, then 11.
    accumulated_ = NumericStepping::clamped(accumulated_ + steps * unit, target.lower, target.upper);
    // Clamped again because rounding can cross a bound: 0.25 at precision 1 becomes 0.3, past an
    // upper bound of 0.25.
    const double shown =
        NumericStepping::clamped(NumericStepping::rounded(accumulated_, target.precision), target.lower, target.upper);
    if (target.change)
        target.change(shown);
}

void NumericScrubSurface::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The release may have moved too, but it must not turn a plain click into a drag.
    if (dragTarget_)
        drag(*event);
    finish(false);
    origin_.reset();
}

void NumericScrubSurface::finish(bool cancelled)
{
    // Emptied before any callback runs, so a call that leads back here finds no drag and reports
    // nothing twice.
    auto kept = std::exchange(dragTarget_, std::nullopt);
    if (origin_ || kept) {
        origin_.reset();
        if (hasFocus())
            clearFocus();
    }
    if (!kept)
        return;
    // The target's own record still belongs to the gesture, so it is made before the gesture ends.
    if (kept->finish)
        kept->finish(originalValue_, cancelled);
    EditingGesture::end(cancelled);
}

void NumericScrubSurface::keyPressEvent(QKeyEvent* event)
{
    if (EditingGesture::handleKeyDown(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
