// Replacing the edited cue's MIDI file: choosing the file, planning the update and applying it as
// one undoable step that can switch between the two versions as often as the user likes.
#include "CueModel/MIDIUpdatePlan.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileTypes.h"
#include "Platform/UserInteraction.h"
#include "Show/LiveFailure.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QPointer>

#include <cmath>
#include <exception>
#include <memory>

namespace {

// Keeps access to the files a step may switch back to for as long as the step exists.
class MIDIRevisionAccess {
public:
    explicit MIDIRevisionAccess(const std::vector<std::filesystem::path>& urls)
    {
        for (const auto& url : urls)
            access_.push_back(std::make_unique<Bookmark::ScopedAccess>(url));
    }

private:
    std::vector<std::unique_ptr<Bookmark::ScopedAccess>> access_;
};

// The cue being edited: the active act's selected cue in a show, none without a show.
std::optional<Uuid> editedCueID(const AppState& app)
{
    if (!app.show())
        return std::nullopt;
    const ShowAct* act = app.show()->activeAct();
    return act ? act->selectedCueID : std::nullopt;
}

// One side of the step: the MIDI file, its analysis, its revision name in a show, and the events.
struct MIDIVersion {
    AppState::ParserRef parser;
    std::filesystem::path url;
    std::optional<Uuid> revision;
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
};

// The action the step runs when applied, undone and redone; it holds what both versions need.
struct MIDIUpdateStep {
    QPointer<AppState> app;
    std::shared_ptr<const MIDIUpdatePlan> plan;
    std::shared_ptr<MIDIRevisionAccess> access;
    std::shared_ptr<MIDIRevisionFile> revision;

    // False when the plan's cue cannot be made the edited cue: then nothing may be installed.
    bool editPlannedCue(AppState& state) const
    {
        const Uuid cue = *plan->cueID;
        const std::optional<Uuid> act = state.show() ? state.show()->actID(cue) : std::nullopt;
        if (!act)
            return false;
        const ShowAct* active = state.show()->activeAct();
        if (!active || active->id != *act)
            state.selectAct(*act, false);
        if (editedCueID(state) != cue)
            state.selectShowCue(cue);
        return state.show() && editedCueID(state) == cue;
    }

    void install(const MIDIVersion& version) const
    {
        AppState* state = app.data();
        if (!state || state->documentGeneration != plan->generation)
            return;
        if (plan->cueID) {
            if (!editPlannedCue(*state))
                return;
            const Uuid cue = *plan->cueID;
            state->cueParsers[cue] = version.parser;
            state->cueMIDIURLs[cue] = version.url;
            state->modifyShow([&](std::optional<ShowProject>& show) {
                for (ShowCue& candidate : show->acts[show->activeIndex()].cues)
                    if (candidate.id == cue) {
                        candidate.midiRevision = version.revision;
                        break;
                    }
            });
        }
        state->setMidiParser(version.parser);
        state->setMidiFileURL(version.url);
        state->setEmbeddedMarkers(version.parser->textMarkers());
        state->setActiveStreamers(version.streamers);
        state->setActivePunches(version.punches);
        state->setActiveFlutters(version.flutters);
        ++state->clickRevision; // the clicks, count-in and click map follow the installed file
        state->captureCurrentCue();
        state->setHasUnsavedChanges(true);
        const double end = state->totalVideoDuration();
        const double position = state->playheadPosition();
        if (!std::isnan(end) && !std::isnan(position) && end < position)
            state->setPlayheadPosition(end);
    }
};

// The message an error shows after "The cue was not changed. " and similar openings.
std::string descriptionOf(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const LiveFailure*>(&error))
        return failure->localizedDescription();
    return error.what();
}

} // namespace

void AppState::chooseMIDIUpdate()
{
    if (isPlaying() || isExporting() || !midiParser())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    UserInteraction::OpenPanel panel;
    panel.title = "Update Cue MIDI";
    panel.prompt = "Review Update";
    panel.fileExtensions = FileTypes::extensions(FileTypes::Kind::midi);
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    const auto chosen = UserInteraction::current().runOpenPanel(panel);
    if (chosen.empty())
        return;
    try {
        setPendingMIDIUpdate(previewMIDIUpdate(chosen.front()));
    } catch (const std::exception& error) {
        setLoadError("The cue was not changed. " + descriptionOf(error));
    }
}

MIDIUpdatePlan AppState::previewMIDIUpdate(const Path& url)
{
    const ParserRef oldParser = midiParser();
    if (!oldParser)
        throw Error(Error::Domain::file, Error::FileCode::noSuchFile,
                    "No MIDI file is open. Open the cue's MIDI file, then update it.");
    Bookmark::ScopedAccess access(url);
    std::string data = FileSystem::readRegularFile(url, MIDIParser::maxFileBytes);

    ParserRef newParser;
    {
        // A working copy for the analysis only: it goes again as planning ends, whatever the outcome.
        const MIDIRevisionFile workingCopy(data, url);
        // Messages name the file the user chose, not the working copy.
        newParser = std::make_shared<const MIDIParser>(workingCopy.url(), url);
    }

    MIDIUpdatePlan::Inputs inputs;
    inputs.generation = documentGeneration;
    inputs.cueID = editedCueID(*this);
    inputs.url = url;
    inputs.data = std::move(data);
    inputs.oldParser = oldParser;
    inputs.newParser = newParser;
    inputs.clickEvents = resolvedClickEvents();
    inputs.startingBar = startingBar();
    inputs.streamers = activeStreamers();
    inputs.punches = activePunches();
    inputs.flutters = activeFlutters();
    return MIDIUpdatePlan::make(std::move(inputs));
}

void AppState::applyMIDIUpdate(const MIDIUpdatePlan& plan)
{
    if (isPlaying() || isExporting() || isSavingShow())
        return;
    if (plan.generation != documentGeneration || editedCueID(*this) != plan.cueID)
        return;
    const ParserRef oldParser = midiParser();
    const std::optional<Path> oldURL = midiFileURL();
    if (!oldParser || !oldURL || !plan.parser)
        return;

    captureCurrentCue();
    const ShowCue* cue = selectedShowCue();
    const std::optional<Uuid> oldRevision = cue ? cue->midiRevision : std::nullopt;
    const Uuid newRevision = Uuid::random();
    MIDIVersion before{oldParser, *oldURL, oldRevision, activeStreamers(), activePunches(), activeFlutters()};

    std::shared_ptr<MIDIRevisionFile> revision;
    try {
        revision = std::make_shared<MIDIRevisionFile>(plan.data, plan.url);
    } catch (const std::exception& error) {
        setLoadError("The MIDI revision could not be retained. " + descriptionOf(error));
        return;
    }
    midiRevisions.push_back(revision);

    MIDIUpdateStep step{QPointer<AppState>(this), std::make_shared<const MIDIUpdatePlan>(plan),
                        std::make_shared<MIDIRevisionAccess>(std::vector<Path>{*oldURL}), revision};
    MIDIVersion after{plan.parser, revision->url(), newRevision, plan.streamers, plan.punches, plan.flutters};
    step.install(after);
    pushGeneralUndo(
        "Update Cue MIDI", [step, before] { step.install(before); }, [step, after] { step.install(after); });
    setPendingMIDIUpdate(std::nullopt);
}
