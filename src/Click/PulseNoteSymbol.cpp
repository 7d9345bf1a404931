/*
 * Prepares the note outlines of the pulses and draws them, with short text as the fallback. The
 * first call of paths() loads the font, collects the outlines and moves them into one shared
 * frame; later calls read the same map. Both paint and the widget's sizeHint look a pulse up in
 * that map, so the reserved size and the drawing agree on whether it is a symbol or text. A
 * missing font, an unreadable font or a missing glyph simply leaves entries out of the map.
 */
#include "Click/PulseNoteSymbol.h"

#include "Controls/DS.h"
#include "State/Log.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>

#include <cmath>

namespace PulseNoteNotation {

namespace {

QFont titleFont() { return DS::systemFont(12); }

// The outline of a glyph at 20 points, y downwards, origin on the baseline; none when missing.
std::optional<QPainterPath> glyphPath(const QRawFont& font, char16_t codePoint)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(codePoint)));
    // Glyph index 0 is the font's placeholder for a missing character, so it counts as not found.
    if (glyphs.isEmpty() || glyphs.front() == 0)
        return std::nullopt;
    QPainterPath path = font.pathForGlyph(glyphs.front());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// On failure the map stays empty, and since paths() keeps the result for the life of the process,
// the font is not tried again until the next start.
std::map<ClickPulse, QPainterPath> buildPaths()
{
    std::map<ClickPulse, QPainterPath> result;
    const QString path = fontPath();
    if (path.isEmpty()) {
        qCWarning(Log::project()) << "The music font Bravura was not found in the app's resources (Fonts/Bravura.otf);"
                                  << "pulse changes show their note values as text. Run scripts/install-deps to fetch it.";
        return result;
    }
    const QRawFont font(path, 20);
    if (!font.isValid()) {
        qCWarning(Log::project()) << "The music font" << path << "could not be read; pulse changes show their note"
                                  << "values as text. Run scripts/install-deps to fetch it again.";
        return result;
    }
    // One frame for all notes: the union of their outlines, centred on the middle of 26 points.
    std::map<ClickPulse, QPainterPath> notes;
    // Collects the bare notes only. Dots are added after the frame is fixed, so they do not move
    // the notes.
    QRectF united;
    for (const auto& [pulse, text] : EnumTexts<ClickPulse>::cases) {
        const auto code = noteCodePoint(pulse);
        if (!code)
            continue;
        if (auto note = glyphPath(font, *code)) {
            notes[pulse] = *note;
            // The first outline replaces the null rectangle and the later ones extend it.
            united = united.isNull() ? note->boundingRect() : united.united(note->boundingRect());
        }
    }
    if (notes.empty())
        return result;
    // Gives equal margins above and below the union: with top -18 and bottom 4 the shift is (26 +
    // 18 - 4) / 2 = 20, so the outlines span 2 to 24. One shift for all notes keeps them on a
    // common baseline.
    const double shift = (symbolSize - united.top() - united.bottom()) * 0.5;
    const auto dot = glyphPath(font, augmentationDot);
    for (auto& [pulse, note] : notes) {
        QPainterPath symbol = note;
        // The dot sits on the note's baseline, moved 3 points beyond the note's right edge. If the
        // font lacks the dot, the dotted pulse shows the plain note.
        if (isDotted(pulse) && dot)
            symbol.addPath(dot->translated(note.boundingRect().right() + 3, 0));
        result[pulse] = symbol.translated(0, shift);
    }
    return result;
}

} // namespace

// A dotted pulse shares the code point of its plain note; buildPaths adds the dot according to
// isDotted.
std::optional<char16_t> noteCodePoint(ClickPulse pulse)
{
    switch (pulse) {
    case ClickPulse::whole:
    case ClickPulse::dottedWhole:
        return 0xE1D2;
    case ClickPulse::half:
    case ClickPulse::dottedHalf:
        return 0xE1D3;
    case ClickPulse::quarter:
    case ClickPulse::dottedQuarter:
        return 0xE1D5;
    case ClickPulse::eighth:
    case ClickPulse::dottedEighth:
        return 0xE1D7;
    case ClickPulse::sixteenth:
    case ClickPulse::dottedSixteenth:
        return 0xE1D9;
    case ClickPulse::thirtySecond:
    case ClickPulse::dottedThirtySecond:
        return 0xE1DB;
    case ClickPulse::automatic:
    case ClickPulse::notatedBeat:
        return std::nullopt;
    }
    return std::nullopt;
}

bool isDotted(ClickPulse pulse)
{
    switch (pulse) {
    case ClickPulse::dottedWhole:
    case ClickPulse::dottedHalf:
    case ClickPulse::dottedQuarter:
    case ClickPulse::dottedEighth:
    case ClickPulse::dottedSixteenth:
    case ClickPulse::dottedThirtySecond:
        return true;
    default:
        return false;
    }
}

QString fontPath()
{
    const QString path = QStringLiteral(VELMORA_RESOURCE_DIR "/Fonts/Bravura.otf");
    // isFile() also turns away a directory of that name.
    return QFileInfo(path).isFile() ? path : QString();
}

const std::map<ClickPulse, QPainterPath>& paths()
{
    // Made once, on the first use from any thread.
    static const std::map<ClickPulse, QPainterPath> prepared = buildPaths();
    return prepared;
}

double paint(QPainter& painter, const QRectF& box, ClickPulse pulse, const QColor& textColor)
{
    const auto& symbols = paths();
    // The symbol uses the secondary text colour; textColor applies only to the text fallback.
    if (const auto found = symbols.find(pulse); found != symbols.end()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Prepared paths have their origin at the top left of the 26-point frame, so half the
        // frame is taken off the box's centre. The path is not scaled to a smaller box.
        painter.translate(box.left(), box.center().y() - symbolSize / 2);
        painter.fillPath(found->second, DS::textSecondary);
        painter.restore();
        return symbolSize;
    }
    const QString text = shortTitleText(pulse);
    painter.save();
    painter.setFont(titleFont());
    painter.setPen(textColor);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
    // Measured with the same font as the drawing, so a caller can place what follows. The width
    // may exceed the box.
    return QFontMetricsF(titleFont()).horizontalAdvance(text);
}

QString shortTitleText(ClickPulse pulse)
{
    const auto text = shortTitle(pulse);
    // The length is passed along, so the text needs no terminating null.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace PulseNoteNotation

PulseNoteSymbol::PulseNoteSymbol(ClickPulse pulse, QWidget* parent) : QWidget(parent), pulse_(pulse)
{
    // Assistive technology gets the full title, since the drawn symbol carries no text.
    setAccessibleName(QString::fromUtf8(title(pulse).data(), qsizetype(title(pulse).size())));
    // A fixed policy holds the widget at sizeHint, so layouts do not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PulseNoteSymbol::sizeHint() const
{
    if (PulseNoteNotation::paths().contains(pulse_))
        return QSize(int(PulseNoteNotation::symbolSize), int(PulseNoteNotation::symbolSize));
    // The font must stay the same as titleFont(), which paint uses. Rounding up and the extra
    // point keep the last character from being cut.
    const QFontMetricsF metrics(DS::systemFont(12));
    return QSize(int(std::ceil(metrics.horizontalAdvance(PulseNoteNotation::shortTitleText(pulse_)))) + 1,
                 int(std::ceil(metrics.height())));
}

void PulseNoteSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PulseNoteNotation::paint(painter, QRectF(rect()), pulse_, palette().color(QPalette::WindowText));
}
