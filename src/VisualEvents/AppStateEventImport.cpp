/*
 * Brings events from a delimited text file into the current cue in two stages. chooseEventImport
 * reads the picked file and stores its table in the state as a request stamped with the document
 * generation and cue. importEvents is then given the events with that request, compares the stamp,
 * checks the source IDs and appends everything as one undo step before clearing the request. Both
 * stages do nothing during export or playback, and parsing or ID errors end up as the state's load
 * error.
 */
#include "Platform/Error.h"
#include "Platform/UserInteraction.h"
#include "Project/DocumentPanels.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "VisualEvents/DelimitedEvents.h"

#include <iterator>
#include <set>

std::optional<Uuid> AppState::currentImportCueID() const
{
    if (!show())
        return std::nullopt;
    const ShowAct* act = show()->activeAct();
    return act ? act->selectedCueID : std::nullopt;
}

void AppState::chooseEventImport()
{
    if (isExporting() || isPlaying() || !midiParser())
        return;
    if (!DocumentEditing::requestCommit())
        return; // the refusal has beeped
    UserInteraction::OpenPanel panel;
    panel.title = "Import Cue Events";
    panel.prompt = "Review Events";
    panel.fileExtensions = {"csv", "tsv", "tab", "txt"};
    DocumentPanels::runOpenPanel(*this, std::move(panel), [](AppState& app, const std::vector<Path>& chosen) {
        // Taken when the panel's callback runs, not when the panel was opened, so the request is
        // tied to the document and cue that are current as the file is read.
        const Uuid generation = app.documentGeneration;
        const std::optional<Uuid> cueID = app.currentImportCueID();
        try {
            // Only a regular file is read, and one over the limit is refused from its size.
            DelimitedEvents::Table table = DelimitedEvents::readFile(chosen.front());
            app.setEventImport(EventImportRequest{Uuid::random(), generation, cueID, std::move(table)});
        } catch (const DelimitedEvents::ParseError& error) {
            app.setLoadError(error.message());
        } catch (const Error& error) {
            app.setLoadError(error.message());
        }
    });
}

void AppState::validateImportedIDs(const std::vector<DelimitedEvents::Event>& events) const
{
    // All three kinds share one set, so an imported punch also clashes with an existing streamer
    // of the same ID. Events without an ID are not checked.
    std::set<std::string> used;
    for (const StreamerConfig& streamer : activeStreamers())
        if (streamer.sourceID)
            used.insert(*streamer.sourceID);
    for (const PunchConfig& punch : activePunches())
        if (punch.sourceID)
            used.insert(*punch.sourceID);
    for (const FlutterConfig& flutter : activeFlutters())
        if (flutter.sourceID)
            used.insert(*flutter.sourceID);
    for (const DelimitedEvents::Event& event : events)
        if (event.sourceID && used.count(*event.sourceID))
            throw DelimitedEvents::ParseError("Event ID \u201C" + *event.sourceID
                                              + "\u201D is already in this cue. Remove its existing event or use a new ID.");
}

void AppState::importEvents(const std::vector<DelimitedEvents::Event>& events, const EventImportRequest& request)
{
    if (isExporting() || isPlaying())
        return;
    // Drops the import without a message when the generation or the current cue differs from the
    // request's, since the events would land in another place than the one they were read for. Two
    // absent cue IDs compare equal, so an import outside a show passes.
    if (request.generation != documentGeneration || request.cueID != currentImportCueID())
        return;
    try {
        // Checked before pushUndo and before any list is built, so a clash leaves the cue
        // untouched and adds no undo step.
        validateImportedIDs(events);
    } catch (const DelimitedEvents::ParseError& error) {
        setLoadError(error.message());
        return;
    }
    pushUndo("Import Cue Events");
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
    for (const DelimitedEvents::Event& event : events) {
        const std::optional<std::string> label = event.label.empty() ? std::nullopt : std::optional(event.label);
        switch (event.kind) {
        case DelimitedEvents::Kind::streamer: {
            // The row supplies only the time, label and source ID. The rest is fixed here, not
            // copied from the cue's last streamer as newStreamerTemplate does.
            StreamerConfig& streamer = streamers.emplace_back();
            streamer.sourceID = event.sourceID;
            streamer.id = Uuid::random();
            streamer.punchTime = event.time;
            streamer.duration = 2.5;
            streamer.widthProportion = 0.1;
            streamer.color = PaletteColor("White", "#FFFFFF");
            streamer.label = label;
            streamer.opacity = 1.0;
            streamer.timingLock = VisualTimingLock::picture;
            break;
        }
        case DelimitedEvents::Kind::punch: {
            PunchConfig& punch = punches.emplace_back();
            punch.sourceID = event.sourceID;
            punch.label = label;
            punch.id = Uuid::random();
            punch.punchTime = event.time;
            break;
        }
        case DelimitedEvents::Kind::flutter: {
            FlutterConfig& flutter = flutters.emplace_back();
            flutter.sourceID = event.sourceID;
            flutter.label = label;
            flutter.id = Uuid::random();
            flutter.flutterTime = event.time;
            flutter.numFlashes = 4;
            flutter.interval = 0.08;
            break;
        }
        }
    }
    // Each list that gains events changes once, in row order, so its observers run once for the whole import.
    const auto append = [](auto& added) {
        // The returned function refers to the local vector and moves its elements out, so it must
        // run only once and before importEvents returns.
        return [&added](auto& list) { list.insert(list.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end())); };
    };
    if (!streamers.empty())
        modifyActiveStreamers(append(streamers));
    if (!punches.empty())
        modifyActivePunches(append(punches));
    if (!flutters.empty())
        modifyActiveFlutters(append(flutters));
    setEventImport(std::nullopt);
}
