#include "Overlay/OverlayTypography.h"

#include <QCache>
#include <QFontDatabase>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>

namespace {

std::atomic<std::uint64_t> builtCount{0};

struct FontCache {
    std::mutex lock;
    QCache<QString, QFont> fonts{256};
};

FontCache& cache()
{
    static FontCache instance; // made once, thread-safely, by the first request
    return instance;
}

std::string shortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

QString familyOf(const std::string& name)
{
    return name.empty() ? QStringLiteral("Arial") : QString::fromStdString(name);
}

// The common faces that fontconfig serves with a metric-compatible face (its metric aliases):
// a document naming one of them lays out the same with the stand-in.
QString metricStandIn(const QString& family)
{
    static const std::pair<const char*, const char*> aliases[] = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"arimo", "Liberation Sans"},          {"arial narrow", "Liberation Sans Narrow"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"tinos", "Liberation Serif"},         {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},        {"cousine", "Liberation Mono"}};
    const QString lower = family.toLower();
    for (const auto& [name, standIn] : aliases)
        if (lower == QLatin1String(name))
            return QString::fromLatin1(standIn);
    return {};
}

// Layout is measured at the reference size and drawn scaled, so glyph outlines must not snap to
// the pixel grid of one size. Qt sizes fonts in whole pixels: a fractional size rounds.
void prepare(QFont& font, double pixelSize, bool bold, bool italic)
{
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
}

} // namespace

namespace OverlayTypography {

double clampedSize(double size)
{
    if (!std::isfinite(size))
        return 52;
    return std::clamp(size, 4.0, 250.0);
}

std::string cacheKey(const std::string& name, double size, bool bold, bool italic, double scale)
{
    return std::to_string(QString::fromStdString(name).size()) + ":" + name + ":" + shortestText(size) + ":" +
           (bold ? "true" : "false") + ":" + (italic ? "true" : "false") + ":" + shortestText(scale);
}

bool isAvailable(const std::string& name)
{
    const QString family = familyOf(name);
    if (QFontDatabase::hasFamily(family))
        return true;
    const QString standIn = metricStandIn(family);
    return !standIn.isEmpty() && QFontDatabase::hasFamily(standIn);
}

QString standInFace(const std::string& name)
{
    const QString family = familyOf(name);
    if (QFontDatabase::hasFamily(family))
        return {};
    const QString standIn = metricStandIn(family);
    return !standIn.isEmpty() && QFontDatabase::hasFamily(standIn) ? standIn : QString();
}

QFont font(const std::string& name, double size, bool bold, bool italic, double scale)
{
    const double clamped = clampedSize(size);
    const QString key = QString::fromStdString(cacheKey(name, clamped, bold, italic, scale));
    // Only installed families are cached, so a cached font needs no asking of the font database, which
    // costs as much as drawing a frame's texts.
    {
        std::lock_guard guard(cache().lock);
        if (const QFont* cached = cache().fonts.object(key))
            return *cached;
    }
    const bool installed = isAvailable(name);
    QFont made = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (installed) {
        const QString family = familyOf(name);
        const QString standIn = metricStandIn(family);
        made = QFont(QFontDatabase::hasFamily(family) || standIn.isEmpty() ? family : standIn);
    }
    prepare(made, clamped * (std::isfinite(scale) && scale > 0 ? scale : 1), bold, italic);
    ++builtCount;
    if (installed) {
        std::lock_guard guard(cache().lock);
        cache().fonts.insert(key, new QFont(made));
    }
    return made;
}

std::uint64_t fontsBuilt()
{
    return builtCount.load();
}

} // namespace OverlayTypography
