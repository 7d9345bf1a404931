// The timeline's fast fills must draw what the plain way draws: rounded bars filled and outlined
// in pieces against one whole path, thin blocks gathered into runs (in order or from the last back)
// and one-point columns gathered into one fill against filling each in turn (all exactly), thin
// antialiased rectangles worked out and gathered against the engine's own fills (exactly), edges
// crowding a column passed without passing a block that covers one, punch and flutter symbols copied
// from their small images against drawing them (to within a quarter point) and through a scrolled
// translation against none (exactly).

#include "Timeline/StreamerBlockView.h"
#include "Timeline/TimelineEventMarkerGlyph.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelinePainting.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

QImage canvas()
{
    QImage image(240, 260, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 32, 36));
    return image;
}

template <class Draw>
QImage drawn(Draw draw)
{
    QImage image = canvas();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    draw(painter);
    painter.end();
    return image;
}

TEST(TimelinePaintingTest, RoundedBarsInPiecesMatchTheWholeShape)
{
    const QColor fill(51, 204, 102, 40), edge(200, 210, 220);
    // Tall bars (filled in pieces), short ones (whole), narrow and wide, on fractional rows. The
    // straight middle is filled without antialiasing, so the sides sit on whole points here.
    const QRectF bars[] = {{10, 12.6, 4, 230}, {30, 20.25, 38, 181.5}, {90, 40.5, 9, 25},
                           {120, 3.1, 60, 250.4}, {200, 100.75, 6, 90}};
    for (const QRectF& bar : bars) {
        for (double width : {1.0, 2.0}) {
            const QImage pieces = drawn([&](QPainter& p) {
                TimelinePainting::fillRoundedRect(p, bar, 3, fill);
                TimelinePainting::strokeRoundedRectInside(p, bar, 3, width, edge);
            });
            const QImage whole = drawn([&](QPainter& p) {
                QPainterPath area;
                area.addRoundedRect(bar, 3, 3);
                p.fillPath(area, fill);
                QPainterPath ring;
                ring.setFillRule(Qt::OddEvenFill);
                ring.addRoundedRect(bar, 3, 3);
                ring.addRoundedRect(bar.adjusted(width, width, -width, -width), 3 - width, 3 - width);
                p.fillPath(ring, edge);
            });
            EXPECT_EQ(pieces, whole) << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height()
                                     << " line " << width;
        }
    }
}

TEST(TimelinePaintingTest, ThinBlocksGatheredIntoRunsMatchFillingEachInTurn)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 230), width(0.5, 3.9), dense(100, 104);
    const QColor colours[] = {QColor(51, 204, 102), QColor(230, 150, 45), QColor(255, 255, 255),
                              QColor::fromRgbF(0.31f, 0.52f, 0.93f)};
    // The painter's translation (fractional, as a scrolled view's) and the device's pixel ratio.
    struct Case {
        double dx, ratio;
    };
    for (const Case& c : {Case{0, 1}, Case{123.4, 1}, Case{-7.5, 1}, Case{0.5 - 1e-9, 1}, Case{10.25, 2}}) {
        for (int round = 0; round < 12; ++round) {
            struct Block {
                QRectF rect;
                QColor colour;
            };
            std::vector<Block> blocks;
            for (int i = 0; i < 300; ++i) {
                // Some rounds pack far more blocks than pixels into a few columns.
                const double left = round % 3 == 2 ? dense(random) : x(random);
                blocks.push_back({QRectF(left, 40.5, width(random), 180), colours[random() % 4]});
            }
            // Blocks sharing edges exactly, as neighbours at one zoom do, and edges on half pixels.
            blocks.push_back({QRectF(100, 40.5, 2, 180), colours[0]});
            blocks.push_back({QRectF(102, 40.5, 2, 180), colours[0]});
            blocks.push_back({QRectF(60.5, 40.5, 1, 180), colours[1]});
            blocks.push_back({QRectF(61.5, 40.5, 2.5, 180), colours[3]});
            // Filled each in turn, gathered in order, or gathered from the last back, each beneath the ones before.
            enum class Way { eachInTurn, gathered, fromTheBack };
            const auto paint = [&](Way way) {
                QImage image = canvas();
                image.setDevicePixelRatio(c.ratio);
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.translate(c.dx, 0);
                TimelinePainting::Blocks bars;
                if (way == Way::fromTheBack) {
                    EXPECT_TRUE(TimelinePainting::Blocks::gathers(p));
                    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
                        bars.addBeneath(p, b->rect, b->colour);
                }
                for (const Block& b : blocks) {
                    if (way == Way::gathered)
                        EXPECT_TRUE(bars.add(p, b.rect, b.colour));
                    else if (way == Way::eachInTurn)
                        TimelinePainting::fillRect(p, b.rect, b.colour);
                }
                bars.flush(p);
                p.end();
                return image;
            };
            const QImage eachInTurn = paint(Way::eachInTurn);
            EXPECT_EQ(paint(Way::gathered), eachInTurn)
                << "translated " << c.dx << " ratio " << c.ratio << " round " << round;
            EXPECT_EQ(paint(Way::fromTheBack), eachInTurn)
                << "from the back, translated " << c.dx << " ratio " << c.ratio << " round " << round;
        }
    }
}

TEST(TimelinePaintingTest, TranslucentPiecesSideBySideMatchFillingEachInTurn)
{
    // A band cut into pieces that meet without overlapping, most narrower than a pixel, alternating
    // between translucent colours (as the click lane's sounding and silent stretches far out).
    std::mt19937 random(5);
    std::uniform_real_distribution<double> step(0.01, 3);
    const QColor colours[] = {QColor(10, 132, 255, 180), QColor(255, 255, 255, 30), QColor(41, 179, 166)};
    for (double dx : {0.0, 0.5, -3.3}) {
        std::vector<std::pair<QRectF, QColor>> pieces;
        for (double left = 2; left < 230;) {
            const double right = std::min(left + step(random), 230.0);
            pieces.push_back({QRectF(left, 20.5, right - left, 4), colours[random() % 3]});
            left = right;
        }
        const auto paint = [&](bool gathered) {
            QImage image = canvas();
            QPainter p(&image);
            p.translate(dx, 0);
            TimelinePainting::Blocks blocks;
            for (const auto& [rect, colour] : pieces) {
                if (gathered)
                    EXPECT_TRUE(blocks.add(p, rect, colour));
                else
                    TimelinePainting::fillRect(p, rect, colour);
            }
            blocks.flush(p);
            p.end();
            return image;
        };
        EXPECT_EQ(paint(true), paint(false)) << "translated " << dx;
    }
}

TEST(TimelinePaintingTest, BlocksThatCannotJoinAreRefused)
{
    QImage image = canvas();
    QPainter painter(&image);
    TimelinePainting::Blocks bars;
    EXPECT_TRUE(bars.add(painter, QRectF(0, 10, 2, 50), QColor(10, 20, 30, 128)));  // over nothing gathered
    EXPECT_FALSE(bars.add(painter, QRectF(1, 10, 2, 50), QColor(10, 20, 30, 128))); // would blend over the first
    EXPECT_TRUE(bars.add(painter, QRectF(0, 10, 2, 50), QColor(10, 20, 30)));       // covers it
    EXPECT_FALSE(bars.add(painter, QRectF(4, 12, 2, 50), QColor(10, 20, 30)));      // another band
    painter.translate(0.25, 0);
    EXPECT_FALSE(bars.add(painter, QRectF(4, 10, 2, 50), QColor(10, 20, 30))); // moved since the first
    bars.flush(painter);
    EXPECT_TRUE(bars.add(painter, QRectF(4, 12, 2, 50), QColor(10, 20, 30))); // a new band after a flush
    bars.flush(painter);
    painter.rotate(10);
    EXPECT_FALSE(bars.add(painter, QRectF(4, 12, 2, 50), QColor(10, 20, 30))); // turned
}

// Edges crowding into device columns (gates far out): the blocks between an edge and the last edge
// in its column cover no column, and the next edge after that lies in another column or on a
// rounding edge.
TEST(TimelinePaintingTest, TheLastEdgeInAColumnLeavesNoBlockBetweenThatCoversOne)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> step(0, 0.6);
    for (const QTransform& device : {QTransform::fromTranslate(123.7, 0), QTransform::fromTranslate(0.5, 0),
                                     QTransform(2, 0, 0, 2, 10.25, 0)}) {
        std::vector<double> edges{0};
        while (edges.size() < 2000)
            edges.push_back(edges.back() + (random() % 5 == 0 ? 0.0 : step(random)));
        // Edges exactly on and next to half pixels.
        for (double half : {100.5, 100.5 + 1e-9, 100.5 - 1e-9})
            edges.push_back((half - device.dx()) / device.m11());
        std::sort(edges.begin(), edges.end());
        std::size_t passed = 0;
        for (std::size_t place = 0; place < edges.size(); ++place) {
            const std::size_t last = TimelinePainting::Blocks::lastInColumn(device, place, edges.size(),
                                                                             [&](std::size_t at) { return edges[at]; });
            ASSERT_GE(last, place);
            ASSERT_LT(last, edges.size());
            for (std::size_t at = place; at < last; ++at) {
                const auto [left, right] = TimelinePainting::Blocks::deviceColumns(
                    device, QRectF(edges[at], 0, edges[at + 1] - edges[at], 1));
                ASSERT_LE(right, left) << "edge " << at << " of " << place << " ... " << last;
            }
            if (last + 1 < edges.size() && last > place) {
                const auto [left, right] = TimelinePainting::Blocks::deviceColumns(
                    device, QRectF(edges[place], 0, edges[last + 1] - edges[place], 1));
                EXPECT_TRUE(right > left || std::abs(std::fmod(device.m11() * edges[last + 1] + device.dx(), 1) - 0.5) < 1e-5)
                    << "the edge after " << last << " could have been passed";
            }
            passed += last - place;
        }
        EXPECT_GT(passed, edges.size() / 2); // many edges share columns
    }
}

TEST(TimelinePaintingTest, ColumnsGatheredMatchFillingEachInTurn)
{
    // Over a picture of every level, so any difference in blending shows.
    QImage noise(240, 260, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(11);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    std::uniform_real_distribution<double> x(-20, 250);
    const QColor colours[] = {QColor(10, 132, 255, 102), QColor(232, 150, 46, 153), QColor(41, 179, 166)};
    struct Case {
        double dx, dy; // the painter's translation
        QRect clip;    // empty: none
        bool switchColour;
        double pixelRatio;
        int count;     // a few columns are filled as runs, many as one picture
    };
    for (const Case& c : {Case{0, 0, {}, false, 1, 400}, Case{123.4, 0.5, {}, false, 1, 400},
                          Case{-7.5, 2.25, {30, 0, 90, 260}, false, 1, 400}, Case{0.3, 0, {}, true, 1, 400},
                          Case{10.25, 0, {}, false, 2, 400}, Case{0.5 - 1e-9, 0, {}, false, 1, 8},
                          Case{-3.75, 0.5, {20, 0, 150, 260}, false, 1, 30}}) {
        for (int round = 0; round < 8; ++round) {
            std::vector<std::pair<QRectF, QColor>> columns;
            const QColor colour = colours[round % 3];
            for (int i = 0; i < c.count; ++i) {
                // Lines a fraction of a pixel apart share pixel columns; some stand exactly on others.
                const double left = i % 7 == 0 && !columns.empty() ? columns.back().first.left() : x(random);
                const bool other = c.switchColour && i % 50 == 49;
                columns.push_back({QRectF(left, other ? 30.5 : 12.5 + round, 1, 200.4), other ? colours[2] : colour});
            }
            const auto paint = [&](bool gathered) {
                QImage image = noise;
                image.setDevicePixelRatio(c.pixelRatio);
                QPainter painter(&image);
                if (!c.clip.isEmpty())
                    painter.setClipRect(c.clip);
                painter.translate(c.dx, c.dy);
                TimelinePainting::Columns batch;
                for (const auto& [rect, fill] : columns) {
                    if (gathered)
                        batch.add(painter, rect, fill);
                    else
                        TimelinePainting::fillRect(painter, rect, fill);
                }
                batch.flush(painter);
                painter.end();
                return image;
            };
            EXPECT_EQ(paint(true), paint(false))
                << "translated " << c.dx << "," << c.dy << " ratio " << c.pixelRatio << " round " << round;
        }
    }
}

TEST(TimelinePaintingTest, MarkerSymbolsFromTheirImagesMatchDrawingThem)
{
    const TimelineEventMarkerLayout layout = eventMarkerLayout(200);
    for (TimelineEventMarkerKind kind : {TimelineEventMarkerKind::punch, TimelineEventMarkerKind::flutter}) {
        for (bool selected : {false, true}) {
            for (double x : {40.0, 40.25, 40.6, 41.9}) {
                const QRectF frame(x, 30.3, 26, layout.hitHeight);
                const QImage copied = drawn([&](QPainter& p) {
                    TimelineEventMarkerGlyph::paint(p, frame, kind, selected, layout, false);
                });
                // A scale a hair from one makes the symbol be drawn with vectors.
                const QImage vectors = drawn([&](QPainter& p) {
                    p.scale(1 + 1e-12, 1);
                    TimelineEventMarkerGlyph::paint(p, frame, kind, selected, layout, false);
                });
                // Copied symbols are shaded a little differently where edges overlap, but cover
                // the same place.
                const QImage blank = canvas();
                int largest = 0;
                QRect copiedArea, drawnArea;
                const auto difference = [](QRgb a, QRgb b) {
                    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                     std::abs(qBlue(a) - qBlue(b))});
                };
                for (int row = 0; row < copied.height(); ++row)
                    for (int column = 0; column < copied.width(); ++column) {
                        const QRgb a = copied.pixel(column, row), b = vectors.pixel(column, row);
                        largest = std::max(largest, difference(a, b));
                        if (difference(a, blank.pixel(column, row)) > 16)
                            copiedArea |= QRect(column, row, 1, 1);
                        if (difference(b, blank.pixel(column, row)) > 16)
                            drawnArea |= QRect(column, row, 1, 1);
                    }
                EXPECT_GT(drawnArea.width(), 8);
                // (an edge may land one pixel over: positions are kept to a quarter point)
                for (int edge : {copiedArea.left() - drawnArea.left(), copiedArea.right() - drawnArea.right(),
                                 copiedArea.top() - drawnArea.top(), copiedArea.bottom() - drawnArea.bottom()})
                    EXPECT_LE(std::abs(edge), 1) << int(kind) << selected << " at " << x;
                EXPECT_LE(largest, 40) << int(kind) << selected << " at " << x;
            }
        }
    }
}

// Thin antialiased rectangles as the click lane draws them (a point wide, whole and half rows), in
// fractional, whole and half-pixel places under scrolled translations.
std::vector<QRectF> thinRectangles(std::mt19937& random, int count, double spacing, double top, double height)
{
    std::uniform_real_distribution<double> phase(0, 1);
    std::vector<QRectF> rects;
    double x = 20 + phase(random);
    for (int i = 0; i < count; ++i) {
        const double place = i % 9 == 0 ? std::round(x * 2) / 2 : x; // on whole and half pixels too
        rects.emplace_back(place - 0.5, top, 1, height);
        x += spacing * (0.5 + phase(random));
    }
    return rects;
}

TEST(TimelinePaintingTest, ThinAntialiasedRectanglesWorkedOutAsTheEngineCoversThem)
{
    // Each alone in opaque white over transparent pixels: every pixel's alpha is the coverage.
    std::mt19937 random(5);
    for (double dx : {0.0, 123.4, 124 - 1e-9, 0.5 + 1e-9, 17.75}) {
        for (const auto& [top, height] : {std::pair{33.0, 30.0}, {26.5, 5.0}, {10.3, 0.6}, {4.25, 41.7}}) {
            for (const QRectF& rect : thinRectangles(random, 24, 1.7, top, height)) {
                QTransform device;
                device.translate(dx, 0);
                std::vector<TimelinePainting::AntialiasedColumns::Span> spans;
                ASSERT_TRUE(TimelinePainting::AntialiasedColumns::spans(device, rect, spans));
                QImage filled(240, 80, QImage::Format_ARGB32_Premultiplied);
                filled.fill(Qt::transparent);
                QImage expected = filled;
                QPainter painter(&filled);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setTransform(device);
                painter.fillRect(rect, Qt::white);
                painter.end();
                for (const auto& span : spans)
                    for (int x = span.x; x < span.x + span.length; ++x)
                        expected.setPixel(x, span.y, qRgba(span.coverage, span.coverage, span.coverage, span.coverage));
                EXPECT_EQ(filled, expected) << rect.x() << "," << rect.y() << " " << rect.height() << " under " << dx;
            }
        }
    }
}

TEST(TimelinePaintingTest, ThinAntialiasedRectanglesGatheredMatchFillingEachInTurn)
{
    QImage noise(260, 120, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(23);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    const QColor tertiary(255, 255, 255, 77), accent(10, 132, 255), other(232, 150, 46, 153);
    // The spacing of the rectangles (far closer than a pixel, about one, a few), the painter's
    // translation, its clip, the device's pixel ratio, whether colours change along the way.
    struct Case {
        double spacing, dx;
        QRect clip; // empty: none
        double ratio;
        bool switchColour;
    };
    for (const Case& c : {Case{0.05, 0, {}, 1, false}, Case{0.3, 123.4, {}, 1, false},
                          Case{1.0, 124 - 1e-9, {}, 1, false}, Case{1.0, 0.5, {}, 1, true},
                          Case{2.6, 7.25, {}, 1, false}, Case{0.8, -3.5, {40, 0, 120, 120}, 1, false},
                          Case{1.0, 10.25, {}, 2, false}}) {
        for (const auto& [top, height] : {std::pair{33.0, 30.0}, {26.5, 5.0}, {40.2, 11.6}}) {
            const std::vector<QRectF> rects = thinRectangles(random, c.spacing < 0.5 ? 900 : 200, c.spacing, top, height);
            const auto paint = [&](bool gathered) {
                QImage image = noise;
                image.setDevicePixelRatio(c.ratio);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing, true);
                if (!c.clip.isEmpty())
                    painter.setClipRect(c.clip);
                painter.translate(c.dx, 0);
                TimelinePainting::AntialiasedColumns batch;
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    const QColor& colour = !c.switchColour ? tertiary : i % 40 < 3 ? accent : i % 97 == 0 ? other : tertiary;
                    if (gathered)
                        batch.add(painter, rects[i], colour);
                    else
                        painter.fillRect(rects[i], colour);
                }
                batch.flush(painter);
                painter.end();
                return image;
            };
            EXPECT_EQ(paint(true), paint(false))
                << "spacing " << c.spacing << " translated " << c.dx << " ratio " << c.ratio << " rows " << top << "+"
                << height;
        }
    }
}

TEST(TimelinePaintingTest, MarkerSymbolsCopiedThroughAScrolledTranslationLandOnTheirPixels)
{
    // The same device place reached through a fractional translation or none: the same picture.
    const TimelineEventMarkerLayout layout = eventMarkerLayout(200);
    for (double dx : {124 - 1e-9, 0.5 - 1e-12, 0.5 + 1e-12, 37.25, 123.4, -6.999999999}) {
        for (double x : {40.0, 40.125, 40.6, 41.9}) {
            for (bool selected : {false, true}) {
                const auto paint = [&](double translation, double at) {
                    return drawn([&](QPainter& p) {
                        p.translate(translation, 0);
                        TimelineEventMarkerGlyph::paint(p, QRectF(at, 30.3, 26, layout.hitHeight),
                                                        TimelineEventMarkerKind::punch, selected, layout, false);
                    });
                };
                EXPECT_EQ(paint(dx, x), paint(0, x + dx)) << "at " << x << " through " << dx << " selected " << selected;
            }
        }
    }
}

} // namespace
