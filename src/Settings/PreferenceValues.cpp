/*
 * Turns stored preference values into usable ones: numbers are held to a range or swapped for a
 * fallback, and a recent-file list is decoded entry by entry. The functions keep no state, so they
 * can be called in any order.
 */
#include "Settings/PreferenceValues.h"

#include "CueModel/PaletteColorQt.h"

#include <algorithm>
#include <cmath>

namespace PreferenceValues {

QColor color(std::string_view text) { return qColorFromHex(text).value_or(QColor::fromRgbF(0, 0, 0, 1)); }

// An infinite value gives the fallback, not `high`. With a range of 4 to 250, 1 is raised to 4 but
// 0 gives the fallback.
double bounded(double value, double low, double high, double fallback)
{
    return std::isfinite(value) && value > 0 ? std::clamp(value, low, high) : fallback;
}

double opacity(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

namespace {

// Not-a-number is tested first because std::clamp would return it unchanged; infinities clamp to
// the nearer end.
double held(double value, double low, double high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

} // namespace

double fontSize(double value) { return held(value, minimumFontSize, maximumFontSize); }

double offset(double value) { return held(value, -maximumOffset, maximumOffset); }

bool isSaneFontName(std::string_view name) { return !name.empty() && name.size() <= maximumFontNameLength; }

std::optional<std::vector<AppStateTypes::RecentFileEntry>> recentFiles(std::string_view bytes, std::size_t limit)
{
    Json list;
    try {
        list = StoredFormat::parse(bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    if (!list.is_array())
        return std::nullopt;
    std::vector<AppStateTypes::RecentFileEntry> entries;
    for (const Json& stored : list) {
        // Skipped entries do not count: with a limit of 2 and a bad first entry, the second and
        // third are returned.
        if (entries.size() >= limit)
            break;
        try {
            entries.push_back(AppStateTypes::RecentFileEntry::fromJSON(stored));
        } catch (const DecodingError&) {
            // One entry that does not read costs that entry alone.
        }
    }
    return entries;
}

} // namespace PreferenceValues
