/*
 * Lays a triangle symbol beside a message; later changes replace only the text, so the font,
 * colour and wrapping chosen at construction remain.
 */
#include "Controls/WarningLine.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Platform/Icons.h"

#include <QHBoxLayout>
#include <QLabel>

WarningLine::WarningLine(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 4);
    row->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::symbol("exclamationmark.triangle").pixmap(14, 14));
    // Aligned to the top so that the symbol stays beside the first line when the message wraps.
    row->addWidget(symbol, 0, Qt::AlignTop);
    label_ = new QLabel(text, this);
    label_->setWordWrap(true);
    label_->setFont(DS::systemFont(13));
    ControlLabels::setTextColour(label_, DS::warning);
    row->addWidget(label_, 1);
}

void WarningLine::setText(const QString& text)
{
    label_->setText(text);
}
