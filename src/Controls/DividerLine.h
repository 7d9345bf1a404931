#pragma once

#include <QColor>

class QWidget;

// Paints the widget's whole background in one colour, as the lines below are drawn.
void fillBackground(QWidget* widget, const QColor& color);

// A one-point horizontal line of one colour: the rule between the parts of a window, a pane or a
// list. The pointer passes through it.
QWidget* dividerLine(const QColor& color, QWidget* parent = nullptr);
// The same line with `space` points above and below it.
QWidget* spacedDividerLine(const QColor& color, int space, QWidget* parent = nullptr);
