#pragma once

class QWidget;

// The line inspector rows align their labels on: by default a control's vertical centre; a control
// may place it at a fixed distance below its top (the number and text fields at 14, the volume
// control at 16), and a compact row centres its label on that line.
namespace InspectorControlAlignment {

void setGuide(QWidget* control, int offsetFromTop);
// The guide's distance below the control's top.
int guide(const QWidget* control);

} // namespace InspectorControlAlignment
