/*
 * Chooses and paints the fill and border behind a text input. stateOf combines the widget's live
 * flags with those the caller passes, resolve turns that state into optional colours without
 * touching a widget, and paint draws whichever are set. prepare clears the line edit's own frame
 * and base, which would otherwise cover the surface.
 */
#include "Controls/InspectorInputSurface.h"

#include "Controls/AccessibilityPreferences.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

InspectorInputSurface InspectorInputSurface::resolve(const State& state)
{
    InspectorInputSurface look;
    const bool emphasised = state.focused || state.invalid;
    // A disabled input ignores the pointer.
    const bool hoverShows = state.enabled && state.hovered;
    if (!state.quiet || emphasised || hoverShows)
        look.fill = DS::surfaceControl;

    // The order is the precedence: an input both invalid and focused gets the warning colour. A
    // compact input at rest falls through every case and has no border, though it keeps its fill
    // unless it is quiet.
    if (state.invalid)
        look.border = DS::warning;
    else if (state.focused)
        look.border = DS::accentIndicator;
    else if (state.increasedContrast)
        look.border = DS::controlOutline;
    else if (!state.quiet && !state.compact)
        look.border = DS::borderHover;
    else if (hoverShows)
        look.border = DS::borderHover;
    return look;
}

InspectorInputSurface::State InspectorInputSurface::stateOf(const QWidget& input, bool focused, bool invalid, bool quiet)
{
    State state;
    state.focused = focused;
    state.invalid = invalid;
    state.quiet = quiet;
    state.compact = CompactWorkspaceInspector::of(&input);
    state.increasedContrast = AccessibilityPreferences::shared().increasedContrast();
    state.enabled = input.isEnabled();
    state.hovered = input.underMouse();
    return state;
}

void InspectorInputSurface::prepare(QLineEdit& input)
{
    input.setFrame(false);
    input.setTextMargins(8, 5, 8, 5);
    // Makes Qt send hover events to the input when the pointer enters or leaves.
    input.setAttribute(Qt::WA_Hover);
    QPalette colours = input.palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    input.setPalette(colours);
}

void InspectorInputSurface::paint(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        painter.fillPath(path, *fill);
    }
    if (border) {
        // A stroke of 1 centred half a point inside the edge lies wholly inside the rectangle.
        painter.setPen(QPen(*border, 1.0));
        painter.setBrush(Qt::NoBrush);
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        // The path runs half a point inside the edge, so its radius shrinks from 4 to 3.5 to keep
        // the stroke's outer edge on the fill's corner.
        painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
    }
    painter.restore();
}
