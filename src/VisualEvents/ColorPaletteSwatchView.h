#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "CueModel/PaletteColor.h"
#endif

#include <QWidget>

#include <functional>

class AppState;
class QLabel;
class WorkbenchListRow;

// One palette entry as a swatch: a click applies it, its context menu removes it, and it is marked
// while a selected streamer carries this entry's colour.
class ColorPaletteSwatchView final : public QWidget {
    Q_OBJECT
public:
    ColorPaletteSwatchView(PaletteColor paletteColor, AppState& state, std::function<void()> onSelect,
                           std::function<void()> onRemove, QWidget* parent = nullptr);

    // A selected streamer's colour has this entry's identifier (names and values are not compared).
    static bool isApplied(const AppState& state, const PaletteColor& entry);
    bool isApplied() const { return isApplied(state_, paletteColor_); }
    // Follows the selection.
    void refresh();

    const PaletteColor& paletteColor() const { return paletteColor_; }
    WorkbenchListRow* button() const { return button_; }
    // Runs the context menu's one item.
    void remove();

private:
    PaletteColor paletteColor_;
    AppState& state_;
    std::function<void()> onRemove_;
    WorkbenchListRow* button_;
    QLabel* name_;
};

// A filled circle of a colour, outlined faintly in white.
class ColorSwatchCircle final : public QWidget {
    Q_OBJECT
public:
    ColorSwatchCircle(const QColor& color, int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};
