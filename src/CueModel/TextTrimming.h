#pragma once

#include <string_view>

// `text` without the Unicode white space and line breaks (UTF-8) at both ends.
std::string_view trimmingWhitespace(std::string_view text);
// `text` without the ASCII white space (space, tab, line feed, carriage return, vertical tab, form
// feed) at both ends.
std::string_view trimmingAsciiWhitespace(std::string_view text);
