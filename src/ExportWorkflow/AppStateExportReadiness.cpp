// Whether an export of an output may start now.

#include "State/AppState.h"

#include "Playback/ReferenceVideo.h"

namespace {

// An entry that holds a null parser counts as missing.
bool hasParser(const std::map<Uuid, AppState::ParserRef>& parsers, const Uuid& cue)
{
    const auto found = parsers.find(cue);
    return found != parsers.end() && found->second;
}

} // namespace

bool AppState::canExportDelivery(ExportOutput output)
{
    // Overlay texts whose fonts are missing keep every export back until they are fixed.
    if (!deliveryFontIssues(output).empty())
        return false;
    // The black bars image has no time, so a bad start timecode does not hold it back.
    if (output != ExportOutput::framing && deliveryTimecodeProblem())
        return false;
    const bool matchSource = deliverySettings().matchSource;
    if (isBatchActExport()) {
        if (isExporting() || isSavingShow() || referenceVideo().isLoading() || output == ExportOutput::framing)
            return false;
        for (const ShowAct& act : show()->acts) {
            const auto one = show()->selectingAct(act.id);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // lengths.
            if (!one || !(actDeliveryDuration(*one, output) > 0))
                return false;
            // Disabled cues may lack a parser, as they do not appear in the act's export.
            for (const ShowCue& cue : act.cues)
                if (cue.enabled && !hasParser(cueParsers, cue.id))
                    return false;
        }
        if (isVideo(output) && matchSource && !deliveryHasKnownSourceRate())
            return false;
        return output != ExportOutput::film || deliveryFilmAvailable();
    }
    if (isExporting())
        return false;
    if (isBatchCueExport()) {
        // A cue batch makes only overlay videos and click tracks.
        if (output != ExportOutput::video && output != ExportOutput::click)
            return false;
        const auto cues = batchDeliveryCues();
        if (cues.empty())
            return false;
        // Unlike in an act, disabled cues need a parser here too, because the batch takes the
        // whole cue list.
        for (const ShowCue& cue : cues)
            if (!hasParser(cueParsers, cue.id))
                return false;
    }
    if (isSavingShow() || referenceVideo().isLoading())
        return false;
    if (!(deliveryDuration(output) > 0))
        return false;
    // A show export needs a show, a cue export the parsed MIDI of the open cue.
    if (isShowExport() ? !show() : !midiParser())
        return false;
    // Without black bars on screen there is nothing to draw into the image.
    if (output == ExportOutput::framing && !showBlackBars())
        return false;
    if (isVideo(output) && matchSource && !deliveryHasKnownSourceRate())
        return false;
    // Films are exported for shows only, and a chosen audio track must exist in the loaded film.
    if (output == ExportOutput::film)
        return isShowExport() && deliveryFilmAvailable() && deliveryFilmAudioAvailable();
    return true;
}
