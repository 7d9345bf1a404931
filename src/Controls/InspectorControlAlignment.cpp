/*
 * Keeps a control's guide in a dynamic property, so widgets of unrelated classes can carry one.
 */
#include "Controls/InspectorControlAlignment.h"

#include <QVariant>
#include <QWidget>

namespace InspectorControlAlignment {

namespace {
constexpr const char* propertyName = "inspectorControlGuide";
}

void setGuide(QWidget* control, int offsetFromTop)
{
    if (control)
        control->setProperty(propertyName, offsetFromTop);
}

int guide(const QWidget* control)
{
    if (!control)
        return 0;
    const QVariant value = control->property(propertyName);
    if (value.isValid())
        return value.toInt();
    // Uses the preferred height, not the current one, rounding down: 27 gives 13.
    return control->sizeHint().height() / 2;
}

} // namespace InspectorControlAlignment
