#pragma once

// moc reads only the widget; the value types stay out of its parser.
#ifndef Q_MOC_RUN
#include "Click/ClickPulse.h"
#endif

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

class QPainter;

// The note symbols of the pulses, made once per process from the music-notation font the app
// carries ("Bravura", at the music font's standard code points), all in one 26-point frame so the
// notes keep their relative heights. Without the font every pulse shows its short title.
namespace PulseNoteNotation {

// The code point of a pulse's note, none for the automatic and notated-beat pulses.
std::optional<char16_t> noteCodePoint(ClickPulse pulse);
bool isDotted(ClickPulse pulse);
inline constexpr char16_t augmentationDot = 0xE1E7;
inline constexpr double symbolSize = 26;

// The font file among the app's resources; empty when it is missing.
QString fontPath();
// The prepared symbol of every pulse that has one; empty without the font.
const std::map<ClickPulse, QPainterPath>& paths();

// Draws the pulse's symbol at the left of `box`, centred vertically in it, or its short title
// ("1/4.", "Auto") when it has none. Returns the width drawn.
double paint(QPainter& painter, const QRectF& box, ClickPulse pulse, const QColor& textColor);
QString shortTitleText(ClickPulse pulse);

} // namespace PulseNoteNotation

// The symbol of one pulse as a small widget: 26 x 26 with a symbol, the size of its text otherwise.
class PulseNoteSymbol : public QWidget {
    Q_OBJECT
public:
    explicit PulseNoteSymbol(ClickPulse pulse, QWidget* parent = nullptr);
    ClickPulse pulse() const { return pulse_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClickPulse pulse_;
};
