#pragma once

#include <QColor>
#include <QRectF>

#include <optional>

class QLineEdit;
class QPainter;
class QWidget;

// The look of every inspector input: its fill and its border, from the input's state.
struct InspectorInputSurface {
    struct State {
        bool focused = false;           // the input has keyboard focus
        bool invalid = false;           // it holds an entry it will not accept
        bool quiet = false;             // drawn without its resting fill and border
        bool compact = false;           // inside a compact inspector
        bool increasedContrast = false; // the user asked for increased contrast
        bool enabled = true;
        bool hovered = false;
    };

    std::optional<QColor> fill;   // none: clear
    std::optional<QColor> border; // none: no border

    static InspectorInputSurface resolve(const State& state);
    // The state of an input widget: its enabled flag, hover, compact flag and the contrast wish.
    static State stateOf(const QWidget& input, bool focused, bool invalid, bool quiet);

    // Corner radius of the surface's rounded rectangle.
    static constexpr double cornerRadius = 4.0;

    // Readies a line edit to be drawn over the surface: no frame, a clear base, 8 points of
    // horizontal and 5 of vertical padding, hover tracked.
    static void prepare(QLineEdit& input);

    // Fills `rect` and strokes a 1-point border inside it.
    void paint(QPainter& painter, const QRectF& rect) const;
};
