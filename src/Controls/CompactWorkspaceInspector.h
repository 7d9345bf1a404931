#pragma once

#include <QEvent>

class QWidget;

// The compact-inspector flag: a view that lays an inspector out in its compact form sets it on its
// own widget, and every widget below reads it from the nearest ancestor that set it (false when
// none did). Setting it sends `changeEventType()` to that widget and all its descendants.
namespace CompactWorkspaceInspector {

void set(QWidget* widget, bool compact);
bool of(const QWidget* widget);
QEvent::Type changeEventType();

} // namespace CompactWorkspaceInspector
