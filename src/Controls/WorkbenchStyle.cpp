/*
 * Turns a button's state into the colours, opacity and accent bar it is drawn with. Each of the
 * four functions starts from a default Look, so a field it leaves alone means clear, borderless,
 * opaque or without a bar. Inline buttons and list rows share one fill helper; the other two
 * choose their fills themselves. Nothing is kept between calls.
 */
#include "Controls/WorkbenchStyle.h"

#include "Controls/DS.h"

namespace WorkbenchStyle {

namespace {

// The selectable fill shared by inline buttons and list rows.
std::optional<QColor> selectableFill(bool selected, const Interaction& state)
{
    if (selected) {
        // Disabled is tested before pressed and hovered, so a leftover hover flag cannot tint a
        // disabled control; it keeps its resting selected fill.
        if (!state.enabled)
            return DS::controlOn;
        if (state.pressed)
            return DS::controlOnPressed;
        return state.hovered ? DS::controlOnHover : DS::controlOn;
    }
    if (!state.enabled)
        return std::nullopt;
    if (state.pressed)
        return DS::surfacePressed;
    if (state.hovered)
        return DS::surfaceHover;
    return std::nullopt;
}

} // namespace

Look button(bool prominent, const Interaction& state)
{
    Look look;
    look.label = !state.enabled ? DS::textDisabled : prominent ? QColor(Qt::white) : DS::textSecondary;
    if (prominent)
        look.fill = !state.enabled ? prominentDisabled
                    : state.pressed ? prominentPressed
                    : state.hovered ? prominentHovered
                                    : prominentResting;
    else
        look.fill = !state.enabled ? DS::surfaceControl
                    : state.pressed ? DS::surfacePressed
                    : state.hovered ? DS::surfaceHover
                                    : DS::surfaceControl;
    // Increased contrast wins over hover here, so the outline stays the same as the pointer enters
    // and leaves.
    if (state.increasedContrast)
        look.border = DS::controlOutline;
    else
        look.border = state.enabled && state.hovered ? DS::borderHover : DS::border;
    look.opacity = state.enabled ? 1.0 : disabledOpacity;
    return look;
}

Look inlineButton(bool selected, const Interaction& state)
{
    Look look;
    look.label = !state.enabled ? DS::textDisabled : selected ? DS::textPrimary : DS::textSecondary;
    look.fill = selectableFill(selected, state);
    // An unselected button without increased contrast matches neither branch and stays borderless.
    if (state.increasedContrast)
        look.border = DS::controlOutline;
    else if (selected)
        look.border = DS::controlOnBorder;
    return look;
}

Look listRow(bool selected, const Interaction& state)
{
    Look look;
    look.label = state.enabled ? DS::textSecondary : DS::textDisabled;
    look.fill = selectableFill(selected, state);
    look.accentBar = selected;
    look.opacity = state.enabled ? 1.0 : disabledOpacity;
    return look;
}

Look inspectorHeader(const Interaction& state)
{
    Look look;
    look.label = state.enabled ? DS::textPrimary : DS::textDisabled;
    // A disabled header stays clear and keeps full opacity; only its label colour shows the state.
    if (state.enabled && state.pressed)
        look.fill = DS::surfacePressed;
    else if (state.enabled && state.hovered)
        look.fill = DS::hoverOverlay;
    return look;
}

} // namespace WorkbenchStyle
