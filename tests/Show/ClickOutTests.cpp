/*
 * Checks how many beats a displayed bar has when the show's numbering can start at any bar, and
 * that four is the answer without a parsed MIDI file.
 */
#include "Show/ClickOut.h"

#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <limits>

using velmora::test::MidiBuilder;

namespace {

TEST(ClickOut, BeatsInBarFollowTheMeterOfTheDisplayedBar)
{
    EXPECT_EQ(ClickOut::beatsInBar(nullptr, 7, 1), 4);

    MidiBuilder midi;
    midi.tempo(120).timeSignature(3, 4).timeSignature(5, 4, 24); // 3/4 for bars 1-8, 5/4 from bar 9
    midi.track(1).note(60, 0, 40);
    const auto parser = MIDIParser::fromData(midi.bytes());
    ASSERT_EQ(parser.timeSignatures().back().barNumberAtStart, 9);

    struct Case { std::int64_t bar; std::int64_t startingBar; std::int64_t beats; };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Bar 109 counted from 101 is the file's bar 109 - 101 + 1 = 9, hence 5. Bars before the start
    // take the first meter, and the extreme pairs would overflow a plain 64-bit subtraction.
    for (auto c : {Case{8, 1, 3}, Case{9, 1, 5}, Case{109, 101, 5}, Case{108, 101, 3}, Case{-4, 1, 3},
                   Case{most, least, 5}, Case{least, most, 3}, Case{most, -1, 5}})
        EXPECT_EQ(ClickOut::beatsInBar(&parser, c.bar, c.startingBar), c.beats) << c.bar << " from " << c.startingBar;
}

} // namespace
