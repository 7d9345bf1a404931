#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// One number a drag can scrub, as the control that edits it describes it.
struct NumericScrubTarget {
    Uuid id;              // the publishing control
    double value = 0;
    bool enabled = true;
    bool mixed = false;   // stands for several differing values; scrubbed like any other
    double step = 1;      // change per step at normal speed
    int precision = 0;    // decimal places
    double lower = 0;     // the allowed values, bounds included
    double upper = 1;
    // A drag is about to start: the value to start from, or nothing to refuse (asked again on the next move).
    std::function<std::optional<double>()> begin;
    // Every new value during the drag.
    std::function<void(double)> change;
    // Once at the end: the value from before the drag, and whether the drag was cancelled.
    std::function<void(double before, bool cancelled)> finish;

    // The actions take no part in equality.
    bool operator==(const NumericScrubTarget& other) const;
};

// How a control publishes its target up the widget tree: it owns one publisher and publishes every
// change; a row collects the targets below it in view order.
class NumericScrubPublisher final : public QObject {
    Q_OBJECT
public:
    explicit NumericScrubPublisher(QWidget* owner);

    void publish(NumericScrubTarget target);
    const std::optional<NumericScrubTarget>& target() const { return target_; }

signals:
    void targetChanged();

private:
    std::optional<NumericScrubTarget> target_;
};

namespace NumericScrubPreference {

// The publishers in and below `root`, in view order (depth first, children in order).
std::vector<NumericScrubPublisher*> publishers(const QWidget* root);

// Their current targets, in the same order.
std::vector<NumericScrubTarget> collect(const QWidget* root);

} // namespace NumericScrubPreference
