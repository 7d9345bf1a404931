/*
 * Guesses which column of a freshly read table plays each role by comparing its headers with short
 * lists of usual names.
 */
#include "VisualEvents/EventImportRequest.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The first header, in header order, whose lower-case text is one of `names`; -1 when none is.
int firstHeader(const std::vector<std::string>& headers, std::initializer_list<std::string_view> names)
{
    for (std::size_t index = 0; index < headers.size(); ++index) {
        std::string lower = headers[index];
        // Only A to Z are folded, so UTF-8 bytes pass unchanged whatever the locale.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        if (std::find(names.begin(), names.end(), lower) != names.end())
            return static_cast<int>(index);
    }
    return -1;
}

} // namespace

DelimitedEvents::Mapping EventImportRequest::suggestedMapping() const
{
    // With the headers "Name", "TC", "Start" the timecode is column 1, because header order
    // decides and not the order of the names given here.
    return {firstHeader(table.headers, {"timecode", "start", "tc"}), firstHeader(table.headers, {"type", "kind"}),
            firstHeader(table.headers, {"label", "name", "description"}), firstHeader(table.headers, {"id", "event id"})};
}
