/*
 * Lets controls expose the numbers a drag may change, and lets a container find them by walking
 * its widget tree. Each publisher is a QObject child of its control and holds the latest target;
 * collect copies out the targets in tree order.
 */
#include "Controls/NumericScrubTarget.h"

#include <QWidget>

bool NumericScrubTarget::operator==(const NumericScrubTarget& other) const
{
    return id == other.id && value == other.value && enabled == other.enabled && mixed == other.mixed &&
           lower == other.lower && upper == other.upper && step == other.step && precision == other.precision;
}

NumericScrubPublisher::NumericScrubPublisher(QWidget* owner)
    : QObject(owner)
{
}

void NumericScrubPublisher::publish(NumericScrubTarget target)
{
    const bool same = target_ && *target_ == target;
    target_ = std::move(target);
    // The actions are replaced even when nothing compared changed; listeners only hear of changes.
    if (!same)
        emit targetChanged();
}

namespace NumericScrubPreference {

namespace {
void gather(const QObject* node, std::vector<NumericScrubPublisher*>& into)
{
    // Only widgets are searched further, so a publisher below a plain QObject is not found.
    for (QObject* child : node->children()) {
        if (auto* publisher = qobject_cast<NumericScrubPublisher*>(child))
            into.push_back(publisher);
        else if (child->isWidgetType())
            gather(child, into);
    }
}
} // namespace

std::vector<NumericScrubPublisher*> publishers(const QWidget* root)
{
    std::vector<NumericScrubPublisher*> found;
    if (root)
        gather(root, found);
    return found;
}

std::vector<NumericScrubTarget> collect(const QWidget* root)
{
    std::vector<NumericScrubTarget> targets;
    // Publishers that have published nothing yet are skipped, so positions here need not match
    // those in publishers().
    for (auto* publisher : publishers(root))
        if (publisher->target())
            targets.push_back(*publisher->target());
    return targets;
}

} // namespace NumericScrubPreference
