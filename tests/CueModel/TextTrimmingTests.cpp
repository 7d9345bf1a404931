#include "CueModel/TextTrimming.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextTrimming, BothTrimsTakeSpacesAtTheEndsOnlyAndOnlyTheUnicodeTrimTakesWideOnes)
{
    const struct {
        std::string text, unicode, ascii;
    } cases[] = {
        {"", "", ""},
        {" \t\n\r\v\f", "", ""},
        {"  1M1 Opening \n", "1M1 Opening", "1M1 Opening"},
        {"\t01:00:00:00 \r\n", "01:00:00:00", "01:00:00:00"},
        // No-break and ideographic spaces, a hair space and a line separator.
        {"\xC2\xA0" "Cue" "\xE3\x80\x80", "Cue", "\xC2\xA0" "Cue" "\xE3\x80\x80"},
        {" \xE2\x80\x8A" "A B" "\xE2\x80\xA8", "A B", "\xE2\x80\x8A" "A B" "\xE2\x80\xA8"},
        // A zero-width space is no white space; a character whose last byte is A0 stays whole.
        {"\xE2\x80\x8B" "Cue", "\xE2\x80\x8B" "Cue", "\xE2\x80\x8B" "Cue"},
        {"Caf\xC3\xA0 ", "Caf\xC3\xA0", "Caf\xC3\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(trimmingWhitespace(c.text)), c.unicode) << c.text;
        EXPECT_EQ(std::string(trimmingAsciiWhitespace(c.text)), c.ascii) << c.text;
    }
}
