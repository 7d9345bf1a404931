/*
 * Runs a number towards a target and calls the owner back at each step. Each move drops the
 * running animation and starts from the value reached so far, so a fade reversed at 0.4 goes back
 * from 0.4 without a jump.
 */
#include "Controls/AnimatedProgress.h"

#include <QVariantAnimation>

AnimatedProgress::AnimatedProgress(const DS::Animation& animation, std::function<void()> changed, QObject* parent)
    : QObject(parent), animation_(animation), changed_(std::move(changed))
{
}

void AnimatedProgress::moveTo(double target, bool animated)
{
    // A fresh animation each time: a reused one keeps its last value and may not announce the next.
    delete running_.data();
    auto* animation = new QVariantAnimation(this);
    animation_.configure(*animation);
    // The callback runs even when the value is already at the target.
    if (!animated || animation->duration() == 0 || value_ == target) {
        delete animation;
        value_ = target;
        if (changed_)
            changed_();
        return;
    }
    animation->setStartValue(value_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        value_ = value.toDouble();
        if (changed_)
            changed_();
    });
    running_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
