/*
 * Tests how the colour palette is kept in the preferences and how a single streamer is copied, cut
 * and pasted. The palette tests install an in-memory store as the standard preferences and read
 * back the JSON that the state writes there, which happens only once usesUserEnvironment is
 * switched on. The clipboard tests prepare a selection, a playhead or the playback state, call the
 * command, and then look at the events, the selection and the names of the undo steps.
 */
#include "Platform/UserDefaults.h"
#include "VisualEvents/VisualEventsFixture.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace velmora::test {
namespace {

class PaletteTest : public VisualEventsTest {
protected:
    // The base class has already constructed app when this body runs, so the state was created
    // before the store was installed. A test that wants stored values read must set them and call
    // the restore itself.
    PaletteTest() { UserDefaults::installStandard(defaults); }
    // Leaves an empty store behind, so nothing this test saved is still installed for the next
    // one.
    ~PaletteTest() override { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }

    // The stored palette as names in order; none when nothing is stored.
    std::optional<std::vector<std::string>> storedNames() const
    {
        const QVariant value = defaults->value("savedStreamerPaletteV3");
        if (!value.isValid())
            return std::nullopt;
        const auto json = nlohmann::json::parse(value.toByteArray().toStdString());
        std::vector<std::string> names;
        for (const auto& entry : json) {
            // Fixes the stored form at three fields per entry, so an added or dropped field fails
            // even where the names still match.
            EXPECT_EQ(entry.size(), 3u);
            names.push_back(entry.at("name").get<std::string>());
        }
        return names;
    }

    static std::vector<std::string> names(const std::vector<PaletteColor>& palette)
    {
        std::vector<std::string> result;
        for (const auto& entry : palette)
            result.push_back(entry.name);
        return result;
    }

    // Ownership is shared with UserDefaults, which lets a test read the very store the state
    // writes to.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
};

const std::vector<std::string> factoryNames{"White", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Pink"};

TEST_F(PaletteTest, AFreshStateHoldsTheFactoryPaletteAndStoresNothing)
{
    const std::vector<std::pair<std::string, std::string>> factory{
        {"White", "#FFFFFF"}, {"Red", "#FF2600"},  {"Orange", "#FF9300"}, {"Yellow", "#FFFB00"},
        {"Green", "#00F900"}, {"Blue", "#0433FF"}, {"Purple", "#942192"}, {"Pink", "#FF40FF"}};
    // Fatal, since the loop below indexes both lists by the same counter.
    ASSERT_EQ(app.colorPalette().size(), factory.size());
    for (std::size_t i = 0; i < factory.size(); ++i) {
        EXPECT_EQ(app.colorPalette()[i].name, factory[i].first);
        EXPECT_EQ(app.colorPalette()[i].hex, factory[i].second);
    }
    EXPECT_FALSE(storedNames());
}

TEST_F(PaletteTest, AStateOutsideTheUserEnvironmentNeverStoresThePalette)
{
    // Removal, undo and addition all change the palette, yet none may write while the environment
    // flag is off.
    app.removePaletteColor(app.colorPalette()[1].id);
    app.undo();
    app.addPaletteColor("Teal", RGBColor{0, 0.5, 0.5});
    EXPECT_FALSE(storedNames());
}

TEST_F(PaletteTest, RemovalsAreStoredAndUndoAndRedoStoreAgain)
{
    app.usesUserEnvironment = true;
    app.removePaletteColor(app.colorPalette()[1].id);
    std::vector<std::string> seven = factoryNames;
    seven.erase(seven.begin() + 1);
    EXPECT_EQ(storedNames(), seven);
    const auto stored = defaults->value("savedStreamerPaletteV3").toByteArray();
    EXPECT_TRUE(stored.contains(app.colorPalette()[0].id.toString().c_str())); // canonical upper case
    // Decoding the stored text gives back the whole palette, ids and colours included, not just
    // the names.
    EXPECT_EQ(decodePalette(stored.toStdString()), app.colorPalette());

    app.undo();
    EXPECT_EQ(storedNames(), factoryNames);
    app.redo();
    EXPECT_EQ(storedNames(), seven);

    // An unknown id still stores the palette and records a step.
    defaults->remove("savedStreamerPaletteV3");
    app.removePaletteColor(Uuid::random());
    // The key was removed just before, so this passes only if the call wrote the palette again.
    EXPECT_EQ(storedNames(), seven);
    // The indices refer to the palette as it stands before the call: 0 is White, 2 is Yellow, and
    // 99 lies past the end and is ignored. Erasing from the front without adjusting would take
    // Green instead of Yellow.
    app.removePaletteColors({0, 2, 99});
    EXPECT_EQ(names(app.colorPalette()), (std::vector<std::string>{"Orange", "Green", "Blue", "Purple", "Pink"}));
    EXPECT_EQ(undoNames(),
              (std::vector<std::string>{"Remove Palette Color", "Remove Palette Color", "Remove Palette Colors"}));
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(PaletteTest, AnAddedColourIsNamedTrimmedAndStoredOpaque)
{
    app.usesUserEnvironment = true;
    // A name of nothing but whitespace is refused: the call returns false and records no step.
    EXPECT_FALSE(app.addPaletteColor(" \n\t", RGBColor{1, 0, 0}));
    EXPECT_TRUE(app.undoStack().empty());
    // A green share of 38/255 is hex 26, which gives #FF2600 as the stored colour.
    EXPECT_TRUE(app.addPaletteColor("  Hot Red\n", RGBColor{1, 38.0 / 255, 0}));
    // Equal name and colour do not make a duplicate; the second call appends an entry of its own,
    // told apart by its id.
    EXPECT_TRUE(app.addPaletteColor("Hot Red", RGBColor{1, 38.0 / 255, 0}));
    ASSERT_EQ(app.colorPalette().size(), 10u);
    EXPECT_EQ(app.colorPalette()[8].name, "Hot Red");
    EXPECT_EQ(app.colorPalette()[8].hex, "#FF2600");
    EXPECT_NE(app.colorPalette()[8].id, app.colorPalette()[9].id);
    app.removePaletteColor(app.colorPalette()[9].id);
    EXPECT_EQ(app.colorPalette().back().name, "Hot Red");
    // The first undo brings back the removed entry, making ten, and the second takes away the
    // later addition, leaving nine. Redo then adds that one again, so the stack ends with the two
    // additions and the removal stays undone.
    app.undo();
    app.undo();
    EXPECT_EQ(storedNames()->size(), 9u);
    app.redo();
    EXPECT_EQ(storedNames()->size(), 10u);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Add Palette Color", "Add Palette Color"}));
}

TEST_F(PaletteTest, TheRestoreIgnoresAnEmptyOrUnreadableStoredPalette)
{
    // An empty array, text that is not JSON, and an entry without a colour all lead to the default
    // palette.
    for (const char* stored : {"[]", "not a palette", R"([{"id":"11111111-2222-3333-4444-555555555555","name":"A"}])"}) {
        defaults->setValue("savedStreamerPaletteV3", QByteArray(stored));
        // With the flag on, a write would reach the store, so the unchanged bytes below show that
        // the restore does not overwrite what it could not use.
        app.usesUserEnvironment = true;
        app.restorePreferencesFromUserDefaults();
        EXPECT_EQ(app.colorPalette(), defaultApplePalette()) << stored;
        EXPECT_EQ(defaults->value("savedStreamerPaletteV3").toByteArray(), QByteArray(stored)); // left as it was
    }
}

class ClipboardTest : public VisualEventsTest {};

TEST_F(ClipboardTest, CopyTakesOnlyASingleSelectedStreamer)
{
    StreamerConfig streamer = streamerAt(4, 1.5);
    streamer.label = "Hit";
    streamer.sourceID = "row 3";
    streamer.opacity = 0.5;
    streamer.timingLock = VisualTimingLock::music;
    const StreamerConfig other = streamerAt(8, 1);
    const PunchConfig punch = punchAt(2);
    app.setActiveStreamers({streamer, other});
    app.setActivePunches({punch});

    struct Selection {
        AppState::IDSet streamers, punches;
    };
    // In order: nothing selected, two streamers, a streamer together with a punch, and an id that
    // no streamer has.
    const Selection ignored[] = {{{}, {}}, {{streamer.id, other.id}, {}}, {{streamer.id}, {punch.id}}, {{Uuid::random()}, {}}};
    for (const auto& selection : ignored) {
        app.setSelectedStreamerIDs(selection.streamers);
        app.setSelectedPunchIDs(selection.punches);
        app.copyStreamer();
        // Cut has to refuse the same selections, and the count after the loop shows that it
        // deleted nothing.
        app.cutStreamer();
        EXPECT_FALSE(app.copiedStreamerData());
    }
    EXPECT_EQ(app.activeStreamers().size(), 2u);

    app.setSelectedPunchIDs({});
    app.setSelectedStreamerIDs({streamer.id});
    app.copyStreamer();
    ASSERT_TRUE(app.copiedStreamerData());
    EXPECT_EQ(*app.copiedStreamerData(), StreamerClipboardPayload(streamer));
    // Copying leaves the events alone and so records no undo step.
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(ClipboardTest, CutKeepsTheCopyEvenWhenTheDeletionIsRefused)
{
    const StreamerConfig streamer = streamerAt(4, 1.5);
    app.setActiveStreamers({streamer});
    app.setSelectedStreamerIDs({streamer.id});
    // Playback blocks the deletion but not the copy, so this cut acts as a plain copy.
    app.setIsPlaying(true);
    app.cutStreamer();
    EXPECT_TRUE(app.copiedStreamerData());
    EXPECT_EQ(app.activeStreamers().size(), 1u);
    app.setIsPlaying(false);
    // Emptied so that the copy found after the second cut must come from that cut.
    app.setCopiedStreamerData(std::nullopt);
    app.cutStreamer();
    EXPECT_TRUE(app.copiedStreamerData());
    EXPECT_TRUE(app.activeStreamers().empty());
    // One entry for two cuts: the refused one recorded nothing.
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Delete Cue Events"});
}

TEST_F(ClipboardTest, PasteNeedsAClipboardAndAMIDIFile)
{
    app.setPlayheadPosition(4);
    app.pasteStreamer();
    app.setCopiedStreamerData(StreamerClipboardPayload(streamerAt(0, 1)));
    // The clipboard is now filled and the parser still loaded; only the missing file URL stops
    // this second paste.
    app.setMidiFileURL(std::nullopt);
    app.pasteStreamer();
    EXPECT_TRUE(app.activeStreamers().empty());
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(ClipboardTest, PasteReplacesWhatEndsAtTheSnappedPlayheadAndSelectsOnlyTheNewStreamer)
{
    StreamerConfig look = streamerAt(0, 1.75);
    look.label = "Copied";
    look.color = PaletteColor("Teal", "#008080");
    app.setCopiedStreamerData(StreamerClipboardPayload(look));
    const StreamerConfig existing = streamerAt(4, 1);
    const PunchConfig punch = punchAt(4);
    app.setActiveStreamers({existing});
    app.setActivePunches({punch});
    app.setSelectedPunchIDs({punch.id});
    app.setPlayheadPosition(4.3); // the nearest bar is at 4 s

    app.pasteStreamer();
    ASSERT_EQ(app.activeStreamers().size(), 1u);
    // A copy, because the second paste changes the list while this streamer's id is still needed.
    const StreamerConfig pasted = app.activeStreamers().front();
    EXPECT_NE(pasted.id, existing.id);
    EXPECT_DOUBLE_EQ(pasted.punchTime, 4);
    // Holds although ids and hit points differ, 4 s against 0 s, so the payload leaves both out.
    EXPECT_EQ(StreamerClipboardPayload(pasted), *app.copiedStreamerData());
    EXPECT_FALSE(pasted.sourceID);
    EXPECT_TRUE(app.activePunches().empty());
    EXPECT_EQ(app.selectedStreamerIDs(), AppState::IDSet{pasted.id});
    EXPECT_TRUE(app.selectedPunchIDs().empty() && app.selectedFlutterIDs().empty());
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 6); // the next bar
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Paste Streamer"});

    // The playhead has moved on to 6 s, where nothing ends, so this paste adds without replacing.
    app.pasteStreamer(); // the clipboard stays: another streamer with its own id
    ASSERT_EQ(app.activeStreamers().size(), 2u);
    EXPECT_NE(app.activeStreamers()[1].id, pasted.id);

    // Two pastes, two steps. Undoing the first paste returns both the streamer and the punch it
    // displaced.
    app.undo();
    app.undo();
    EXPECT_EQ(app.activeStreamers(), std::vector<StreamerConfig>{existing});
    EXPECT_EQ(app.activePunches(), std::vector<PunchConfig>{punch});
}

TEST_F(ClipboardTest, AOneBarTravelPastedInASlowerSectionGetsThatSectionsBarLength)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).tempo(60, 16); // 2 s bars for four bars, then 4 s bars
    midi.track(1).note(60, 0, 40);
    app.setMidiParser(parsedCue(midi));
    // The zero duration is filled in from the travel: one bar ending at 4 s lasts 4 × 0.5 s = 2 s.
    StreamerConfig travelled = streamerAt(4, 0);
    travelled.travel = StreamerTravel{StreamerTravel::Unit::bars, 1};
    app.setActiveStreamers({travelled});
    ASSERT_DOUBLE_EQ(app.activeStreamers().front().duration, 2.0);
    app.setSelectedStreamerIDs({travelled.id});
    app.copyStreamer();

    app.setPlayheadPosition(16); // bar 6 starts at 8 + 2 × 4 s
    app.pasteStreamer();
    ASSERT_EQ(app.activeStreamers().size(), 2u);
    EXPECT_DOUBLE_EQ(app.activeStreamers()[1].punchTime, 16);
    // At 60 bpm the bar ending at 16 s began at 12 s, so the pasted streamer lasts 4 s instead of
    // the 2 s it had when copied.
    EXPECT_DOUBLE_EQ(app.activeStreamers()[1].duration, 4.0);
}

} // namespace
} // namespace velmora::test
