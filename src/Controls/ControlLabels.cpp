/*
 * Builds labels and colours their text through the palette, changing one role of a copy so the
 * widget's other colours stay.
 */
#include "Controls/ControlLabels.h"

#include "Controls/DS.h"

#include <QLabel>

namespace ControlLabels {

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel* makeValidationMessage(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(DS::systemFont(11));
    setTextColour(label, DS::warning);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showValidationMessage(QLabel* label, const std::optional<QString>& message)
{
    label->setText(message.value_or(QString()));
    // Visibility follows whether a message is present, not its length: an empty string still shows
    // the label and takes up its place in the layout.
    label->setVisible(message.has_value());
}

} // namespace ControlLabels
