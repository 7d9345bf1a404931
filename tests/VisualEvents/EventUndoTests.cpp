/*
 * Runs a table of event edits, each against a freshly built state, and checks that the edit leaves
 * exactly one undo step under the expected name. The three event lists are captured before and
 * after the edit, so undo has to bring back the first capture and redo the second. The flash
 * revision and the unsaved-changes flag must react too. The configs are made once and shared by
 * the rows, so their ids stay valid in every rebuilt state.
 */
#include "VisualEvents/VisualEventsFixture.h"

#include <functional>
#include <memory>
#include <tuple>

namespace velmora::test {
namespace {

// A cue with two streamers, a punch, a flutter and a marker, two streamers and the flutter selected,
// a streamer on the clipboard and the playhead between beats.
std::unique_ptr<AppState> editedCue(const StreamerConfig& a, const StreamerConfig& b, const PunchConfig& punch,
                                    const FlutterConfig& flutter)
{
    auto app = std::make_unique<AppState>(false);
    app->setMidiParser(plainCue(120, 4, 4, 32));
    app->setMidiFileURL(AppState::Path("/cues/cue.mid"));
    app->setActiveStreamers({a, b});
    app->setActivePunches({punch});
    app->setActiveFlutters({flutter});
    app->setEmbeddedMarkers({MIDIMarker{Uuid::random(), "Marker", 10.0, {}}});
    app->setCopiedStreamerData(StreamerClipboardPayload(a));
    app->setSelectedStreamerIDs({a.id, b.id});
    app->setSelectedFlutterIDs({flutter.id});
    // Beats are 0.5 s apart at 120 bpm, so this lies between those at 6.0 and 6.5 s.
    app->setPlayheadPosition(6.3);
    return app;
}

TEST(EventUndoTest, EachEditIsOneNamedStepThatUndoesAndRedoesExactly)
{
    const StreamerConfig a = streamerAt(4, 1.5), b = streamerAt(8, 2);
    const PunchConfig punch = punchAt(3);
    const FlutterConfig flutter = flutterAt(5, 4, 0.08);
    struct Edit {
        const char* name;
        std::function<void(AppState&)> run;
    };
    // Rows aimed at one event capture its config for the id. The selection, paste and marker rows
    // depend on what editedCue prepared.
    const Edit edits[] = {
        {"Add Punch", [](AppState& s) { s.addPunch(6.3); }},
        {"Add Flutter", [](AppState& s) { s.addFlutter(6.3); }},
        {"Add Streamer", [](AppState& s) { s.addNewStreamer(8.1); }}, // replaces the streamer at 8
        {"Convert Markers to Streamers", [](AppState& s) { s.convertAllMarkersToStreamers(); }},
        {"Paste Streamer", [](AppState& s) { s.pasteStreamer(); }},
        {"Move Punch", [&](AppState& s) { s.setPunchTime(2, punch.id); }},
        {"Rename Punch", [&](AppState& s) { s.setPunchLabel(punch.id, "Hit"); }},
        {"Edit Flutter", [&](AppState& s) { s.editFlutter(flutter.id, [](FlutterConfig& f) { f.numFlashes = 6; }); }},
        {"Edit Flutters", [](AppState& s) { s.editSelectedFlutters([](FlutterConfig& f) { f.interval = 0.1; }); }},
        {"Move Streamer", [&](AppState& s) { s.setStreamerTime(2.5, a.id); }},
        {"Rename Streamer", [&](AppState& s) { s.setStreamerLabel(a.id, "Entry"); }},
        {"Edit Streamer",
         [&](AppState& s) {
             // Starting from a copy keeps the id, by which the stored streamer is found.
             StreamerConfig wider = a;
             wider.widthProportion = 0.3;
             s.replaceStreamer(wider);
         }},
        {"Edit Streamers", [](AppState& s) { s.changeSelectedStreamers([](StreamerConfig& st) { st.opacity = 0.5; }); }},
        {"Change Streamer Color", [](AppState& s) { s.applyPaletteColor(defaultApplePalette()[2]); }},
        {"Delete Streamer", [&](AppState& s) { s.deleteListedStreamer(b.id); }},
    };
    for (const Edit& edit : edits) {
        auto app = editedCue(a, b, punch, flutter);
        // The tuple deduces value types, so each call copies the lists; references would let the
        // earlier capture change along with the state.
        auto lists = [&app] { return std::tuple(app->activeStreamers(), app->activePunches(), app->activeFlutters()); };
        const auto before = lists();
        const auto revision = app->flashRevision;
        edit.run(*app);
        const auto after = lists();
        // Fatal, because back() on an empty stack is undefined. The count also covers the set-up,
        // whose setters must record no step.
        ASSERT_EQ(app->undoStack().size(), 1u) << edit.name;
        EXPECT_EQ(app->undoStack().back().name(), edit.name);
        EXPECT_NE(after, before) << edit.name;
        EXPECT_NE(app->flashRevision, revision) << edit.name;
        EXPECT_TRUE(app->hasUnsavedChanges()) << edit.name;
        app->undo();
        EXPECT_EQ(lists(), before) << edit.name;
        app->redo();
        EXPECT_EQ(lists(), after) << edit.name;
    }
}

} // namespace
} // namespace velmora::test
