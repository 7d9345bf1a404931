#pragma once

#include "Controls/DS.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QVariantAnimation;

// A value between 0 and 1 that moves to its target with an animation token (at once under reduced
// motion), telling its owner at every step so it repaints.
class AnimatedProgress final : public QObject {
    Q_OBJECT
public:
    AnimatedProgress(const DS::Animation& animation, std::function<void()> changed, QObject* parent);

    double value() const { return value_; }
    // Moves towards `target`; `animated` false jumps there.
    void moveTo(double target, bool animated = true);

private:
    const DS::Animation& animation_;
    std::function<void()> changed_;
    QPointer<QVariantAnimation> running_;
    double value_ = 0;
};
