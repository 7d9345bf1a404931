/*
 * Keeps an outline laid around another widget and fades it with that widget's focus. An event
 * filter on the target feeds it: focus events set a new opacity goal, while geometry, visibility,
 * stacking and parent events lead to follow(), which lines the ring up again. The opacity object
 * asks for a repaint at each step, and painting reads its current value. A ring is made either at
 * once or by a small helper that waits for the target's first focus.
 */
#include "Controls/AccentFocusRing.h"

#include "Controls/AnimatedProgress.h"
#include "Controls/DS.h"

#include <QEvent>
#include <QPainter>

AccentFocusRing* AccentFocusRing::attach(QWidget* target)
{
    if (!target || !target->parentWidget())
        return nullptr;
    return new AccentFocusRing(target);
}

namespace {

// Waits for the control's first focus, then leaves the ring in its place.
class RingOnFocus final : public QObject {
public:
    explicit RingOnFocus(QWidget* target) : QObject(target), target_(target) { target->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While the target has no parent, attach() gives null and the helper stays installed, so
        // the next focus tries again.
        if (watched == target_ && event->type() == QEvent::FocusIn && AccentFocusRing::attach(target_)) {
            // The filter goes at once because deleteLater() acts only later: another FocusIn in
            // between would attach a second ring.
            target_->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* target_;
};

} // namespace

void AccentFocusRing::attachOnFocus(QWidget* target)
{
    if (target)
        new RingOnFocus(target);
}

AccentFocusRing::AccentFocusRing(QWidget* target)
    : QWidget(target->parentWidget()),
      target_(target),
      opacity_(new AnimatedProgress(DS::hoverAnimation(), [this] { update(); }, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The ring is a child of the target's parent, so deleting the target alone would leave it
    // behind.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    target->installEventFilter(this);
    // Starts without a fade. A ring made during FocusIn was not yet filtering that event, so the
    // focus is read here.
    opacity_->moveTo(target->hasFocus() ? 1.0 : 0.0, false);
    follow();
}

bool AccentFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            setFocused(true);
            break;
        case QEvent::FocusOut:
            setFocused(false);
            break;
        case QEvent::ParentChange:
            // The ring is the target's sibling: it moves with it to the new parent.
            if (target_->parentWidget() && target_->parentWidget() != parentWidget())
                setParent(target_->parentWidget());
            // setParent() hides a widget, so follow() must also show the ring again in its new
            // parent.
            follow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AccentFocusRing::follow()
{
    if (!target_)
        return;
    // With margin 3, a target of 100 by 20 at (10, 10) gives a ring of 106 by 26 at (7, 7).
    setGeometry(target_->geometry().adjusted(-margin, -margin, margin, margin));
    // Measured against the parent, so a ring in a window not yet shown is still marked to appear
    // with it.
    setVisible(target_->isVisibleTo(parentWidget()));
    raise();
}

double AccentFocusRing::ringOpacity() const
{
    return opacity_->value();
}

void AccentFocusRing::setFocused(bool focused)
{
    opacity_->moveTo(focused ? 1.0 : 0.0);
}

void AccentFocusRing::paintEvent(QPaintEvent*)
{
    if (ringOpacity() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(ringOpacity());
    painter.setPen(QPen(DS::accentIndicator, 2.0));
    painter.setBrush(Qt::NoBrush);
    // The path lies 2 points outside the target; the 2-point line is centred on it.
    const QRectF path = QRectF(rect()).adjusted(margin - 2, margin - 2, -(margin - 2), -(margin - 2));
    // Margin 3 insets the path by 1, so the line covers 0 to 2 points from the ring's edge and is
    // not clipped.
    painter.drawRoundedRect(path, 4, 4);
}
