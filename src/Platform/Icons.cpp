/*
 * Turns a symbol name into an icon, from the icon theme where it has one and otherwise from
 * strokes drawn at paint time. A static table ties symbol names to theme names and also decides
 * which symbols exist, so the public lookups go through it. For a drawn icon, the engine stores
 * just the name; on each paint it picks a palette colour, wraps the target painter in a helper
 * that maps a 16-unit grid onto the box, and runs the strokes for that name. A new symbol
 * therefore needs both a table row and a drawing branch with the same spelling. The theme setup
 * changes Qt's global icon settings, which the theme lookup then depends on.
 */
#include "Platform/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// One table row. Both strings are literals read as Latin-1, so they must stay within that
// character set.
struct SymbolIcon {
    const char* symbol;
    const char* theme;
};

// Symbols are unique here but theme names are not: "go-next" and "format-text-bold" each serve two
// symbols, so a theme name cannot be mapped back to one symbol. The row order is what
// symbolNames() returns.
constexpr std::array table{
    SymbolIcon{"film.stack", "video-x-generic"},
    SymbolIcon{"display", "video-display"},
    SymbolIcon{"square.and.arrow.up", "document-export"},
    SymbolIcon{"square.and.pencil", "document-edit"},
    SymbolIcon{"music.note", "audio-x-generic"},
    SymbolIcon{"folder", "folder-open"},
    SymbolIcon{"magnifyingglass", "edit-find"},
    SymbolIcon{"xmark.circle.fill", "edit-clear"},
    SymbolIcon{"sidebar.left", "view-split-left-right"},
    SymbolIcon{"arrow.down.circle", "system-software-update"},
    SymbolIcon{"eye.slash", "view-hidden"},
    SymbolIcon{"number", "format-number-percent"},
    SymbolIcon{"textformat", "format-text-bold"},
    SymbolIcon{"clock", "chronometer"},
    SymbolIcon{"text.line.first.and.arrowtriangle.forward", "go-next"},
    SymbolIcon{"timer", "player-time"},
    SymbolIcon{"rectangle.trailinghalf.inset.filled", "view-split-left-right"},
    SymbolIcon{"circle", "draw-circle"},
    SymbolIcon{"line.3.horizontal", "view-list-text"},
    SymbolIcon{"rectangle.topthird.inset.filled", "view-split-top-bottom"},
    SymbolIcon{"rectangle", "draw-rectangle"},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning"},
    SymbolIcon{"chevron.right", "go-next"},
    SymbolIcon{"ellipsis", "overflow-menu"},
    SymbolIcon{"bold", "format-text-bold"},
    SymbolIcon{"italic", "format-text-italic"},
    SymbolIcon{"underline", "format-text-underline"},
    SymbolIcon{"chevron.left", "go-previous"},
    SymbolIcon{"checkmark.circle", "emblem-ok-symbolic"},
    SymbolIcon{"xmark", "window-close"},
    SymbolIcon{"doc.on.doc", "edit-copy"},
    SymbolIcon{"doc.on.clipboard", "edit-paste"},
    SymbolIcon{"arrow.triangle.branch", "vcs-branch"},
};

// Exact, case-sensitive linear search. The pointer refers to the static table, so it stays valid
// and must not be freed; null means the symbol is unknown.
const SymbolIcon* find(const QString& name)
{
    for (const auto& entry : table)
        if (name == QLatin1String(entry.symbol))
            return &entry;
    return nullptr;
}

// Draws one symbol on a 16 × 16 grid: strokes in the pen, filled shapes in the brush.
class SymbolPainter {
public:
    // The shorter side sets the scale and the grid is centred along the longer one: a 32 × 24 box
    // gives a scale of 1.5 and a 24 × 24 drawing that starts 4 to the right of the box's left
    // edge. The constructor changes the painter's pen and brush and does not put them back, so the
    // caller has to save and restore around it.
    SymbolPainter(QPainter& painter, const QRectF& box, const QColor& color)
        : painter_(painter), scale_(std::min(box.width(), box.height()) / 16.0),
          origin_(box.x() + (box.width() - 16 * scale_) / 2, box.y() + (box.height() - 16 * scale_) / 2), color_(color)
    {
        // The pen is 1.5 grid units wide and reaches 0.75 to each side of a path, so outlines have
        // to keep that distance from the grid's edge or they spill over it.
        QPen pen(color, 1.5 * scale_);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter_.setPen(pen);
        painter_.setBrush(Qt::NoBrush);
    }

    QPointF at(double x, double y) const { return origin_ + QPointF(x * scale_, y * scale_); }
    QRectF rect(double x, double y, double w, double h) const { return {at(x, y), QSizeF(w * scale_, h * scale_)}; }
    void line(double x1, double y1, double x2, double y2) { painter_.drawLine(at(x1, y1), at(x2, y2)); }
    // Draws one connected path instead of separate segments, so corners get the pen's round join.
    // To close a shape, repeat its first point at the end; the brush is off, so the inside stays
    // empty.
    void lines(std::initializer_list<std::pair<double, double>> points)
    {
        QPainterPath path;
        bool first = true;
        for (const auto& [x, y] : points) {
            first ? path.moveTo(at(x, y)) : path.lineTo(at(x, y));
            first = false;
        }
        painter_.drawPath(path);
    }
    void frame(double x, double y, double w, double h) { painter_.drawRoundedRect(rect(x, y, w, h), scale_, scale_); }
    // Uses the colour directly, without pen or brush, so the block covers exactly the given
    // rectangle with square corners.
    void fill(double x, double y, double w, double h) { painter_.fillRect(rect(x, y, w, h), color_); }
    void circle(double cx, double cy, double r) { painter_.drawEllipse(at(cx, cy), r * scale_, r * scale_); }
    void dot(double cx, double cy, double r)
    {
        // With the pen off, the radius is the true edge; the stroke would otherwise add 0.75
        // units, nearly doubling a dot of radius 0.9. Restoring brings the stroke pen back for the
        // lines that follow.
        painter_.save();
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(color_);
        painter_.drawEllipse(at(cx, cy), r * scale_, r * scale_);
        painter_.restore();
    }
    void triangle(std::initializer_list<std::pair<double, double>> corners)
    {
        QPolygonF polygon;
        for (const auto& [x, y] : corners)
            polygon << at(x, y);
        // The pen stays on here, unlike in dot(), so the filled shape gets rounded corners and
        // grows by half the stroke width.
        painter_.save();
        painter_.setBrush(color_);
        painter_.drawPolygon(polygon);
        painter_.restore();
    }
    // A letter filling most of the grid, for the text styles.
    void letter(const QString& text, bool bold, bool italic, bool underline)
    {
        QFont font = QGuiApplication::font();
        // Qt accepts only pixel sizes above zero, so a tiny box, where 13 × scale rounds to 0,
        // still gets 1.
        font.setPixelSize(std::max(1, qRound(13 * scale_)));
        font.setBold(bold);
        font.setItalic(italic);
        font.setUnderline(underline);
        painter_.save();
        painter_.setFont(font);
        painter_.drawText(rect(0, 0, 16, 16), Qt::AlignCenter, text);
        painter_.restore();
    }
    // Later strokes punch through what is drawn (the mark inside a filled circle).
    void punchOut() { painter_.setCompositionMode(QPainter::CompositionMode_Clear); }

private:
    // Borrowed from the caller, and must outlive this object.
    QPainter& painter_;
    double scale_;
    QPointF origin_;
    QColor color_;
};

// Names are matched exactly, and one without a branch draws nothing and reports nothing. The
// coordinates are grid units with y growing downwards.
void drawSymbol(const QString& name, SymbolPainter& s)
{
    const std::string symbol = name.toStdString();
    if (symbol == "film.stack") {
        s.frame(2, 5, 12, 9);
        s.line(4, 2.5, 12, 2.5);
        s.line(6.5, 7.5, 6.5, 11.5);
        s.triangle({{6.5, 7.5}, {10, 9.5}, {6.5, 11.5}});
    } else if (symbol == "display") {
        s.frame(1.5, 2.5, 13, 9);
        s.line(8, 11.5, 8, 13.5);
        s.line(5, 13.5, 11, 13.5);
    } else if (symbol == "square.and.arrow.up") {
        s.lines({{5, 7}, {3, 7}, {3, 14}, {13, 14}, {13, 7}, {11, 7}});
        s.line(8, 10, 8, 2);
        s.lines({{5, 5}, {8, 2}, {11, 5}});
    } else if (symbol == "square.and.pencil") {
        s.lines({{8, 3}, {2.5, 3}, {2.5, 13.5}, {13, 13.5}, {13, 8}});
        s.line(7, 9, 14, 2);
    } else if (symbol == "music.note") {
        s.dot(5.5, 12, 2.5);
        s.line(7.8, 12, 7.8, 2.5);
        s.lines({{7.8, 2.5}, {12, 4}, {12, 6.5}});
    } else if (symbol == "folder") {
        s.lines({{1.5, 13}, {1.5, 3.5}, {6, 3.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13}, {1.5, 13}});
    } else if (symbol == "magnifyingglass") {
        s.circle(6.5, 6.5, 4.5);
        s.line(10, 10, 14, 14);
    } else if (symbol == "xmark.circle.fill") {
        // The order matters: the disc must be there before punchOut(), and the cross comes last
        // because from then on strokes erase instead of paint. The mode lasts until the engine's
        // paint() restores the painter.
        s.dot(8, 8, 7);
        s.punchOut();
        s.line(5.5, 5.5, 10.5, 10.5);
        s.line(10.5, 5.5, 5.5, 10.5);
    } else if (symbol == "sidebar.left") {
        s.frame(1.5, 2.5, 13, 11);
        s.line(6, 2.5, 6, 13.5);
    } else if (symbol == "arrow.down.circle") {
        s.circle(8, 8, 6.5);
        s.line(8, 4.5, 8, 11.5);
        s.lines({{5, 8.5}, {8, 11.5}, {11, 8.5}});
    } else if (symbol == "eye.slash") {
        // The outline ends on its first point to close the eye.
        s.lines({{1.5, 8}, {4, 5}, {8, 4}, {12, 5}, {14.5, 8}, {12, 11}, {8, 12}, {4, 11}, {1.5, 8}});
        s.circle(8, 8, 2);
        s.line(2.5, 14, 13.5, 2);
    } else if (symbol == "number") {
        s.line(6.5, 2, 5, 14);
        s.line(11, 2, 9.5, 14);
        s.line(2.5, 6, 13.5, 6);
        s.line(2, 10, 13, 10);
    } else if (symbol == "textformat") {
        s.letter(QStringLiteral("Aa"), false, false, false);
    } else if (symbol == "clock" || symbol == "timer") {
        // The timer sits one unit lower than the clock: its circle then tops out at 9 - 6 = 3,
        // leaving room for the bar at 1.5.
        s.circle(8, symbol == "timer" ? 9 : 8, 6);
        const double cy = symbol == "timer" ? 9 : 8;
        s.line(8, cy, 8, cy - 3.5);
        s.line(8, cy, 10.5, cy + 1.5);
        if (symbol == "timer")
            s.line(6.5, 1.5, 9.5, 1.5);
    } else if (symbol == "text.line.first.and.arrowtriangle.forward") {
        s.line(2, 3.5, 14, 3.5);
        s.line(6, 8, 14, 8);
        s.line(6, 12.5, 14, 12.5);
        s.triangle({{1.5, 6}, {4, 8}, {1.5, 10}});
    } else if (symbol == "rectangle.trailinghalf.inset.filled") {
        s.frame(1.5, 2.5, 13, 11);
        // The block ends at x = 12.5 and the frame runs at 14.5, so a gap remains visible inside
        // the stroke.
        s.fill(8.5, 4.5, 4, 7);
    } else if (symbol == "circle") {
        s.circle(8, 8, 6);
    } else if (symbol == "line.3.horizontal") {
        for (double y : {4.0, 8.0, 12.0})
            s.line(2, y, 14, y);
    } else if (symbol == "rectangle.topthird.inset.filled") {
        s.frame(1.5, 2.5, 13, 11);
        s.fill(3.5, 4.5, 9, 2.5);
    } else if (symbol == "rectangle") {
        s.frame(1.5, 3.5, 13, 9);
    } else if (symbol == "exclamationmark.triangle") {
        s.lines({{8, 1.5}, {15, 14}, {1, 14}, {8, 1.5}});
        s.line(8, 6, 8, 9.5);
        s.dot(8, 11.8, 0.9);
    } else if (symbol == "chevron.right") {
        s.lines({{6, 3}, {11, 8}, {6, 13}});
    } else if (symbol == "chevron.left") {
        s.lines({{10, 3}, {5, 8}, {10, 13}});
    } else if (symbol == "ellipsis") {
        for (double x : {3.0, 8.0, 13.0})
            s.dot(x, 8, 1.5);
    } else if (symbol == "bold") {
        s.letter(QStringLiteral("B"), true, false, false);
    } else if (symbol == "italic") {
        s.letter(QStringLiteral("I"), false, true, false);
    } else if (symbol == "underline") {
        s.letter(QStringLiteral("U"), false, false, true);
    } else if (symbol == "checkmark.circle") {
        s.circle(8, 8, 6.5);
        s.lines({{5, 8.5}, {7.2, 10.7}, {11, 5.5}});
    } else if (symbol == "xmark") {
        s.line(3.5, 3.5, 12.5, 12.5);
        s.line(12.5, 3.5, 3.5, 12.5);
    } else if (symbol == "doc.on.doc") {
        // Only the left and top edges of the rear sheet are drawn, since the front frame does not
        // cover what lies behind it.
        s.lines({{2, 11}, {2, 2}, {10, 2}});
        s.frame(5, 5, 9, 9.5);
    } else if (symbol == "doc.on.clipboard") {
        s.frame(2.5, 3, 11, 11.5);
        s.fill(5.5, 1.5, 5, 3);
    } else if (symbol == "arrow.triangle.branch") {
        s.line(5, 14, 5, 3);
        s.lines({{5, 10}, {11, 6}, {11, 3}});
        s.lines({{3, 5}, {5, 3}, {7, 5}});
        s.lines({{9, 5}, {11, 3}, {13, 5}});
    }
}

// Keeps the name rather than a rendered image, so each paint is made for the requested size and
// the current palette.
class DrawnSymbolEngine final : public QIconEngine {
public:
    explicit DrawnSymbolEngine(QString name) : name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The palette's text colour at the time of drawing, so the symbol follows the app's look.
        const QPalette palette = QGuiApplication::palette();
        // Only the disabled mode gets its own colour; normal, active and selected icons look the
        // same, and the on/off state is ignored.
        const QColor color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        // Protects the caller's painter from the pen, brush, antialiasing and composition mode set
        // while drawing.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        SymbolPainter symbol(*painter, rect, color);
        drawSymbol(name_, symbol);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, and the symbol covers only part of it, so it has to
        // be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new DrawnSymbolEngine(name_); }
    QString key() const override { return QStringLiteral("VelmoraDrawnSymbol"); }
    // Reports the symbol name, such as "folder", not the theme name "folder-open".
    QString iconName() override { return name_; }

private:
    QString name_;
};

} // namespace

QString Icons::themeName(const QString& name)
{
    const SymbolIcon* entry = find(name);
    return entry ? QString::fromLatin1(entry->theme) : QString();
}

QStringList Icons::symbolNames()
{
    QStringList names;
    for (const auto& entry : table)
        names << QString::fromLatin1(entry.symbol);
    return names;
}

QIcon Icons::drawnSymbol(const QString& name)
{
    // The table check gives an unknown name a null icon, which callers can test for, instead of a
    // valid icon that paints nothing. QIcon takes ownership of the engine.
    return find(name) ? QIcon(new DrawnSymbolEngine(name)) : QIcon();
}

QIcon Icons::symbol(const QString& name)
{
    const SymbolIcon* entry = find(name);
    if (!entry)
        return {};
    // The theme is asked on each call, so the choice between themed and drawn icon reflects the
    // theme settings at that moment.
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry->theme));
    if (!themed.isNull())
        return themed;
    return drawnSymbol(name);
}

void Icons::useInstalledThemeAsFallback()
{
    const QString theme = QString::fromLatin1(installedTheme);
    // Platforms without a desktop theme (offscreen among them) search no system folder at all.
    QStringList paths = QIcon::themeSearchPaths();
    // Each data folder is tried with "/icons" added, so /usr/share gives /usr/share/icons. Folders
    // that are missing or already listed are skipped, and new ones go to the end, so existing
    // paths keep their priority and a repeated call adds no duplicates.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(theme);
    // A desktop that names no theme leaves Qt looking in none (the fallback included), and
    // "hicolor" is only the base every theme inherits.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(theme);
}
