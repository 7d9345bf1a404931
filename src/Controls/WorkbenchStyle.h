#pragma once

#include <QColor>

#include <optional>

// How the four button looks of the application resolve from a button's state: the workbench push
// button (ordinary or prominent), the inline toolbar button, the selectable list row and the header
// of a collapsible inspector section.
namespace WorkbenchStyle {

struct Interaction {
    bool enabled = true;
    bool pressed = false;
    bool hovered = false;
    bool increasedContrast = false;
};

struct Look {
    std::optional<QColor> fill;   // none: clear
    std::optional<QColor> border; // none: no border
    QColor label;
    double opacity = 1.0;
    bool accentBar = false;       // list rows: the selected row's bar along the leading edge
};

// The literal fills of the prominent button.
inline const QColor prominentDisabled = QColor::fromRgbF(0.21f, 0.21f, 0.21f);
inline const QColor prominentPressed = QColor::fromRgbF(0.34f, 0.09f, 0.55f);
inline const QColor prominentHovered = QColor::fromRgbF(0.48f, 0.18f, 0.72f);
inline const QColor prominentResting = QColor::fromRgbF(0.42f, 0.12f, 0.66f);

// Disabled buttons and rows are drawn at this opacity.
inline constexpr double disabledOpacity = 0.55;

Look button(bool prominent, const Interaction& state);
Look inlineButton(bool selected, const Interaction& state);
Look listRow(bool selected, const Interaction& state);
Look inspectorHeader(const Interaction& state);

} // namespace WorkbenchStyle
