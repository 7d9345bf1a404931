/*
 * Keeps the flag as a dynamic property on the widget that set it and finds it by walking up the
 * parents, so descendants store nothing and the event only tells them to read again.
 */
#include "Controls/CompactWorkspaceInspector.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace CompactWorkspaceInspector {

namespace {
constexpr const char* propertyName = "compactWorkspaceInspector";
}

QEvent::Type changeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void set(QWidget* widget, bool compact)
{
    if (!widget)
        return;
    widget->setProperty(propertyName, compact);
    QEvent change(changeEventType());
    QCoreApplication::sendEvent(widget, &change);
    for (QWidget* child : widget->findChildren<QWidget*>())
        QCoreApplication::sendEvent(child, &change);
}

bool of(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(propertyName);
        // A stored false ends the walk too, so a nearer widget can override an ancestor's true.
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

} // namespace CompactWorkspaceInspector
