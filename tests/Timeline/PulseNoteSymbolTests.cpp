#include "Click/PulseNoteSymbol.h"

#include "Controls/DS.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The box of the pixels a pulse's symbol covers, drawn at the top-left of a 60 x 26 image.
QRect inked(ClickPulse pulse)
{
    QImage image(60, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PulseNoteNotation::paint(painter, QRectF(0, 0, 60, 26), pulse, DS::textSecondary);
    painter.end();
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

TEST(PulseNoteSymbol, EveryNoteValueHasItsGlyph)
{
    if (PulseNoteNotation::fontPath().isEmpty())
        GTEST_SKIP() << "the Bravura font is not installed (scripts/install-deps fetches it)";
    const auto& paths = PulseNoteNotation::paths();
    EXPECT_EQ(paths.size(), 12u);
    EXPECT_FALSE(paths.contains(ClickPulse::automatic));
    EXPECT_FALSE(paths.contains(ClickPulse::notatedBeat));
    for (const auto& [pulse, path] : paths) {
        SCOPED_TRACE(std::string(shortTitle(pulse)));
        const QRect box = inked(pulse);
        EXPECT_FALSE(box.isEmpty());
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), 25); // inside the 26-point frame
    }
    // The dot stands right of its note: a dotted value is wider, its note drawn the same.
    const QRect quarter = inked(ClickPulse::quarter);
    const QRect dotted = inked(ClickPulse::dottedQuarter);
    EXPECT_GE(dotted.right(), quarter.right() + 3);
    EXPECT_EQ(dotted.left(), quarter.left());
    // One frame for all: the whole note sits lower than the stems of the thirty-second.
    EXPECT_LT(inked(ClickPulse::thirtySecond).top(), inked(ClickPulse::whole).top());
    EXPECT_EQ(PulseNoteSymbol(ClickPulse::eighth).sizeHint(), QSize(26, 26));
}

TEST(PulseNoteSymbol, PulsesWithoutANoteShowTheirTitle)
{
    for (ClickPulse pulse : {ClickPulse::automatic, ClickPulse::notatedBeat}) {
        EXPECT_FALSE(inked(pulse).isEmpty());
        EXPECT_NE(PulseNoteSymbol(pulse).sizeHint(), QSize(26, 26));
    }
    EXPECT_EQ(PulseNoteNotation::shortTitleText(ClickPulse::automatic), "Auto");
    EXPECT_EQ(PulseNoteNotation::shortTitleText(ClickPulse::notatedBeat), "Beat");
}
