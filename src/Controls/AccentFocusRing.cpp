#include "Controls/AccentFocusRing.h"

#include "Controls/DS.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

AccentFocusRing* AccentFocusRing::attach(QWidget* target)
{
    if (!target || !target->parentWidget())
        return nullptr;
    return new AccentFocusRing(target);
}

AccentFocusRing::AccentFocusRing(QWidget* target)
    : QWidget(target->parentWidget()), target_(target)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    target->installEventFilter(this);
    opacity_ = target->hasFocus() ? 1.0 : 0.0;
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
    setGeometry(target_->geometry().adjusted(-margin, -margin, margin, margin));
    setVisible(target_->isVisibleTo(parentWidget()));
    raise();
}

void AccentFocusRing::setFocused(bool focused)
{
    // A fresh animation each time: a reused one keeps its last value and may not announce the next.
    delete animation_;
    animation_ = nullptr;
    const double target = focused ? 1.0 : 0.0;
    auto* animation = new QVariantAnimation(this);
    DS::hoverAnimation().configure(*animation);
    if (animation->duration() == 0 || opacity_ == target) {
        delete animation;
        opacity_ = target;
        update();
        return;
    }
    animation->setStartValue(opacity_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    animation_ = animation;
    animation->start();
}

void AccentFocusRing::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(QPen(DS::accentIndicator, 2.0));
    painter.setBrush(Qt::NoBrush);
    // The path lies 2 points outside the target; the 2-point line is centred on it.
    const QRectF path = QRectF(rect()).adjusted(margin - 2, margin - 2, -(margin - 2), -(margin - 2));
    painter.drawRoundedRect(path, 4, 4);
}
