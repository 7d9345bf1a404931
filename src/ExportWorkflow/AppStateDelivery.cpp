// The facts of the next export: scope, settings, file name, start, length, source rate and film audio.

#include "State/AppState.h"

#include "Export/ExportFrameRate.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

// Gives null both without a show and without an active act, so callers need to test just one
// pointer.
const ShowAct* activeActOf(const AppState& state) { return state.show() ? state.show()->activeAct() : nullptr; }

// Tests existence and read permission together, at the moment of the call. A readable folder
// passes too.
bool isReadableFile(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

// A missing, infinite, not-a-number, zero or negative rate is refused, so what passes can be used
// to time frames.
bool usableRate(std::optional<double> rate) { return rate && std::isfinite(*rate) && *rate > 0; }

// A post-roll that is negative or not a number adds nothing.
double endWithPostRoll(const ShowCueTiming& timing)
{
    // An infinite post-roll is dropped as well, since it would make the export endless. With start
    // 10 and duration 5, a post-roll of 2 ends at 17 and one of -2 at 15.
    const double postRoll = std::isfinite(timing.postRoll) && timing.postRoll > 0 ? timing.postRoll : 0;
    return timing.start + timing.duration + postRoll;
}

// Takes the maximum, not the last entry, because a long early cue can outlast a later one: 0 to 30
// and 10 to 15 give 30. No timings, or only disabled ones, give 0.
double latestEnabledEnd(const std::vector<ShowCueTiming>& timings)
{
    double latest = 0;
    for (const ShowCueTiming& timing : timings)
        if (timing.enabled)
            latest = std::max(latest, endWithPostRoll(timing));
    return latest;
}

// Works on its own copy and swaps character for character, so the length stays the same.
std::string replaced(std::string text, const std::string& characters, char with)
{
    for (char& c : text)
        if (characters.find(c) != std::string::npos)
            c = with;
    return text;
}

// std::remove only moves the kept characters forward; erase then cuts off the leftover tail. Only
// the plain space is removed.
std::string withoutSpaces(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

} // namespace

// With a single act the export counts as a normal one even when all acts are asked for, so it gets
// a save panel and one file instead of a folder.
bool AppState::isBatchActExport() const
{
    return isShowExport() && exportAllActs() && show()->acts.size() > 1;
}

// The settings have three homes: the active act's show settings, its separate cue batch settings,
// or, for a single cue, individual fields of this state.
void AppState::setDeliverySettings(const ShowExportSettings& settings)
{
    if (isShowExport() || isBatchCueExport()) {
        const bool showScope = isShowExport();
        modifyShow([&](std::optional<ShowProject>& project) {
            // Without acts the active index would point at nothing.
            if (!project || project->acts.empty())
                return;
            ShowAct& act = project->acts[project->activeIndex()];
            (showScope ? act.exportSettings : act.cueBatchExportSettings) = settings;
        });
    } else {
        // These fields are typed, so text that matches nothing falls back: an unknown frame rate
        // to 24, any resolution but "1080p (HD)" to 4K, any codec but "hevcWithAlpha" to ProRes
        // 4444. The film codec and film audio track are not kept on this path.
        setExportMatchSource(settings.matchSource);
        setSelectedFrameRate(AppStateTypes::frameRateFromRawValue(settings.frameRate).value_or(FrameRate::twentyFour));
        setSelectedResolution(settings.resolution == "1080p (HD)" ? ExportResolution::hd : ExportResolution::fourK);
        setSelectedExportCodec(settings.codec == "hevcWithAlpha" ? ExportCodec::hevcWithAlpha : ExportCodec::proRes4444);
        setSelectedClickTrackPreset(fromString<ClickTrackPreset>(settings.clickPreset).value_or(ClickTrackPreset::preset48_24_stereo));
    }
    setHasUnsavedChanges(true);
}

void AppState::exportAllCuesDidSet()
{
    // The first batch of an act starts from the current choices and keeps them from then on.
    if (!exportAllCues() || !show() || show()->acts.empty() || show()->activeAct()->cueBatchExportSettings)
        return;
    const ShowExportSettings settings = deliverySettings();
    // The early return has ruled out a missing show and an empty act list, so the lambda indexes
    // without testing again.
    modifyShow([&](std::optional<ShowProject>& project) {
        project->acts[project->activeIndex()].cueBatchExportSettings = settings;
    });
    setHasUnsavedChanges(true);
}

// Each argument left out is filled from the current export, so a caller can name a file for
// another title or start without changing any state.
std::string AppState::deliveryFilename(std::optional<ExportOutput> output, std::optional<std::string> title,
                                       std::optional<std::string> startTimecode)
{
    const ExportOutput kind = output.value_or(exportOutput());
    const ShowExportSettings settings = deliverySettings();
    std::string name = CueBatchExporter::safeName(title ? *title : deliveryTitle(), "Untitled");
    // Colons and dots become dashes, so 01:00:00:00 is written as _TC01-00-00-00_.
    name += "_TC" + replaced(startTimecode ? *startTimecode : deliveryStartTimecode(), ":.", '-') + "_";

    const bool hd = settings.resolution == "1080p (HD)";
    const std::string size = hd ? "1920x1080" : "3840x2160";
    // Uses the resolved rate, which may come from the film or project, not the manual rate stored
    // in the settings.
    const std::string rate = withoutSpaces(ExportFrameRate::label(deliveryFrameRate()));
    switch (kind) {
    case ExportOutput::film: {
        // Only the name is chosen here; the codec written comes from ExportDelivery::filmCodec().
        // A new codec needs a case in both, or its files are named H.264.
        const std::string codec = settings.filmCodec == "hevc"        ? "HEVC"
                                : settings.filmCodec == "proRes422" ? "ProRes422"
                                                                      : "H.264";
        return name + "Film_" + size + "_" + rate + "_" + codec + ".mov";
    }
    case ExportOutput::video:
        return name + size + "_" + rate + "_" + (settings.codec == "hevcWithAlpha" ? "HEVC_alpha" : "ProRes4444")
             + ".mov";
    case ExportOutput::click: {
        // The 44.1 kHz preset gives 44100Hz_16bit_Stereo, the mono preset 48000Hz_16bit_Mono, and
        // anything else 48000Hz_24bit_Stereo.
        const bool cd = settings.clickPreset == "preset44_16_stereo";
        const bool mono = settings.clickPreset == "preset48_16_mono";
        return name + "Click_" + (cd ? "44100" : "48000") + "Hz_" + (cd || mono ? "16" : "24") + "bit_"
             + (mono ? "Mono" : "Stereo") + ".wav";
    }
    case ExportOutput::framing:
        return name + "BlackBars.png";
    }
    // Reached only by a value outside the enumeration; the name then has no extension.
    return name;
}

std::string AppState::deliveryTitle() const
{
    if (isShowExport()) {
        std::string title = show()->name;
        // The act's name is added only when one act out of several is exported. A batch covers
        // them all and keeps the show's name alone.
        if (show()->acts.size() >= 2 && !isBatchActExport())
            title += " \u00B7 " + show()->activeAct()->name;
        return title;
    }
    return cueName().empty() ? "Untitled Cue" : cueName();
}

std::string AppState::deliveryStartTimecode()
{
    if (isShowExport())
        return show()->activeAct() ? show()->activeAct()->origin : "01:00:00:00";
    // The file begins with the lead-in, so its first frame lies that much before the cue's own
    // zero.
    return smpteString(-leadInDuration());
}

// The start as a number, where deliveryStartTimecode() gives it as text. A cue at 01:00:00:00 and
// 24 fps with a 2 s lead-in starts at 3600 - 2 = 3598. Unreadable timecode counts as 0, and the
// result can be negative, which deliveryTimecodeProblem() looks for.
double AppState::deliveryStartSeconds()
{
    if (isShowExport())
        return showOriginSeconds();
    return ShowTimecode::seconds(smpteTimecode, AppStateTypes::rawValue(projectFrameRate())).value_or(0)
         - leadInDuration();
}

// An empty result means no problem. Show exports are not tested, because they start at the act's
// origin without a lead-in.
std::optional<std::string> AppState::deliveryTimecodeProblem()
{
    if (isShowExport())
        return std::nullopt;
    if (isBatchCueExport()) {
        const double fps = AppStateTypes::rawValue(projectFrameRate());
        // The first cue that fails is named and the rest are not looked at. A lead-in equal to the
        // start passes, since that file begins exactly at zero.
        for (const ShowCue& cue : batchDeliveryCues())
            if (cue.leadIn > ShowTimecode::seconds(cue.project.smpteTimecode, fps).value_or(0))
                return cue.name + ": Set the cue\u2019s start timecode later than its lead-in.";
        return std::nullopt;
    }
    if (deliveryStartSeconds() < 0)
        return "The export starts before zero. Set the cue\u2019s start timecode later than its lead-in.";
    return std::nullopt;
}

// Measures the act that is active in the given project, so callers select the act first. A film
// export lasts as long as the film, and 0 without one, which canExportDelivery() refuses. Other
// outputs run to the later end: a 120 s film and a cue ending at 130 give 130.
double AppState::actDeliveryDuration(const ShowProject& show, ExportOutput output)
{
    const ShowAct* act = show.activeAct();
    const double film = act && act->video ? act->video->duration : 0;
    if (output == ExportOutput::film)
        return film;
    return std::max(film, latestEnabledEnd(show.timings()));
}

double AppState::deliveryDuration(ExportOutput output)
{
    if (isBatchActExport()) {
        double total = 0;
        // Selecting each act in turn makes it the active one that actDeliveryDuration() measures.
        // An act that cannot be selected adds nothing.
        for (const ShowAct& act : show()->acts)
            if (auto one = show()->selectingAct(act.id))
                total += actDeliveryDuration(*one, output);
        return total;
    }
    if (isBatchCueExport()) {
        double total = 0;
        // The extra video time is added here because batchDeliveryCues() takes it out of the open
        // cue's duration. A 60 s cue with 2 s lead-in and 3 s extra counts 65.
        for (const ShowCue& cue : batchDeliveryCues())
            total += cue.duration + cue.leadIn + cue.project.additionalVideoTime;
        return total;
    }
    if (isShowExport()) {
        const ShowAct* act = show()->activeAct();
        const double film = act && act->video ? act->video->duration : 0;
        // The loaded film's own length wins over the one stored in the act, which only stands in
        // while no film is loaded.
        if (output == ExportOutput::film)
            return referenceVideo().url() ? referenceVideo().duration() : film;
        return std::max(film, latestEnabledEnd(showTimings()));
    }
    return totalVideoDuration() + leadInDuration();
}

std::optional<double> AppState::deliveryMovieRate() const
{
    const ShowAct* act = activeActOf(*this);
    if (!act || !act->video)
        return std::nullopt;
    // Once a film is loaded its own answer counts, and the stored rate is not consulted.
    if (referenceVideo().url())
        return referenceVideo().frameRate();
    return act->video->sourceFrameRate;
}

// With matching on, the project rate is passed along as well, for acts and cues that have no film
// to match.
double AppState::deliveryFrameRate()
{
    const ShowExportSettings settings = deliverySettings();
    if (settings.matchSource)
        return ExportFrameRate::source(deliveryMovieRate(), AppStateTypes::rawValue(projectFrameRate()));
    return settings.frameRate;
}

bool AppState::deliveryHasKnownSourceRate()
{
    if (isBatchActExport()) {
        // Judged by the rates stored in the acts, as the player's rate speaks for the active act
        // only. An act without a film cannot fail, because it matches the project rate.
        for (const ShowAct& act : show()->acts)
            if (act.video && !usableRate(act.video->sourceFrameRate))
                return false;
        return true;
    }
    const ShowAct* act = activeActOf(*this);
    if (!act || !act->video)
        return true;
    return usableRate(deliveryMovieRate());
}

// These texts are also keys: deliverySourceHelp() compares against them, so a changed wording must
// be changed there too.
std::string AppState::deliverySourceAction() const
{
    if (isShowExport() && exportAllActs() && show()->acts.size() > 1)
        return "Match Each Film";
    const ShowAct* act = activeActOf(*this);
    return act && act->video ? "Match Film" : "Match Project";
}

std::string AppState::deliverySourceLabel()
{
    const std::string action = deliverySourceAction();
    // A batch may have a different rate for each act, so no single rate is shown.
    if (isBatchActExport())
        return action;
    const std::string rate = deliveryHasKnownSourceRate()
                               ? ExportFrameRate::label(ExportFrameRate::source(
                                     deliveryMovieRate(), AppStateTypes::rawValue(projectFrameRate())))
                               : "Unavailable";
    return action + " \u00B7 " + rate;
}

std::string AppState::deliverySourceHelp() const
{
    const std::string action = deliverySourceAction();
    if (action == "Match Each Film")
        return "Match Each Film uses each act\u2019s film rate, or its project rate if no film is linked.";
    if (action == "Match Film")
        return "Match Film uses the film\u2019s frame rate. A manual export rate does not change project timing.";
    return "Match Project uses the project\u2019s frame rate. A manual export rate does not change project timing.";
}

// In a batch one missing or unreadable film holds back the whole export. For a single act the film
// must also be loaded in the player, not just linked.
bool AppState::deliveryFilmAvailable() const
{
    if (isBatchActExport()) {
        for (const ShowAct& act : show()->acts) {
            const auto film = resolvedFilmURL(act);
            if (!film || !isReadableFile(*film))
                return false;
        }
        return true;
    }
    const ShowAct* act = activeActOf(*this);
    return act && act->video && referenceVideo().url() && isReadableFile(*referenceVideo().url());
}

bool AppState::deliveryFilmAudioAvailable() const
{
    const std::optional<int> chosen = deliverySettings().filmAudioTrack;
    const auto& tracks = referenceVideo().audioTracks();
    // A negative choice means no audio and needs no track, and a film without tracks has nothing
    // to miss.
    if ((chosen && *chosen < 0) || tracks.empty())
        return true;
    // Negative values have already left, so the cast cannot wrap. No choice means track 0; with
    // two tracks a stored 2 is unavailable.
    return static_cast<std::size_t>(chosen.value_or(0)) < tracks.size();
}

std::vector<AppState::FilmAudioOption> AppState::deliveryFilmAudioOptions() const
{
    std::vector<FilmAudioOption> options;
    const int stored = deliverySettings().filmAudioTrack.value_or(0);
    // All negative values become -1, the value of the "None" entry, so the choice can be found in
    // the list.
    const int chosen = stored < 0 ? -1 : stored;
    const auto& tracks = referenceVideo().audioTracks();
    if (isBatchActExport()) {
        // The loaded film's track names need not fit the other acts, so a batch lists numbers, and
        // at least one. With two tracks and a stored 3 the list is Track 1, Track 2, None and
        // Unavailable Track.
        const int count = std::max<int>(static_cast<int>(tracks.size()), 1);
        for (int i = 0; i < count; ++i)
            options.push_back({"Track " + std::to_string(i + 1), i});
        options.push_back({"None", -1});
        if (chosen >= count)
            options.push_back({"Unavailable Track", chosen});
        return options;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        options.push_back({tracks[i], static_cast<int>(i)});
    options.push_back({"None", -1});
    if (!deliveryFilmAudioAvailable())
        options.push_back({"Unavailable Track", chosen});
    return options;
}

std::vector<ShowCue> AppState::batchDeliveryCues()
{
    const ShowAct* act = activeActOf(*this);
    if (!act)
        return {};
    std::vector<ShowCue> cues = act->cues;
    // Without a parser the editor has no live values to put in, so the stored cues are used as
    // they are.
    if (!midiParser())
        return cues;
    for (ShowCue& cue : cues) {
        if (cue.id != act->selectedCueID)
            continue;
        // The cue open in the editor counts with what is being edited, not what was last stored.
        cue.name = cueName();
        cue.project = VelmoraProject(*this);
        // A total of 63 with 3 s extra gives 60. The floor of 0.01 keeps the duration above zero
        // when the extra time takes up the whole total.
        cue.duration = std::max(totalVideoDuration() - additionalVideoTime(), 0.01);
        cue.leadIn = leadInDuration();
    }
    return cues;
}

std::vector<ShowCue> AppState::deliveryCuesNeedingStartReview()
{
    if (!show())
        return {};
    const ShowProject& project = *show();
    const ShowAct* active = project.activeAct();
    const std::vector<ShowCue> candidates =
        isBatchActExport() ? project.allCues() : (active ? active->cues : std::vector<ShowCue>{});
    const bool batchCues = isBatchCueExport();
    const bool showScope = isShowExport();
    const std::optional<Uuid> selected = active ? active->selectedCueID : std::nullopt;

    std::vector<ShowCue> listed;
    for (const ShowCue& cue : candidates) {
        // A cue without the flag counts as placed.
        if (!cue.needsPlacement.value_or(false))
            continue;
        // A cue batch lists disabled cues too, a show export only enabled ones, and a single
        // export just the selected cue. With nothing selected the comparison fails for each cue
        // and the list stays empty.
        if (batchCues || (showScope && cue.enabled) || (!batchCues && !showScope && cue.id == selected))
            listed.push_back(cue);
    }
    const double fps = AppStateTypes::rawValue(projectFrameRate());
    // Cues with equal starts keep their order in the show. Unreadable timecode sorts as 0, towards
    // the front.
    std::stable_sort(listed.begin(), listed.end(), [fps](const ShowCue& a, const ShowCue& b) {
        return ShowTimecode::seconds(a.project.smpteTimecode, fps).value_or(0)
             < ShowTimecode::seconds(b.project.smpteTimecode, fps).value_or(0);
    });
    return listed;
}
