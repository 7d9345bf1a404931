/*
 * Checks the click events computed for a whole show: their order, accents, end times and the error
 * for a cue without MIDI. They are worked out from the cues of the show and from the parsers the
 * app keeps by cue ID, so a test can alter one and leave the other. Each call of clicks() computes
 * them anew, which lets a test compare the results before and after a change.
 */
#include "ShowEditor/ShowEditorFixture.h"

using velmora::test::ShowEditorFixture;

namespace {

class ShowClicks : public ShowEditorFixture {
protected:
    // Applies the change to every cue of that name in the active act; a name that matches nothing
    // changes nothing and raises no failure.
    void editCue(const std::string& name, const std::function<void(ShowCue&)>& change)
    {
        app.modifyShow([&](std::optional<ShowProject>& show) {
            for (ShowCue& cue : show->acts[show->activeIndex()].cues)
                if (cue.name == name)
                    change(cue);
        });
    }
    std::vector<ClickTrackExporter::Event> clicks() { return AppState::showExportClicks(*app.show(), app.cueParsers); }
};

} // namespace

TEST_F(ShowClicks, OverlappingCuesNeverClickTwiceAndDisabledCuesAreSilent)
{
    makeShow({"A", "B"});
    editCue("B", [](ShowCue& cue) { cue.project.smpteTimecode = "01:00:04:00"; }); // 4 s into A's 8 s
    const auto events = clicks();
    ASSERT_FALSE(events.empty());
    // A spans 0 to 8 s and B 4 to 12 s, so both could click between 4 and 8 s. The strict
    // comparison also demands ascending order.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_GT(events[i].time, events[i - 1].time + 1e-6) << "two clicks at " << events[i].time;
    EXPECT_GE(events.front().time, 0);
    EXPECT_GT(events.back().time, 8); // B runs on after A has ended

    editCue("B", [](ShowCue& cue) { cue.enabled = false; });
    for (const auto& event : clicks())
        EXPECT_LT(event.time, 8 + 1e-6);
}

TEST_F(ShowClicks, AccentFollowsTheCueAndMissingMIDIIsNamed)
{
    makeShow({"A", "B"});
    const auto accented = clicks();
    EXPECT_TRUE(std::any_of(accented.begin(), accented.end(), [](const auto& e) { return e.isDownbeat; }));
    app.modifyShow([](std::optional<ShowProject>& show) {
        for (ShowCue& cue : show->acts.front().cues)
            cue.project.accentDownbeat = false;
    });
    const auto plain = clicks();
    EXPECT_EQ(plain.size(), accented.size());
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const auto& e) { return e.isDownbeat; }));

    // Only the parser goes; the cue itself stays enabled in the show.
    app.cueParsers.erase(cueNamed("B"));
    try {
        clicks();
        FAIL() << "a cue without MIDI gave clicks";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), Error::Domain::showExporter);
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.message(), "MIDI is unavailable for \u201CB\u201D.");
    }
}

// Each cue's clicks last until its own end on the act's timeline: A holds 0 to 8 s, B 8 to 16 s.
TEST_F(ShowClicks, EveryCueClicksUntilItsOwnEndOnTheActTimeline)
{
    makeShow({"A", "B"});
    const auto events = clicks();
    ASSERT_EQ(events.size(), 32u);
    for (const auto& event : events) {
        SCOPED_TRACE(event.time);
        ASSERT_TRUE(event.endTime);
        // A click exactly at 8 s counts as B's and must end at 16.
        EXPECT_DOUBLE_EQ(*event.endTime, event.time < 8 ? 8 : 16);
    }
}
