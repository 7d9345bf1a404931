#include "Platform/Error.h"
#include "Platform/UserInteraction.h"
#include "Project/DocumentPanels.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "VisualEvents/DelimitedEvents.h"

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
    if (request.generation != documentGeneration || request.cueID != currentImportCueID())
        return;
    try {
        validateImportedIDs(events);
    } catch (const DelimitedEvents::ParseError& error) {
        setLoadError(error.message());
        return;
    }
    pushUndo("Import Cue Events");
    for (const DelimitedEvents::Event& event : events) {
        const std::optional<std::string> label = event.label.empty() ? std::nullopt : std::optional(event.label);
        switch (event.kind) {
        case DelimitedEvents::Kind::streamer: {
            StreamerConfig streamer;
            streamer.sourceID = event.sourceID;
            streamer.id = Uuid::random();
            streamer.punchTime = event.time;
            streamer.duration = 2.5;
            streamer.widthProportion = 0.1;
            streamer.color = PaletteColor("White", "#FFFFFF");
            streamer.label = label;
            streamer.opacity = 1.0;
            streamer.timingLock = VisualTimingLock::picture;
            modifyActiveStreamers([&](std::vector<StreamerConfig>& list) { list.push_back(streamer); });
            break;
        }
        case DelimitedEvents::Kind::punch: {
            PunchConfig punch;
            punch.sourceID = event.sourceID;
            punch.label = label;
            punch.id = Uuid::random();
            punch.punchTime = event.time;
            modifyActivePunches([&](std::vector<PunchConfig>& list) { list.push_back(punch); });
            break;
        }
        case DelimitedEvents::Kind::flutter: {
            FlutterConfig flutter;
            flutter.sourceID = event.sourceID;
            flutter.label = label;
            flutter.id = Uuid::random();
            flutter.flutterTime = event.time;
            flutter.numFlashes = 4;
            flutter.interval = 0.08;
            modifyActiveFlutters([&](std::vector<FlutterConfig>& list) { list.push_back(flutter); });
            break;
        }
        }
    }
    setEventImport(std::nullopt);
}
