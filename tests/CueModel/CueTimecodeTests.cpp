/*
 * Checks how times become frame counts and SMPTE text, and how typed timecode fields become times
 * again. The tests first settle which frame rate applies, then print times with it, then feed the
 * printed fields back through the entry and expect the same time. Rate, start timecode and show
 * are shared state that both directions read, so a test sets them before it prints or parses.
 * Inside a show the act supplies the origin and the texts lose their hundredths.
 */
#include "CueTimingFixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace velmora::test;
using FrameRate = AppState::FrameRate;

namespace {

// The random id matters because a show selects its act by id, so two acts must not share one.
ShowAct actAt(double frameRate, const std::string& origin = "01:00:00:00")
{
    ShowAct act;
    act.id = Uuid::random();
    act.origin = origin;
    act.frameRate = frameRate;
    return act;
}

// One minute of drop-frame labels at 29.97: 1,800 frames, from 01:00:00;00 to 01:01:00;02.
constexpr double dropFrameMinute = 1800 * 1001 / 30000.0;

ShowProject showWith(std::vector<ShowAct> acts)
{
    ShowProject show;
    show.name = "Show";
    show.acts = std::move(acts);
    return show;
}

// A cue whose MIDI file carries an SMPTE offset with this rate code (0: 24, 1: 25, 2: 29.97, 3: 30).
AppState::ParserRef cueWithSMPTERate(int rateCode)
{
    MidiBuilder midi;
    // The first byte of an SMPTE offset holds the rate code in bits 5 and 6 and the hour in the
    // low five bits. Code 2 with hour 1 gives 2 << 5 | 1 = 65.
    midi.tempo(120).timeSignature(4, 4).smpteOffset({static_cast<std::uint8_t>(rateCode << 5 | 1), 0, 0, 0, 0});
    midi.track(1).note(60, 0, 16);
    return parsedCue(midi);
}

struct Fields {
    int h, m, s, f, sub;
};

// The five numbers of "HH:MM:SS:FF.hh" (or with ";"), as the readout's entry fields hold them.
Fields fieldsOf(const std::string& text)
{
    Fields fields{};
    char separator = 0;
    // Reading the separator with %c accepts both numbering styles, and it counts as the sixth
    // conversion. The check does not stop the test, so fields that could not be read stay 0.
    EXPECT_EQ(std::sscanf(text.c_str(), "%d:%d:%d%c%d.%d", &fields.h, &fields.m, &fields.s, &separator, &fields.f,
                          &fields.sub),
              6)
        << text;
    return fields;
}

} // namespace

TEST(FrameRates, ExactRatesCountFramesWithOneRounding)
{
    using AppStateTypes::exactRate;
    EXPECT_EQ(exactRate(FrameRate::twentyThreeNineEight), (AppStateTypes::ExactRate{24000, 1001}));
    EXPECT_EQ(exactRate(FrameRate::twentyNineNineSeven), (AppStateTypes::ExactRate{30000, 1001}));
    EXPECT_EQ(exactRate(FrameRate::fiftyNineNineFour), (AppStateTypes::ExactRate{60000, 1001}));
    for (FrameRate rate : AppStateTypes::allFrameRates) {
        EXPECT_NEAR(exactRate(rate).value(), AppStateTypes::rawValue(rate), 0.001);
        EXPECT_EQ(AppStateTypes::id(rate), AppStateTypes::rawValue(rate));
    }
    EXPECT_EQ(AppStateTypes::frameCount(0.28, FrameRate::twentyFive), 7);
    // 3600 × 30000 / 1001 is about 107,892.1, so an hour holds 107,892 whole frames, not 108,000.
    EXPECT_EQ(AppStateTypes::frameCount(3600, FrameRate::twentyNineNineSeven), 107892);
    // The exact end of five frames must count as 5, even if the division leaves the product a hair
    // below it.
    EXPECT_EQ(AppStateTypes::frameCount(1001.0 / 24000.0 * 5, FrameRate::twentyThreeNineEight), 5);
    EXPECT_EQ(AppStateTypes::frameCount(-1, FrameRate::sixty), 0);
    EXPECT_EQ(AppStateTypes::frameCount(std::nan(""), FrameRate::sixty), 0);
    // 2^53 is the ceiling: beyond it a double can no longer hold each whole number, so larger
    // counts are held there.
    EXPECT_EQ(AppStateTypes::frameCount(1e300, FrameRate::sixty), 9007199254740992);
}

TEST(FrameRates, AMeasuredRateMapsOnlyWithinAThousandth)
{
    using AppStateTypes::frameRateFromSourceRate;
    EXPECT_EQ(frameRateFromSourceRate(23.976023976), FrameRate::twentyThreeNineEight);
    EXPECT_EQ(frameRateFromSourceRate(29.970029), FrameRate::twentyNineNineSeven);
    EXPECT_EQ(frameRateFromSourceRate(59.94005994), FrameRate::fiftyNineNineFour);
    EXPECT_EQ(frameRateFromSourceRate(24.0009), FrameRate::twentyFour);
    // 24.0009 passes above, but 24.001 is already refused. 48 is a real rate but not one of those
    // supported, and NaN or infinity match nothing.
    for (double refused : {24.001, 23.9, 48.0, 0.0, -24.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(frameRateFromSourceRate(refused), std::nullopt) << refused;
    EXPECT_EQ(frameRateFromSourceRate(std::nullopt), std::nullopt);
    // The exact constructor has no tolerance at all.
    EXPECT_EQ(AppStateTypes::frameRateFromRawValue(29.97002997), std::nullopt);
}

TEST_F(CueTimingTest, ProjectFrameRateFallsThroughActCueAndFileToTwentyFour)
{
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyFour);
    // The selected frame rate has its own default and does not feed the project's rate.
    EXPECT_EQ(app.selectedFrameRate(), FrameRate::sixty);

    app.setMidiParser(cueWithSMPTERate(2));
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyNineNineSeven);
    app.setCueFrameRate(26.0); // not one of the eight: passed over
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyNineNineSeven);
    app.setCueFrameRate(25.0);
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyFive);

    // 23.98 is not a raw value: the raw one must lie within 0.001 of 24000/1001, about 23.976. The
    // act is therefore passed over and the cue's 25 applies.
    app.setShow(showWith({actAt(23.98)}));
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyFive);
    app.setShow(showWith({actAt(23.98), actAt(50)}));
    app.modifyShow([](auto& show) { show->selectedActID = show->acts[1].id; });
    EXPECT_EQ(app.projectFrameRate(), FrameRate::fifty);
    // A show without acts has no rate to give, so the cue's applies again.
    app.setShow(showWith({}));
    EXPECT_EQ(app.projectFrameRate(), FrameRate::twentyFive);

    app.setShow(std::nullopt);
    app.setCueFrameRate(std::nullopt);
    app.setMidiParser(cueWithSMPTERate(3));
    EXPECT_EQ(app.projectFrameRate(), FrameRate::thirty);
}

TEST_F(CueTimingTest, SMPTETextOfAProjectTimeAddsTheStartTimecodeAndHundredths)
{
    app.setCueFrameRate(25.0);
    // 1.5 s at 25 is 37.5 frames: one second, 12 frames and 50 hundredths of the next.
    EXPECT_EQ(app.smpteString(1.5), "01:00:01:12.50");
    EXPECT_EQ(app.smpteString(-2), "00:59:58:00.00");
    app.smpteTimecode = "00:00:00:00";
    EXPECT_EQ(app.smpteString(-2), "00:00:00:00.00");
    EXPECT_EQ(app.smpteString(std::nan("")), "00:00:00:00.00");
    app.smpteTimecode = "not a timecode";
    // An unreadable start timecode counts as zero, so the text shows the bare project time.
    EXPECT_EQ(app.smpteString(1.5), "00:00:01:12.50");

    app.setCueFrameRate(29.97);
    app.smpteTimecode = "01:00:00;00";
    EXPECT_EQ(app.smpteString(0), "01:00:00;00.00");
    EXPECT_EQ(app.smpteString(dropFrameMinute), "01:01:00;02.00");
    // 60 s is 1,798.2 frames at 29.97. Frame 1,798 is 59 × 30 + 28, still short of the minute, and
    // the rest gives .20.
    EXPECT_EQ(app.smpteString(60), "01:00:59;28.20");
    app.smpteTimecode = "01:00:00:00";
    EXPECT_EQ(app.smpteString(0), "01:00:00:00.00");

    app.setCueFrameRate(24.0);
    EXPECT_EQ(app.smpteString(200000), "47:59:59:23.00"); // counting stops at the last label
}

TEST_F(CueTimingTest, HundredthsStayWithinTheFrameTheTextNames)
{
    app.setCueFrameRate(25.0);
    app.smpteTimecode = "00:00:00:00";
    // Just before frame 25: the text already names that frame, so nothing may be added to it.
    EXPECT_EQ(app.smpteString((25 - 0.000005) / 25), "00:00:01:00.00");
    EXPECT_EQ(app.smpteString((25 - 0.001) / 25), "00:00:00:24.99");
    // The position is 25.996 frames. Rounding would give 100 hundredths, which the two digits
    // cannot hold, so it stays at 99.
    EXPECT_EQ(app.smpteString((25 + 0.996) / 25), "00:00:01:00.99");
    for (int k = 0; k < 2000; ++k) {
        const std::string text = app.smpteString(k * 0.0137);
        const int hundredths = std::stoi(text.substr(text.size() - 2));
        EXPECT_GE(hundredths, 0);
        EXPECT_LE(hundredths, 99);
    }
}

TEST_F(CueTimingTest, SMPTEEntryIsReadAtTheDisplayedRateAndNeverBeforeTheTimelineStart)
{
    app.setCueFrameRate(25.0);
    app.setPlayheadPosition(12.5);
    EXPECT_EQ(app.projectTime(0, 59, 58, 0, 0), 0); // no count-in, no early events: the timeline starts at 0
    EXPECT_EQ(app.projectTime(1, 0, 1, 12, 50), 1.5);

    // The streamer hits at 0 and lasts 2 s, so the timeline now starts at -2. The first entry
    // lands exactly there; the second would be -10 and is held to -2.
    app.setActiveStreamers({streamerAt(0, 2)});
    EXPECT_EQ(app.projectTime(0, 59, 58, 0, 0), -2);
    EXPECT_EQ(app.projectTime(0, 59, 50, 0, 0), -2);

    // Entries the timecode cannot hold leave the playhead where it is.
    EXPECT_EQ(app.projectTime(1, 60, 0, 0, 0), 12.5);
    EXPECT_EQ(app.projectTime(48, 0, 0, 0, 0), 12.5);
    EXPECT_EQ(app.projectTime(1, 0, 0, 25, 0), 12.5);
    EXPECT_EQ(app.projectTime(1, 0, 0, -1, 0), 12.5);
    app.smpteTimecode = "01:00:00;00"; // drop frame at 25 fps does not exist
    EXPECT_EQ(app.projectTime(1, 0, 1, 0, 0), 12.5);
    app.smpteTimecode = "garbage";
    EXPECT_EQ(app.projectTime(1, 0, 1, 0, 0), 12.5);

    app.setCueFrameRate(29.97);
    app.smpteTimecode = "01:00:00;00";
    EXPECT_EQ(app.projectTime(1, 1, 0, 0, 0), 12.5); // frame 0 is skipped in minute 1
    EXPECT_NEAR(app.projectTime(1, 1, 0, 2, 0), dropFrameMinute, 1e-9);
}

TEST_F(CueTimingTest, SMPTETextsRoundTripThroughTheEntryAtEveryRate)
{
    app.setActiveStreamers({streamerAt(0, 30)}); // the timeline starts at -30 s
    app.smpteTimecode = "00:00:10:00";
    for (FrameRate rate : AppStateTypes::allFrameRates) {
        const double fps = AppStateTypes::rawValue(rate);
        const double exact = AppStateTypes::exactRate(rate).value();
        // Drop-frame labels exist just for these two rates, so the semicolon origin is skipped for
        // the others.
        const bool canDrop = rate == FrameRate::twentyNineNineSeven || rate == FrameRate::fiftyNineNineFour;
        for (const char* origin : {"01:00:00:00", "01:00:00;00"}) {
            if (std::string(origin).find(';') != std::string::npos && !canDrop)
                continue;
            app.setCueFrameRate(fps);
            app.smpteTimecode = origin;
            ASSERT_EQ(app.projectFrameRate(), rate);
            for (double t : {-30.0, -1.25, 0.0, 0.5, 1.0 / exact, 59.99, 60.0, 61.37, 599.97, 600.0, 3599.99, 7261.4}) {
                SCOPED_TRACE(std::string(AppStateTypes::label(rate)) + " " + origin + " t=" + std::to_string(t));
                const std::string text = app.smpteString(t);
                const Fields f = fieldsOf(text);
                const double back = app.projectTime(f.h, f.m, f.s, f.f, f.sub);
                EXPECT_NEAR(back, t, 0.0101 / exact + 1e-9); // hundredths are rounded, then held below 100
                // The text must also be stable: printing the time that was read back gives the
                // same label again.
                EXPECT_EQ(app.smpteString(back), text);
            }
            // A whole frame reads back exactly.
            for (long frame : {0L, 1L, 1799L, 1800L, 17982L, 107892L}) {
                // At 29.97 ten drop-frame minutes are 10 × 1,800 - 9 × 2 = 17,982 frames, since
                // the tenth minute skips no labels, and an hour is six times that, 107,892.
                const double t = static_cast<double>(frame) / exact;
                const Fields f = fieldsOf(app.smpteString(t));
                EXPECT_NEAR(app.projectTime(f.h, f.m, f.s, f.f, f.sub), t, 1e-7) << frame;
            }
        }
    }
}

TEST_F(CueTimingTest, PlayheadClockTextTruncatesHundredthsAndKeepsMinutesWhole)
{
    // Minutes do not roll over into hours, and the sign survives even when minutes and seconds are
    // 0. 1.15 and 0.29 times 100 fall just below 115 and 29 in a double, so plain truncation would
    // show one hundredth too few.
    const std::pair<double, const char*> rows[] = {
        {-65.25, "-1:05.25"}, {4500, "75:00.00"}, {0.999, "0:00.99"}, {0, "0:00.00"}, {59.5, "0:59.50"},
        {1.15, "0:01.15"}, {0.29, "0:00.29"}, {-0.999, "-0:00.99"}};
    for (const auto& [position, text] : rows) {
        app.setPlayheadPosition(position);
        EXPECT_EQ(app.playheadTimeFormatted(), text) << position;
    }
    app.setCueFrameRate(25.0);
    app.setPlayheadPosition(1.5);
    EXPECT_EQ(app.playheadSMPTEFormatted(), "01:00:01:12.50");
}

TEST_F(CueTimingTest, InAShowTheTextsFollowTheActFilmWithoutHundredths)
{
    EXPECT_EQ(app.showOriginSeconds(), 3600);
    EXPECT_EQ(app.selectedCueFilmStart(), 0);
    app.setShow(showWith({actAt(25)}));
    app.smpteTimecode = "01:00:10:00";
    EXPECT_EQ(app.showOriginSeconds(), 3600);
    // The film start is the cue's start timecode less the act's origin: 01:00:10:00 - 01:00:00:00
    // = 10 s.
    EXPECT_EQ(app.selectedCueFilmStart(), 10);
    EXPECT_EQ(app.smpteString(1.5), "01:00:11:12");
    EXPECT_EQ(app.smpteString(-20000), "00:00:00:00");

    app.setPlayheadPosition(1);
    EXPECT_EQ(app.playheadSMPTEFormatted(), "01:00:11:00");
    app.setIsShowPlayback(true);
    // During show playback the text follows the show position, so the playhead at 1 s no longer
    // counts: 3600 + 20 gives 01:00:20:00.
    app.showPosition = 20;
    EXPECT_EQ(app.playheadSMPTEFormatted(), "01:00:20:00");

    app.setShow(showWith({actAt(29.97, "01:00:00;00")}));
    app.smpteTimecode = "01:00:00;00";
    app.setIsShowPlayback(false);
    app.setPlayheadPosition(dropFrameMinute);
    EXPECT_EQ(app.playheadSMPTEFormatted(), "01:01:00;02");
    // The entry takes the act origin's drop-frame numbering.
    EXPECT_NEAR(app.projectTime(1, 1, 0, 2, 0), dropFrameMinute, 1e-9);

    app.setShow(showWith({actAt(25, "garbage")}));
    EXPECT_EQ(app.showOriginSeconds(), 0);
}
