/*
 * Shows a bound colour as a swatch and edits it through at most one colour dialog. A click opens
 * the dialog with the bound colour; an accepted colour goes through choose, which normalises it,
 * writes the binding and asks for a repaint. Painting reads the binding afresh, because the well
 * keeps no colour of its own.
 */
#include "Controls/ColorWell.h"

#include "Controls/DS.h"

#include <QColorDialog>
#include <QPainter>

ColorWell::ColorWell(const QString& accessibleName, Binding<QColor> color, bool supportsOpacity, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)), supportsOpacity_(supportsOpacity)
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openPicker);
}

ColorWell::~ColorWell()
{
    // The dialog's parent is the window, not the well, so it has to be deleted here or it would
    // stay open. The guarded pointer is already null if the dialog closed and deleted itself.
    if (picker_)
        delete picker_.data();
}

QSize ColorWell::sizeHint() const
{
    return {44, 24};
}

void ColorWell::choose(const QColor& chosen)
{
    // A picked colour may be held as HSV; converting it gives the binding one representation.
    QColor value = chosen.toRgb();
    if (!supportsOpacity_)
        value.setAlphaF(1.0f);
    color_.set(value);
    update();
}

void ColorWell::openPicker()
{
    if (picker_) {
        picker_->raise();
        picker_->activateWindow();
        return;
    }
    // Non-native, so it looks and behaves the same on every desktop; closed with the well.
    auto* picker = new QColorDialog(color(), window());
    picker->setObjectName("colorWell.picker");
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setOption(QColorDialog::DontUseNativeDialog);
    picker->setOption(QColorDialog::ShowAlphaChannel, supportsOpacity_);
    picker->setWindowTitle(accessibleName());
    connect(picker, &QColorDialog::colorSelected, this, &ColorWell::choose);
    picker_ = picker;
    // Returns at once, so the result arrives later through colorSelected, which is not emitted on
    // cancel.
    picker->open();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF swatch = frame.adjusted(3, 3, -3, -3);
    painter.setPen(QPen(hasFocus() ? DS::accentIndicator : DS::border, 1));
    painter.setBrush(DS::surfaceControl);
    painter.drawRoundedRect(frame, 5, 5);
    const QColor shown = color();
    if (shown.alphaF() < 1.0f) {
        // A checkerboard under a translucent colour.
        painter.save();
        painter.setClipRect(swatch);
        painter.fillRect(swatch, Qt::white);
        const int cell = 5;
        // At the 44 by 24 size hint the swatch is 37 by 17, giving 8 columns and 4 rows; the clip
        // cuts the cells that overhang.
        for (int y = 0; y * cell < swatch.height(); ++y)
            for (int x = 0; x * cell < swatch.width(); ++x)
                if ((x + y) % 2)
                    painter.fillRect(QRectF(swatch.left() + x * cell, swatch.top() + y * cell, cell, cell),
                                     QColor(200, 200, 200));
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(shown);
    painter.drawRoundedRect(swatch, 3, 3);
}
