#pragma once

#include <QString>

#include <optional>

class QColor;
class QFont;
class QLabel;
class QWidget;

// The text pieces the controls share.
namespace ControlLabels {

// Draws the widget's text (and its children's) in `colour`.
void setTextColour(QWidget* widget, const QColor& colour);
// A label of `text` in `font`, drawn in `colour`.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

// The message under an entry that will not accept its text: 11 points, the warning colour,
// wrapping; hidden until a message is shown.
QLabel* makeValidationMessage(QWidget* parent);
// Shows `message`, or hides the label when there is none.
void showValidationMessage(QLabel* label, const std::optional<QString>& message);

} // namespace ControlLabels
