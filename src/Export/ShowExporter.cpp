// The act renderer: one act of a show drawn on one continuous timeline from its cues' renderers.

#include "Export/ExportError.h"
#include "Export/VideoExporter.h"
#include "Overlay/OverlayScene.h"
#include "Show/ShowAppearance.h"
#include "Show/ShowProject.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "State/AppStateTypes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace VideoExporter {
namespace {

// A post-roll that is negative or not finite counts as none.
double postRoll(const ShowCueTiming& timing)
{
    // Infinity would pass the test against 0 and make the whole act's duration infinite, which
    // prepareShow refuses.
    return std::isfinite(timing.postRoll) && timing.postRoll > 0 ? timing.postRoll : 0;
}

// What the act renderer captures; immutable after preparation.
struct ActFrame {
    std::vector<ShowCueTiming> cues; // enabled, by start
    // Both tables are keyed by cue id and filled together: layered draws a cue with its own
    // layers, bare the same cue with them switched off.
    std::unordered_map<Uuid, Render> layered;
    std::unordered_map<Uuid, Render> bare;
    ShowOverlaySnapshot snapshot; // cueStart 0
    OverlayScene barsOnly;        // the bars of the act's look, nothing of any cue
};

const Render* rendererOf(const std::unordered_map<Uuid, Render>& table, const Uuid& id)
{
    const auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

// Tries three sources in turn: the presented cue with its layers, a neighbouring cue without them,
// then the bars and the act's texts alone. A cue's renderer takes time from that cue's start: for
// a start of 10, t = 12.5 is passed on as 2.5.
void drawAct(const ActFrame& act, double t, QImage& buffer)
{
    if (const auto presented = ShowSchedule::presentation(t, act.cues)) {
        if (const Render* render = rendererOf(act.layered, presented->id)) {
            (*render)(t - presented->start, buffer);
            return;
        }
    }
    // Between the cues and before the first: the last cue started (else the first) without its layers.
    const ShowCueTiming* fallback = nullptr;
    // The cues are in start order, so the last match has the latest start: with starts 0, 10 and
    // 20, t = 15 leaves the cue at 10.
    for (const ShowCueTiming& cue : act.cues)
        if (cue.start <= t)
            fallback = &cue;
    // Before the first start the renderer gets a negative time: a first cue at 5, drawn at t = 2,
    // is asked for -3.
    if (!fallback && !act.cues.empty())
        fallback = &act.cues.front();
    if (fallback) {
        if (const Render* render = rendererOf(act.bare, fallback->id)) {
            (*render)(t - fallback->start, buffer);
            return;
        }
    }
    // Reached when neither table gave a renderer, as in an act with no enabled cue. The snapshot's
    // cueStart is 0, so t goes in as act time unchanged.
    QPainter painter(&buffer);
    OverlayRenderer::draw(painter, buffer.size(), act.barsOnly, t, act.snapshot.textLayers(t));
}

// The show's own appearance wins. Without one, the look is taken from the selected cue's project,
// or from the first cue's when nothing is selected or the selected id is not in the act. Disabled
// cues count here too.
std::optional<ShowAppearance> actAppearance(const ShowProject& show, const ShowAct& act)
{
    if (show.appearance)
        return show.appearance;
    if (act.cues.empty())
        return std::nullopt;
    const auto selected = std::find_if(act.cues.begin(), act.cues.end(),
                                       [&](const ShowCue& cue) { return act.selectedCueID && cue.id == *act.selectedCueID; });
    return ShowAppearance(selected != act.cues.end() ? selected->project : act.cues.front().project);
}

} // namespace

Error midiUnavailable(const std::string& cueName)
{
    return Error(Error::Domain::showExporter, 1, "MIDI is unavailable for \u201C" + cueName + "\u201D.");
}

PreparedShowVideo prepareShow(const ShowProject& show, const std::map<Uuid, ParserRef>& parsers, double frameRate,
                              Resolution resolution)
{
    const ShowAct* act = show.activeAct();
    auto frame = std::make_shared<ActFrame>();
    frame->cues = ShowSchedule::ordered(show.timings());

    // The act runs to the end of its video or of its latest-ending cue, whichever is later: a
    // video of 60 and a cue at 50 lasting 15 with a post-roll of 2 give 67.
    double duration = act && act->video ? act->video->duration : 0;
    for (const ShowCueTiming& cue : frame->cues)
        duration = std::max(duration, cue.start + cue.duration + postRoll(cue));
    if (!std::isfinite(duration) || duration <= 0)
        throw ExportErrors::make(ExportError::invalidFrameRate);

    ShowOverlaySnapshot& snapshot = frame->snapshot;
    snapshot.timecode = show.timecodeStyle;
    snapshot.nextCue = show.nextCueStyle;
    snapshot.countdown = show.countdownStyle;
    snapshot.cues = frame->cues;
    snapshot.scheduledEntrances = ShowSchedule::entrances(frame->cues);
    snapshot.origin = ShowTimecode::seconds(act->origin, act->frameRate).value_or(0);
    snapshot.cueStart = 0;
    snapshot.frameRate = act->frameRate;
    // A semicolon anywhere in the origin marks drop-frame counting: 01:00:00;00 has it,
    // 01:00:00:00 does not.
    snapshot.dropFrame = act->origin.find(';') != std::string::npos;
    snapshot.onlyInGaps = show.nextCueOnlyInGaps;
    snapshot.prefix = show.nextCuePrefix;
    snapshot.countdownPrefix = show.countdownPrefix.value_or("");

    // Every cue of the act draws with the act's one look.
    const std::optional<ShowAppearance> appearance = actAppearance(show, *act);
    frame->barsOnly.transparentBackground = true;
    frame->barsOnly.showCueLayers = false;
    // Bars are drawn unless the look turns them off; having no look, or a look that leaves the
    // choice open, means bars.
    frame->barsOnly.showBlackBars = !appearance || appearance->showBlackBars.value_or(true);
    const auto ratio = appearance && appearance->letterboxAspectRatioRaw
        ? fromString<AppStateTypes::LetterboxAspectRatio>(*appearance->letterboxAspectRatioRaw)
        : std::nullopt;
    frame->barsOnly.letterboxRatio = AppStateTypes::aspectRatio(ratio.value_or(AppStateTypes::LetterboxAspectRatio::scope239));

    for (const ShowCue& cue : act->cues) {
        if (!cue.enabled)
            continue;
        const auto parser = parsers.find(cue.id);
        // An enabled cue whose parser is absent or null stops the whole preparation; it is not
        // left out of the picture silently.
        if (parser == parsers.end() || !parser->second)
            throw midiUnavailable(cue.name);
        const auto timing = std::find_if(frame->cues.begin(), frame->cues.end(),
                                         [&](const ShowCueTiming& row) { return row.id == cue.id; });
        // Each cue takes a copy of the snapshot with its own start, because its renderer works in
        // cue time and needs that start to get back to act time for the act's texts.
        ShowOverlaySnapshot overlays = snapshot;
        overlays.cueStart = timing != frame->cues.end() ? timing->start : 0;
        const VelmoraProject project = appearance ? appearance->applying(cue.project) : cue.project;
        // The calls differ only in the last argument, which switches the cue's own layers. Bars
        // and act texts come from both, so they carry on between cues.
        frame->layered[cue.id] = prepareCue(project, parser->second, frameRate, resolution, act->frameRate, overlays, true);
        frame->bare[cue.id] = prepareCue(project, parser->second, frameRate, resolution, act->frameRate, overlays, false);
    }

    // The frame becomes read-only here, and the renderer's shared pointer keeps it alive after
    // this call returns.
    std::shared_ptr<const ActFrame> shared = std::move(frame);
    return PreparedShowVideo{duration, frameRate, resolution,
                             [shared](double t, QImage& buffer) { drawAct(*shared, t, buffer); }};
}

} // namespace VideoExporter
