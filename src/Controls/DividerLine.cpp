#include "Controls/DividerLine.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

QWidget* dividerLine(const QColor& color, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

QWidget* spacedDividerLine(const QColor& color, int space, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, space, 0, space);
    layout->addWidget(dividerLine(color, holder));
    return holder;
}
