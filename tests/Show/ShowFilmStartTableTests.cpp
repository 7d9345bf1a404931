// Taking a film's start and its rate keeps every cue on its film frame, at every pair of numberings.

#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

struct Numbering {
    AVRational rate;
    double fps;
    bool dropFrame;
};

constexpr Numbering numberings[] = {
    {{24000, 1001}, 23.976, false}, {{24, 1}, 24, false},           {{25, 1}, 25, false},
    {{30000, 1001}, 29.97, false},  {{30000, 1001}, 29.97, true},   {{30, 1}, 30, false},
    {{50, 1}, 50, false},           {{60000, 1001}, 59.94, false},  {{60000, 1001}, 59.94, true},
    {{60, 1}, 60, false}};

std::string name(const Numbering& n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g%s", n.fps, n.dropFrame ? " DF" : "");
    return text;
}

std::string firstLabel(const Numbering& n) { return n.dropFrame ? "01:00:00;00" : "01:00:00:00"; }

// A two-frame film of the numbering whose timecode track starts at its 01:00:00 label.
fs::path startFilm(const Numbering& n)
{
    FilmFixtureSpec spec;
    spec.name = "start-" + std::to_string(n.rate.num) + (n.dropFrame ? "df" : "");
    spec.rate = n.rate;
    spec.frames = 2;
    spec.width = 64;
    spec.height = 36;
    spec.keyInterval = 1;
    spec.audioTracks = 0;
    spec.timecode = firstLabel(n);
    return filmFixture(spec);
}

constexpr double offsets[] = {0, 10, 3599};

// The film frame under a time from the film's start: the one whose span holds it.
long long filmFrame(double seconds, const Numbering& film)
{
    return static_cast<long long>(std::floor(seconds * av_q2d(film.rate) + 1e-5));
}

struct Act {
    std::string origin;
    std::vector<std::string> starts;
};

Act actOf(const AppState& app)
{
    const ShowAct& act = *app.show()->activeAct();
    Act read{act.origin, {}};
    for (const ShowCue& cue : act.cues)
        read.starts.push_back(cue.project.smpteTimecode);
    return read;
}

// Each cue's time from the act's start.
std::vector<double> offsetsOf(const Act& act, double fps)
{
    const double origin = ShowTimecode::seconds(act.origin, fps).value_or(NAN);
    std::vector<double> times;
    for (const std::string& start : act.starts)
        times.push_back(ShowTimecode::seconds(start, fps).value_or(NAN) - origin);
    return times;
}

class FilmStartTable : public ::testing::Test {
protected:
    // A show whose act runs at `act` from its 01:00:00 label with one cue at each offset; with
    // `previous`, the act already has that film (of the act's rate, so it follows its film).
    std::unique_ptr<AppState> showAt(const Numbering& act, const std::optional<fs::path>& previous)
    {
        auto app = std::make_unique<AppState>(false);
        app->usesUserEnvironment = true;
        ShowProject show("Show");
        ShowAct& first = show.acts[0];
        first.frameRate = act.fps;
        first.origin = firstLabel(act);
        const double origin = *ShowTimecode::seconds(first.origin, act.fps);
        for (double offset : offsets)
            first.cues.push_back(showCueAt("cue", ShowTimecode::string(origin + offset, act.fps, act.dropFrame)));
        app->setShow(show);
        if (previous) {
            attach(*app, *previous);
            EXPECT_EQ(app->show()->activeAct()->frameRate, act.fps);
        }
        return app;
    }

    void attach(AppState& app, const fs::path& film)
    {
        bool done = false;
        app.attachReferenceVideo(film, VideoStorage::linked, nullptr, [&] { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }

    // Attaches `film` to an act at `act`, answering the rate question with Match and the start
    // question with `startAnswer`; gives the act after, the rate alert's text and the start alert's.
    struct Outcome {
        Act act;
        std::string rateMessage;
        std::string startMessage;
        std::vector<std::string> startButtons;
    };
    Outcome adopt(const Numbering& act, const Numbering& film, bool replacing, const std::string& startAnswer)
    {
        auto app = showAt(act, replacing ? std::optional<fs::path>(startFilm(act)) : std::nullopt);
        const std::size_t asked = ui->alerts.size();
        const bool rateQuestion = replacing && act.fps != film.fps;
        if (rateQuestion)
            ui->answerAlert("Match " + std::string(AppStateTypes::label(*AppStateTypes::frameRateFromRawValue(film.fps))));
        ui->answerAlert(startAnswer);
        attach(*app, startFilm(film));
        Outcome outcome{actOf(*app), {}, {}, {}};
        EXPECT_EQ(app->show()->activeAct()->frameRate, film.fps);
        EXPECT_EQ(ui->alerts.size(), asked + (rateQuestion ? 2 : 1));
        for (std::size_t i = asked; i < ui->alerts.size(); ++i) {
            if (ui->alerts[i].title == "Match the Replacement Film?")
                outcome.rateMessage = ui->alerts[i].message;
            if (ui->alerts[i].title == "Use Film Start Timecode?") {
                outcome.startMessage = ui->alerts[i].message;
                outcome.startButtons = ui->alerts[i].buttons;
            }
        }
        return outcome;
    }

    void checkTable(bool replacing)
    {
        for (const Numbering& act : numberings)
            for (const Numbering& film : numberings) {
                SCOPED_TRACE("act " + name(act) + ", film " + name(film));
                const std::string label = firstLabel(film);
                const Outcome kept = adopt(act, film, replacing, "Keep Current Start");
                const Outcome used = adopt(act, film, replacing, "Use " + label);

                // The question names the film's own label, on its button too.
                const std::string filmName = startFilm(film).filename().string();
                EXPECT_EQ(used.startButtons, (std::vector<std::string>{"Use " + label, "Keep Current Start"}));
                const bool unchanged = kept.act.starts == used.act.starts;
                EXPECT_EQ(used.startMessage,
                          filmName + " starts at " + label
                              + (unchanged ? ". Existing cue start timecodes will stay unchanged."
                                           : ". Cues keep their places in the film, so their start timecodes move "
                                             "with the act's start."));
                EXPECT_EQ(used.act.origin, label);

                // Every cue stays on the film frame it was on, counted from the film's first frame: a
                // rate and its pulldown number the same frames, so there a cue keeps its count.
                const Act before{firstLabel(act), {}};
                Act original = before;
                const double origin = *ShowTimecode::seconds(before.origin, act.fps);
                for (double offset : offsets)
                    original.starts.push_back(ShowTimecode::string(origin + offset, act.fps, act.dropFrame));
                auto was = offsetsOf(original, act.fps);
                for (double& time : was)
                    time = ShowTimecode::onClockOf(time, act.fps, film.fps);
                const auto now = offsetsOf(used.act, film.fps);
                const auto matched = offsetsOf(kept.act, film.fps);
                ASSERT_EQ(now.size(), was.size());
                std::size_t moved = 0;
                double largest = 0;
                for (std::size_t i = 0; i < was.size(); ++i) {
                    SCOPED_TRACE(offsets[i]);
                    EXPECT_EQ(filmFrame(now[i], film), filmFrame(was[i], film));
                    EXPECT_NEAR(now[i], matched[i], 1e-9); // taking the start moves no cue on the film
                    // Matching the rate rounds down onto the new frames, by less than one of them.
                    EXPECT_LE(matched[i], was[i] + 1e-9);
                    EXPECT_GT(matched[i], was[i] - 1 / av_q2d(film.rate));
                    if (was[i] - matched[i] >= 1e-6) {
                        ++moved;
                        largest = std::max(largest, was[i] - matched[i]);
                    }
                }

                // The rate question says how far matching moves cues, when it moves any.
                if (replacing && act.fps != film.fps) {
                    std::string expected = "The film is "
                                           + std::string(AppStateTypes::label(*AppStateTypes::frameRateFromRawValue(film.fps)))
                                           + "; this act uses "
                                           + std::string(AppStateTypes::label(*AppStateTypes::frameRateFromRawValue(act.fps)))
                                           + ". Matching keeps cues at the same positions in the film, rounded to the "
                                             "new frame grid.";
                    if (moved > 0) {
                        char note[128];
                        std::snprintf(note, sizeof note, " Rounding moves %zu %s up to %.1f ms earlier.", moved,
                                      moved == 1 ? "cue" : "cues", largest * 1000);
                        expected += note;
                    }
                    EXPECT_EQ(kept.rateMessage, expected);
                }
            }
    }

    ScopedUserInteraction ui;
};

} // namespace

TEST_F(FilmStartTable, TakingAFirstFilmsRateAndStartKeepsEveryCueOnItsFrame) { checkTable(false); }

TEST_F(FilmStartTable, MatchingAReplacementFilmAndTakingItsStartKeepsEveryCueOnItsFrame) { checkTable(true); }

// A typed act start is the act's own: cue start timecodes stay as written, so each cue's place on the
// film moves by exactly the difference between the two starts, in either numbering.
TEST_F(FilmStartTable, ATypedActStartMovesEachCueByTheDifferenceOfTheStarts)
{
    for (const Numbering& act : numberings) {
        SCOPED_TRACE(name(act));
        auto app = showAt(act, std::nullopt);
        const Act before = actOf(*app);
        const std::string typed = act.dropFrame ? "00:59:00;04" : "00:59:00:01";
        ASSERT_TRUE(app->setShowStartTimecode(typed));
        const Act after = actOf(*app);
        EXPECT_EQ(after.origin, typed);
        EXPECT_EQ(after.starts, before.starts);
        const double difference = *ShowTimecode::seconds(typed, act.fps) - *ShowTimecode::seconds(before.origin, act.fps);
        const auto was = offsetsOf(before, act.fps);
        const auto now = offsetsOf(after, act.fps);
        for (std::size_t i = 0; i < was.size(); ++i)
            EXPECT_NEAR(now[i], was[i] - difference, 1e-9);
    }
}
