/*
 * Makes horizontal rules from plain widgets whose palette background is the line itself, so no
 * paint code is needed.
 */
#include "Controls/DividerLine.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

void fillBackground(QWidget* widget, const QColor& color)
{
    // Without this a plain child widget leaves its Window colour unpainted.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QWidget* dividerLine(const QColor& color, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    fillBackground(line, color);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

QWidget* spacedDividerLine(const QColor& color, int space, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    // A space of 6 makes the holder 13 high by preference: 6 + 1 + 6.
    layout->setContentsMargins(0, space, 0, space);
    layout->addWidget(dividerLine(color, holder));
    return holder;
}
