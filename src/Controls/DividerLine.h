#pragma once

#include <QColor>

class QWidget;

// A one-point horizontal line of one colour: the rule between the parts of a window, a pane or a
// list. The pointer passes through it.
QWidget* dividerLine(const QColor& color, QWidget* parent = nullptr);
// The same line with `space` points above and below it.
QWidget* spacedDividerLine(const QColor& color, int space, QWidget* parent = nullptr);
