/*
 * Drives the import of cue events from delimited text, from header mapping through preview to the
 * records and undo step it leaves in the cue. Text becomes an EventImportRequest; setting it on
 * the app makes the presenter open a sheet, whose preview turns rows into events under a column
 * mapping, and the add button or importEvents puts those events into the streamer, punch and
 * flutter lists. The request carries the document generation and cue it was made for, so it must
 * be built after the state it is meant to match. Some tests go through the sheet, others call
 * preview and importEvents directly.
 */
#include "Controls/InspectorMenu.h"
#include "Controls/WorkbenchButtons.h"
#include "Support/MainLoopWait.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "VisualEvents/EventImportView.h"
#include "VisualEventsFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace velmora::test {
namespace {

// Takes the generation and cue ID from the app at the moment of the call. A test that wants a
// stale request therefore builds it first and changes the app afterwards.
EventImportRequest requestFor(const AppState& app, const std::string& text)
{
    return EventImportRequest{Uuid::random(), app.documentGeneration, app.currentImportCueID(), DelimitedEvents::read(text)};
}

// The host is declared before the presenter, which holds its address, so it is built first and
// destroyed last.
class EventImportTest : public VisualEventsTest {
protected:
    // The presenter reacts to the request before setEventImport returns, so the sheet can be read
    // at once without running the event loop. Callers check the pointer for null before using it.
    EventImportView* present(const std::string& text)
    {
        app.setEventImport(requestFor(app, text));
        return presenter.sheet();
    }

    QWidget host;
    EventImportPresenter presenter{app, &host};
};

} // namespace

TEST(EventImportMapping, HeadersSuggestTheirRoles)
{
    // Expected column indexes, counted from 0, for time, kind, label and ID in that order, with -1
    // for a role no header suggests. In the second case both TC and Timecode could be the time;
    // the first one, column 0, wins and column 1 stays unused.
    struct Case {
        std::string header;
        DelimitedEvents::Mapping mapping;
    };
    const std::vector<Case> cases = {
        {"Start,Kind,Name,Event ID", {0, 1, 2, 3}},
        {"TC,Timecode,Type,Description,ID", {0, 2, 3, 4}},
        {"Label,When", {-1, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::string row = c.header; // one event with a cell under every header
        // Keeps the commas and overwrites the rest, so "Label,When" gives "xxxxx,xxxx": as many
        // cells as headers. The values don't matter, because only headers are under test.
        std::replace_if(row.begin(), row.end(), [](char ch) { return ch != ','; }, 'x');
        const EventImportRequest request{Uuid::random(), Uuid::random(), std::nullopt, DelimitedEvents::read(c.header + "\n" + row)};
        EXPECT_EQ(request.suggestedMapping(), c.mapping);
    }
}

TEST_F(EventImportTest, TheSheetAddsEveryRowInOneUndoStep)
{
    // Sits at 1.0 s, the same time as the P1 row below, to show that an import adds beside an
    // existing punch instead of replacing it.
    app.setActivePunches({PunchConfig{std::nullopt, std::nullopt, Uuid::random(), 1.0}});
    // The rows are out of time order, mix the case of the kinds, and leave out one name and one
    // ID; all of that is accepted.
    EventImportView* sheet = present("Start,Kind,Name,Event ID\n"
                                     "01:00:02:00,Streamer,Enter,S1\n"
                                     "01:00:01:00,punch,,P1\n"
                                     "01:00:03:00,FLUTTER,Flash,\n");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->showIDs());
    // Each line holds kind, label and time. Lines keep the file's order, and kinds appear in one
    // spelling, so "FLUTTER" shows as "Flutter".
    EXPECT_EQ(sheet->previewLines(), (std::vector<std::vector<QString>>{
                                         {"Streamer", "Enter", "01:00:02:00"},
                                         {"Punch", "", "01:00:01:00"},
                                         {"Flutter", "Flash", "01:00:03:00"}}));
    ASSERT_TRUE(sheet->addButton()->isEnabled());
    const std::size_t stepsBefore = app.undoStack().size();

    sheet->addButton()->click();

    EXPECT_FALSE(app.eventImport());
    // The request is cleared during the click, but the sheet goes away only when the main loop
    // runs, hence the wait. The sheet pointer must not be used from here on.
    EXPECT_TRUE(runMainLoopUntil([&] { return presenter.sheet() == nullptr; }));
    ASSERT_EQ(app.activeStreamers().size(), 1u);
    const StreamerConfig& streamer = app.activeStreamers()[0];
    EXPECT_EQ(streamer.sourceID, "S1");
    // Seconds from the cue start: 01:00:02:00 less 01:00:00:00 is 2.0. The row gives only time,
    // label and ID; duration, width, opacity and colour are the import's fixed values.
    EXPECT_DOUBLE_EQ(streamer.punchTime, 2.0);
    EXPECT_DOUBLE_EQ(streamer.duration, 2.5);
    EXPECT_DOUBLE_EQ(streamer.widthProportion, 0.1);
    EXPECT_DOUBLE_EQ(streamer.opacity, 1.0);
    EXPECT_EQ(streamer.color.name, "White");
    EXPECT_EQ(streamer.color.hex, "#FFFFFF");
    EXPECT_EQ(streamer.label, "Enter");
    EXPECT_EQ(streamer.timingLock, VisualTimingLock::picture);
    // A row at an existing punch's time adds a second punch there.
    ASSERT_EQ(app.activePunches().size(), 2u);
    // Index 1, because imported records go after those the cue held. The row's empty name becomes
    // no label at all, not an empty one.
    EXPECT_DOUBLE_EQ(app.activePunches()[1].punchTime, 1.0);
    EXPECT_EQ(app.activePunches()[1].label, std::nullopt);
    ASSERT_EQ(app.activeFlutters().size(), 1u);
    EXPECT_EQ(app.activeFlutters()[0].numFlashes, 4);
    EXPECT_DOUBLE_EQ(app.activeFlutters()[0].interval, 0.08);

    // Three lists changed, yet one undo has to take all of it back and still leave the punch that
    // was there before.
    ASSERT_EQ(app.undoStack().size(), stepsBefore + 1);
    EXPECT_EQ(undoNames().back(), "Import Cue Events");
    app.undo();
    EXPECT_TRUE(app.activeStreamers().empty());
    EXPECT_EQ(app.activePunches().size(), 1u);
    EXPECT_TRUE(app.activeFlutters().empty());
}

// However many rows, an import changes each list that gains events once, in one undo step, and adds exactly the
// records of the rows in row order after what the cue held.
TEST_F(EventImportTest, AnImportChangesEachListOnceInOneUndoStep)
{
    // Its duration, width and colour differ from what an import gives, so the comparison below
    // would fail if new streamers copied their look from the last one in the cue.
    const StreamerConfig kept{"S0", Uuid::random(), 0.5, 1, 0.2, PaletteColor("Red", "#FF0000")};
    app.setActiveStreamers({kept});
    struct Case {
        const char* what;
        std::vector<const char*> kinds; // one row each, a second apart
        int streamerChanges, punchChanges, flutterChanges;
    };
    const std::vector<Case> cases{
        {"every kind, interleaved", {"Streamer", "Punch", "Flutter", "Punch", "", "Flutter", "Streamer"}, 1, 1, 1},
        {"punches only", {"Punch", "punch", "PUNCH"}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "Timecode,Type,Label,ID\n";
        // In the first case row 0 reads "01:00:01:00,Streamer,Hit 0,ev0" and row 1
        // "01:00:02:00,Punch,,". Odd rows have no label and row 1 has no ID. The ID prefix is the
        // first two letters of the case name: the first case ends with a redo that leaves its
        // events in the cue, so repeated IDs would be refused in the second. The seconds are a
        // single digit, which limits a case to nine rows.
        for (std::size_t i = 0; i < c.kinds.size(); ++i)
            text += "01:00:0" + std::to_string(i + 1) + ":00," + c.kinds[i] + "," + (i % 2 ? "" : "Hit " + std::to_string(i))
                    + "," + (i == 1 ? "" : std::string(c.what, 2) + std::to_string(i)) + "\n";
        const EventImportRequest request = requestFor(app, text);
        const auto events = EventImportView::preview(request, request.suggestedMapping(), app)->events;
        // Every row has to yield an event, the one with a blank kind included; otherwise the
        // comparison further down would cover fewer rows than the case lists.
        ASSERT_EQ(events.size(), c.kinds.size());
        // These are copies, so they keep the old contents while the import changes the app's
        // lists.
        const auto streamersBefore = app.activeStreamers();
        const auto punchesBefore = app.activePunches();
        const auto fluttersBefore = app.activeFlutters();
        const std::size_t stepsBefore = app.undoStack().size();
        int streamerChanges = 0, punchChanges = 0, flutterChanges = 0;
        // The lambdas hold references to this iteration's counters. They are disconnected right
        // after the import, so the undo and redo below aren't counted and no later signal reaches
        // counters that are gone.
        const auto counters = {
            QObject::connect(&app, &AppState::activeStreamersChanged, [&] { ++streamerChanges; }),
            QObject::connect(&app, &AppState::activePunchesChanged, [&] { ++punchChanges; }),
            QObject::connect(&app, &AppState::activeFluttersChanged, [&] { ++flutterChanges; }),
        };

        app.importEvents(events, request);
        for (const auto& counter : counters)
            QObject::disconnect(counter);

        EXPECT_EQ(streamerChanges, c.streamerChanges);
        EXPECT_EQ(punchChanges, c.punchChanges);
        EXPECT_EQ(flutterChanges, c.flutterChanges);
        ASSERT_EQ(app.undoStack().size(), stepsBefore + 1);
        EXPECT_EQ(undoNames().back(), "Import Cue Events");

        // What one append a row gave, identifiers aside.
        auto streamers = streamersBefore;
        auto punches = punchesBefore;
        auto flutters = fluttersBefore;
        for (const DelimitedEvents::Event& event : events) {
            const auto label = event.label.empty() ? std::nullopt : std::optional(event.label);
            if (event.kind == DelimitedEvents::Kind::streamer) {
                // Identifiers can't be predicted, so they are taken from the actual record. The
                // expected list's size is the index of the next record to be added, and at()
                // throws if the import added too few.
                const StreamerConfig& added = app.activeStreamers().at(streamers.size());
                streamers.push_back({event.sourceID, added.id, event.time, 2.5, 0.1,
                                     PaletteColor(added.color.id, "White", "#FFFFFF"), label, 1.0,
                                     VisualTimingLock::picture});
            } else if (event.kind == DelimitedEvents::Kind::punch) {
                punches.push_back({event.sourceID, label, app.activePunches().at(punches.size()).id, event.time});
            } else {
                flutters.push_back({event.sourceID, label, app.activeFlutters().at(flutters.size()).id, event.time, 4, 0.08});
            }
        }
        // Whole lists are compared, which also catches a changed older record, a wrong order or an
        // extra entry.
        EXPECT_EQ(app.activeStreamers(), streamers);
        EXPECT_EQ(app.activePunches(), punches);
        EXPECT_EQ(app.activeFlutters(), flutters);

        app.undo();
        EXPECT_EQ(app.activeStreamers(), streamersBefore);
        EXPECT_EQ(app.activePunches(), punchesBefore);
        EXPECT_EQ(app.activeFlutters(), fluttersBefore);
        // Redo must bring back the same records, identifiers included, and not build new ones.
        app.redo();
        EXPECT_EQ(app.activeStreamers(), streamers);
        EXPECT_EQ(app.activePunches(), punches);
        EXPECT_EQ(app.activeFlutters(), flutters);
    }
}

// The preview is a list over a model: thousands of rows make no widget each (a widget a row made the sheet take
// seconds to open and to close).
TEST_F(EventImportTest, ThePreviewListsThousandsOfRowsWithoutAWidgetEach)
{
    // No kind column and no IDs: each row falls back to a streamer, and thousands of rows can't
    // clash over an ID. All share one time, which is allowed.
    const auto rows = [](int count) {
        std::string text = "Timecode,Label\n";
        for (int i = 0; i < count; ++i)
            text += "01:00:00:00,Hit " + std::to_string(i) + "\n";
        return text;
    };
    EventImportView* one = present(rows(1));
    ASSERT_NE(one, nullptr);
    // The one-row sheet sets the baseline, so the test doesn't depend on how many widgets the
    // sheet itself has. findChildren searches the whole tree below the sheet.
    const auto widgetsForOne = one->findChildren<QWidget*>().size();
    app.setEventImport(std::nullopt);

    EventImportView* many = present(rows(5000));
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->findChildren<QWidget*>().size(), widgetsForOne);
    const auto lines = many->previewLines();
    ASSERT_EQ(lines.size(), 5000u);
    // Labels count from 0, so the last of 5000 rows is "Hit 4999".
    EXPECT_EQ(lines.back(), (std::vector<QString>{"Streamer", "Hit 4999", "01:00:00:00"}));
}

TEST_F(EventImportTest, ProblemsShowInThePreviewAndDisableAdding)
{
    // Only the source ID is set; that alone is enough to clash with the row below, even though the
    // times differ.
    app.setActiveStreamers({StreamerConfig{"A1"}});
    EventImportView* sheet = present("ID,Timecode\nA1,01:00:01:00\n");
    ASSERT_NE(sheet, nullptr);
    // isHidden reads the label's own state, whereas isVisible would also need every parent to be
    // on screen.
    EXPECT_FALSE(sheet->failureLabel()->isHidden());
    EXPECT_EQ(sheet->failureLabel()->text(),
              "Event ID \u201CA1\u201D is already in this cue. Remove its existing event or use a new ID.");
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // Unmapping the ID column clears the problem.
    sheet->idMenu()->choose(0);
    // Entry 0 of the menu stands for no column. Without IDs there is nothing to clash with, so the
    // same row can be added.
    EXPECT_TRUE(sheet->failureLabel()->isHidden());
    EXPECT_TRUE(sheet->addButton()->isEnabled());
}

TEST_F(EventImportTest, ControlBytesInACellShowAsReplacementCharactersInTheWholeMessage)
{
    ScopedUserInteraction interaction;
    TempDir dir;
    // In the text written below, '\x02' stands apart from the "1" after it because a hex escape
    // swallows every hex digit that follows: "\x021" would be the single character 0x21.
    const auto file = dir.file("cues.csv");
    // (A NUL never gets this far: the file would be refused as not text.)
    std::ofstream(file, std::ios::binary) << std::string("Timecode,ID\n01:00\x01:01") + '\x02' + "\x1b:00,A\x7f" + '\x02' + "1\n";

    // The answer has to be queued before chooseEventImport, which asks for a file and goes on with
    // it in the same call.
    interaction->answerOpenPanel({file});
    app.chooseEventImport();
    EventImportView* sheet = presenter.sheet();
    ASSERT_NE(sheet, nullptr);
    // The header counts as row 1, so the first event is row 2. Each of the three control bytes
    // becomes one replacement character, and the text after them is still quoted.
    EXPECT_EQ(sheet->failureLabel()->text().toStdString(),
              "Row 2: \u201C01:00\uFFFD:01\uFFFD\uFFFD:00\u201D is not a valid timecode at the project rate.");
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // The same ID already in the cue: the import's own refusal quotes the cell whole as well.
    std::ofstream(file, std::ios::binary) << std::string("Timecode,ID\n01:00:01:00,A\x7f") + '\x02' + "1\n";
    app.setEventImport(std::nullopt);
    interaction->answerOpenPanel({file});
    app.chooseEventImport();
    ASSERT_TRUE(app.eventImport());
    // Copied because the same request and events are imported twice in a row.
    const EventImportRequest request = *app.eventImport();
    const auto events = EventImportView::preview(request, request.suggestedMapping(), app)->events;
    ASSERT_EQ(events.size(), 1u);
    app.importEvents(events, request);
    app.importEvents(events, request);
    // The first import puts the ID in the cue and the second meets it there. The events were
    // previewed while the ID was still free, so importEvents has to check again itself.
    EXPECT_EQ(app.loadError(),
              "Event ID \u201CA\uFFFD\uFFFD1\u201D is already in this cue. Remove its existing event or use a new ID.");
}

TEST_F(EventImportTest, WithoutATimecodeColumnNothingIsPreviewed)
{
    EventImportView* sheet = present("When,What\n01:00:01:00,Hit\n");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->timecodeMenu()->currentText(), "Choose Column");
    // A time column not yet chosen is no failure: no message appears, but adding stays off because
    // there are no events.
    EXPECT_TRUE(sheet->failureLabel()->isHidden());
    EXPECT_TRUE(sheet->previewLines().empty());
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    // Entry 0 is the no-column choice, so file column 0 is entry 1.
    sheet->timecodeMenu()->choose(1); // "When"
    EXPECT_EQ(sheet->previewLines().size(), 1u);
    EXPECT_TRUE(sheet->addButton()->isEnabled());
}

TEST_F(EventImportTest, TimesCountFromTheCueStart)
{
    app.setCueFrameRate(24);
    app.smpteTimecode = "10:00:00:00";
    const EventImportRequest request = requestFor(app, "Timecode\n10:00:05:00\n09:59:58:00\n");
    const auto preview = EventImportView::preview(request, request.suggestedMapping(), app);
    ASSERT_TRUE(preview && !preview->failure);
    ASSERT_EQ(preview->events.size(), 2u);
    // Measured from the 10:00:00:00 start, 10:00:05:00 is 5.0 and 09:59:58:00 is -2.0. A row
    // before the start is kept with a negative time and is no failure.
    EXPECT_DOUBLE_EQ(preview->events[0].time, 5.0);
    EXPECT_DOUBLE_EQ(preview->events[1].time, -2.0);
}

TEST_F(EventImportTest, AStaleRequestAddsNothing)
{
    const EventImportRequest request = requestFor(app, "Timecode\n01:00:01:00\n");
    app.setEventImport(request);
    const auto events = EventImportView::preview(request, request.suggestedMapping(), app)->events;
    // The request now names a generation the document no longer has, and importEvents must refuse
    // it.
    app.documentGeneration = Uuid::random();
    app.importEvents(events, request);
    EXPECT_TRUE(app.activeStreamers().empty());
    // A refusal leaves the pending request in place.
    EXPECT_TRUE(app.eventImport());

    app.setIsPlaying(true);
    // This request is fresh, so playback is the only thing left that can stop it.
    app.importEvents(events, requestFor(app, "Timecode\n01:00:01:00\n"));
    EXPECT_TRUE(app.activeStreamers().empty());
    app.setIsPlaying(false);
}

TEST_F(EventImportTest, ChoosingAFileReadsItOrReportsWhy)
{
    ScopedUserInteraction interaction;
    TempDir dir;
    const auto good = dir.file("cues.csv");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // import reads it.
    std::ofstream(good) << "Timecode,Type\n01:00:01:00,Punch\n";
    const auto large = dir.file("large.csv");
    std::ofstream(large).close();
    // One byte over 2,000,000. The added bytes are all zero, which would also be refused as not
    // text, so the size message expected below shows that size is judged first.
    std::filesystem::resize_file(large, 2'000'001);
    const auto headerOnly = dir.file("header.csv");
    std::ofstream(headerOnly) << "Timecode\n";

    interaction->answerOpenPanel({good});
    app.chooseEventImport();
    ASSERT_EQ(interaction->openPanels.size(), 1u);
    EXPECT_EQ(interaction->openPanels[0].title, "Import Cue Events");
    EXPECT_EQ(interaction->openPanels[0].prompt, "Review Events");
    ASSERT_TRUE(app.eventImport());
    // The header row is kept apart from the rows.
    EXPECT_EQ(app.eventImport()->table.rows, (std::vector<std::vector<std::string>>{{"01:00:01:00", "Punch"}}));
    EXPECT_EQ(app.eventImport()->generation, app.documentGeneration);
    // Cleared so that the check after the two refused files can show that neither left a request.
    app.setEventImport(std::nullopt);

    interaction->answerOpenPanel({large});
    app.chooseEventImport();
    EXPECT_EQ(app.loadError(), "Use a cue-event file smaller than 2 MB.");
    interaction->answerOpenPanel({headerOnly});
    app.chooseEventImport();
    EXPECT_EQ(app.loadError(), "Include a header row and at least one event.");
    EXPECT_FALSE(app.eventImport());

    app.setIsPlaying(true);
    app.chooseEventImport();
    // Still three: during playback the call returns before opening a panel, which is why no answer
    // was queued for it.
    EXPECT_EQ(interaction->openPanels.size(), 3u);
    app.setIsPlaying(false);
}

} // namespace velmora::test
