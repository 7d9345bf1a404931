/*
 * Runs a show-wide step, then a later change, and checks that undo and redo pass through the same
 * states in order. States are compared as text: snapshot() writes the show, its start timecode and
 * the film path into one string. A later change without an undo step of its own must survive both
 * directions, so withCarried() copies its part into the expected text. The two tables are
 * combined, so a new row in either one is tested against the whole of the other.
 */
#include "Playback/ReferenceVideo.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"

#include <functional>

using namespace velmora::test;

namespace {

// Attaches a film to the active act and waits for the attach to finish.
void attach(AppState& app, const std::filesystem::path& film, AppState::FrameRateConfirmation confirm = nullptr)
{
    // Captured by reference in the completion callback, so this frame has to stay alive until the
    // wait below has seen it turn true.
    bool done = false;
    app.attachReferenceVideo(film, VideoStorage::linked, std::move(confirm), [&] { done = true; });
    // A failure here leaves attach() but not its caller. The test wraps its own call in
    // ASSERT_NO_FATAL_FAILURE for that reason.
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
}

// A step that changes many cues, or every timecode of the act, at once.
struct WholeShowStep {
    // Serves as the expected undo name as well as the label in test names, so it has to match the
    // app's text exactly.
    const char* name;
    std::function<void(AppState&)> run;
};

// A change made after it: its own undo step, or (no name) none, when `carry` copies what it changed.
struct LaterChange {
    // An empty string marks a change without an undo step. It must not be null, since the first
    // character is read to tell the two apart.
    const char* name;
    // When set, the test attaches a film before the first snapshot, so that film is part of the
    // state undo returns to.
    bool needsFilm;
    std::function<void(AppState&)> run;
    std::function<void(const ShowProject& from, ShowProject& to)> carry;
};

// Named in test output by what they do.
void PrintTo(const WholeShowStep& step, std::ostream* out) { *out << step.name; }
void PrintTo(const LaterChange& change, std::ostream* out) { *out << (*change.name ? change.name : "batch choices"); }

class WholeShowUndoTest : public ShowEditorFixture,
                          public ::testing::WithParamInterface<std::tuple<WholeShowStep, LaterChange>> {
protected:
    // What the user has: the show with the working cue written back, its start, and the film playing.
    std::string snapshot()
    {
        // Undo can start a film load, so the text is taken after loading ends. EXPECT is used
        // because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().isLoading(); }));
        // Writes the working cue back into the show first. Without this the JSON would lack edits
        // still held in the open cue.
        app.captureCurrentCue();
        const auto film = app.referenceVideo().url();
        return app.show()->toJSON().dump(1) + "\nstart " + app.smpteTimecode + "\nfilm " +
               (film ? film->string() : std::string("none"));
    }

    std::string withCarried(const std::string& expected, const std::string& latest, const LaterChange& change)
    {
        if (!change.carry)
            return expected;
        // Rebuilt from the two documents so only the carried part differs.
        ShowProject from = ShowProject::fromJSON(Json::parse(latest.substr(0, latest.find("\nstart "))));
        // The text before "\nstart " is the JSON document. JSON escapes line breaks inside strings
        // and the dump indents its members, so the marker cannot match earlier, even if a cue name
        // contains it.
        ShowProject to = ShowProject::fromJSON(Json::parse(expected.substr(0, expected.find("\nstart "))));
        change.carry(from, to);
        return to.toJSON().dump(1) + expected.substr(expected.find("\nstart "));
    }
};

// Cue ids are looked up inside the lambdas because the show exists only once the test has made it.
// Each step leaves at least one cue, which "Exclude Cues" needs when it takes the front one.
const std::vector<WholeShowStep> wholeShowSteps{
    {"Remove Cue", [](AppState& app) { app.removeShowCues({cueIDNamed(*app.show(), "C")}, false); }},
    {"Remove Cues",
     [](AppState& app) {
         app.removeShowCues({cueIDNamed(*app.show(), "A"), cueIDNamed(*app.show(), "B")}, false);
     }},
    {"Change Show Timebase", [](AppState& app) { app.setDropFrame(true); }},
};

const std::vector<LaterChange> laterChanges{
    {"Attach Film", false, [](AppState& app) { attach(app, filmFixture(standardFilm({25, 1}))); }, nullptr},
    {"Replace Film", true,
     [](AppState& app) {
         // The new film runs at 24000/1001, about 23.976, while the act is at 29.97. The callback
         // answers yes, so the differing rate does not stop the replacement.
         attach(app, filmFixture(standardFilm({24000, 1001})), [](double, AppState::FrameRate) { return true; });
     },
     nullptr},
    {"Change Film Storage", true, [](AppState& app) { app.setFilmStorage(VideoStorage::embedded); }, nullptr},
    {"Change Film Audio", true, [](AppState& app) { app.setFilmAudioTrack(-1); }, nullptr},
    {"Change Film Volume", true, [](AppState& app) { app.setFilmVolume(0.3, true); }, nullptr},
    {"Rename Show", false, [](AppState& app) { app.renameShow("Premiere"); }, nullptr},
    {"Exclude Cues", false, [](AppState& app) { app.setShowCuesIncluded({app.show()->activeAct()->cues.front().id}, false); },
     nullptr},
    {"Change Frame Rate", false,
     [](AppState& app) { app.selectShowFrameRate(ShowFrameRateSelection::manual(30)); }, nullptr},
    {"Rename Act", false, [](AppState& app) { app.renameAct("Reel 2"); }, nullptr},
    // The act's batch choices are kept without an undo step: no undo may take them away.
    {"", false, [](AppState& app) { app.setExportAllCues(true); },
     [](const ShowProject& from, ShowProject& to) {
         // Each document is indexed by its own active act, and nothing but the batch settings is
         // copied.
         to.acts[to.activeIndex()].cueBatchExportSettings = from.acts[from.activeIndex()].cueBatchExportSettings;
     }},
};

} // namespace

TEST_P(WholeShowUndoTest, UndoAndRedoRestoreEachStateInOrder)
{
    const auto& [step, change] = GetParam();
    makeShow({"A", "B", "C"});
    if (change.needsFilm)
        ASSERT_NO_FATAL_FAILURE(attach(app, filmFixture(standardFilm({30000, 1001})))); // the act takes 29.97
    else
        ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
    // Both branches must reach the same rate, so the steps start from equal ground. The timebase
    // step relies on it, as drop-frame counting belongs to 29.97.
    ASSERT_EQ(activeAct().frameRate, 29.97);
    const std::string before = snapshot();

    step.run(app);
    ASSERT_EQ(lastUndoName(), step.name);
    const std::string afterStep = snapshot();
    // Without this check and the one after the later change, a step that did nothing would pass
    // the undo comparisons trivially.
    ASSERT_NE(afterStep, before);

    change.run(app);
    const std::string afterChange = snapshot();
    ASSERT_NE(afterChange, afterStep);
    const bool ownStep = *change.name != '\0';
    EXPECT_EQ(lastUndoName(), ownStep ? change.name : step.name);

    if (ownStep) {
        app.undo();
        EXPECT_EQ(snapshot(), afterStep) << "undoing " << change.name;
    }
    app.undo();
    // For "Rename Show" this is plainly the first snapshot. For the batch choices it is the first
    // snapshot with the settings from afterChange put in, as one undo reverts the step and leaves
    // them alone.
    EXPECT_EQ(snapshot(), withCarried(before, afterChange, change)) << "undoing " << step.name;
    app.redo();
    EXPECT_EQ(snapshot(), withCarried(afterStep, afterChange, change)) << "redoing " << step.name;
    if (ownStep) {
        app.redo();
        EXPECT_EQ(snapshot(), afterChange) << "redoing " << change.name;
    }
}

// Three steps times ten later changes give thirty tests.
INSTANTIATE_TEST_SUITE_P(WholeShowSteps, WholeShowUndoTest,
                         ::testing::Combine(::testing::ValuesIn(wholeShowSteps), ::testing::ValuesIn(laterChanges)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) + "Then" +
                                                (*std::get<1>(info.param).name ? std::get<1>(info.param).name
                                                                               : "BatchChoices");
                             // GoogleTest does not accept spaces in parameter names: "Remove Cue"
                             // and "Attach Film" become "RemoveCueThenAttachFilm".
                             std::erase(name, ' ');
                             return name;
                         });
