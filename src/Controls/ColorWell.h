#pragma once

#include "Controls/Binding.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <QColorDialog>

// A colour well: a swatch of the bound colour that opens the colour picker when clicked. Every
// colour the picker commits is written through the binding (colours are sRGB both ways); with
// `supportsOpacity` the picker also edits the colour's alpha. The label is the accessible name only.
class ColorWell final : public QAbstractButton {
    Q_OBJECT
public:
    ColorWell(const QString& accessibleName, Binding<QColor> color, bool supportsOpacity, QWidget* parent = nullptr);
    ~ColorWell() override;

    QSize sizeHint() const override;
    QColor color() const { return color_.get(); }
    bool supportsOpacity() const { return supportsOpacity_; }

    // Writes a colour as a pick in the picker does.
    void choose(const QColor& color);
    // The open picker, if any.
    QColorDialog* picker() const { return picker_.data(); }
    // The bound colour changed elsewhere.
    void refresh() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPicker();

    Binding<QColor> color_;
    bool supportsOpacity_;
    QPointer<QColorDialog> picker_;
};
