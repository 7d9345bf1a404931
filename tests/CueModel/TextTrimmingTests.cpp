#include "CueModel/TextTrimming.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextTrimming, UnicodeTrimTakesEverySpaceAndLineBreakAtTheEndsOnly)
{
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  1M1 Opening \n", "1M1 Opening"},
        {"\xC2\xA0" "Cue" "\xE3\x80\x80", "Cue"},                      // no-break and ideographic spaces
        {"\xE2\x80\x8A" "A B" "\xE2\x80\xA8", "A B"},                  // hair space, line separator
        {"\xE2\x80\x8B" "Cue", "\xE2\x80\x8B" "Cue"},                  // a zero-width space is no white space
        {"Caf\xC3\xA0", "Caf\xC3\xA0"},                                // a character ending in A0 stays whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(trimmingWhitespace(c.text)), c.trimmed) << c.text;
}

TEST(TextTrimming, AsciiTrimLeavesUnicodeSpaces)
{
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\t01:00:00:00 \r\n", "01:00:00:00"},
        {" Act 2 ", "Act 2"},
        {"\xC2\xA0" "Act" "\xC2\xA0", "\xC2\xA0" "Act" "\xC2\xA0"},
        {"Caf\xC3\xA0 ", "Caf\xC3\xA0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(trimmingAsciiWhitespace(c.text)), c.trimmed) << c.text;
}
