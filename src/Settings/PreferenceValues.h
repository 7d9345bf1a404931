#pragma once

#include "State/AppStateTypes.h"

#include <QColor>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// The value rules shared by the remembered preferences and the settings profiles.
namespace PreferenceValues {

// Every text gives a colour: trimmed, "#" removed, the leading hexadecimal digits as RGB; none give black.
QColor color(std::string_view text);
// A width or size: a finite value above 0 held to the range, anything else the fallback.
double bounded(double value, double low, double high, double fallback);
// Held to 0...1; not-a-number gives 0.
double opacity(double value);

// The ranges the appearance editor gives the overlay texts: sizes in points and offsets in
// canvas points; a stored value outside is held to them (not-a-number gives the low end).
inline constexpr double minimumFontSize = 4;
inline constexpr double maximumFontSize = 250;
inline constexpr double maximumOffset = 2000;
double fontSize(double value);
double offset(double value);
// A font family name no longer than this is taken as it is; a longer one is no font at all.
inline constexpr std::size_t maximumFontNameLength = 256;
bool isSaneFontName(std::string_view name);

// A stored recent-file list: its entries in stored order (newest first), an entry that does not
// read skipped, at most `limit` of them. Nothing when the bytes are not a JSON array.
std::optional<std::vector<AppStateTypes::RecentFileEntry>> recentFiles(std::string_view bytes, std::size_t limit);

} // namespace PreferenceValues
