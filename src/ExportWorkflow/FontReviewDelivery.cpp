// The fonts an export will draw with, from what the export covers, and the way back to a paused export.

#include "ExportWorkflow/FontReview.h"

#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <algorithm>
#include <cmath>

// The validity check runs first, so nothing is put back into a document that no longer has the act
// and cue.
bool ExportFontReview::restoreDelivery(AppState& state) const
{
    return isValid(state) && paused.restore(state);
}


namespace {

double subFrameOffset(const AppState::ParserRef& parser)
{
    return parser ? parser->smpteSubFrameOffset() : 0;
}

} // namespace

// Works out the film span of each export kind, asks the audit which texts fall into it, and hands
// the answer to missingOverlayFonts. Outputs without video draw no text and have no issues.
std::vector<OverlayFontIssue> AppState::deliveryFontIssues(ExportOutput output)
{
    if (!isVideo(output))
        return {};
    // Without a show there is no schedule to audit: the cue texts count when a cue is loaded, and
    // no show text does.
    if (!show())
        return missingOverlayFonts(midiParser() != nullptr, false, false);

    // The audit looks at exactly the cues the export will contain.
    ShowProject copy = *show();
    // Done on the copy, so the open show keeps all its cues while the timings below are computed
    // from the exported ones.
    if (!copy.acts.empty())
        copy.acts[copy.activeIndex()].cues = batchDeliveryCues();
    const bool gaps = copy.nextCueOnlyInGaps;
    bool cueText = false;
    bool upcoming = false;

    if (isBatchActExport()) {
        for (const ShowAct& act : copy.acts) {
            // Each act is made the selected one in a copy of its own, so its timings and duration
            // are taken act by act. One act that shows a text is enough for the whole batch.
            ShowProject one = copy;
            one.selectedActID = act.id;
            const auto timings = one.timings();
            const double duration = actDeliveryDuration(one, output);
            cueText = cueText || OverlayFontAudit::includesCueText(timings, 0, duration);
            upcoming = upcoming || OverlayFontAudit::includesUpcomingText(timings, 0, duration, gaps);
        }
    } else if (isShowExport()) {
        const auto timings = copy.timings();
        const double duration = deliveryDuration(output);
        cueText = OverlayFontAudit::includesCueText(timings, 0, duration);
        upcoming = OverlayFontAudit::includesUpcomingText(timings, 0, duration, gaps);
    } else if (isBatchCueExport()) {
        const ShowAct* act = copy.activeAct();
        if (act && !act->cues.empty()) {
            const auto timings = copy.timings();
            const double origin = ShowTimecode::seconds(act->origin, act->frameRate).value_or(0);
            // Each cue becomes a film of its own, so its span is tested separately, and the loop
            // stops at the first one that announces a later cue.
            for (const ShowCue& cue : act->cues) {
                if (upcoming)
                    break;
                const double cueStart = ShowTimecode::seconds(cue.project.smpteTimecode, act->frameRate).value_or(origin);
                const auto parser = cueParsers.find(cue.id);
                const double offset = parser == cueParsers.end() ? 0 : subFrameOffset(parser->second);
                // Spans count from the act's origin. A cue 60 s after it with lead-in 2, duration
                // 10, 3 s of additional video and no sub-frame offset runs from 58 to 73. A
                // timecode that cannot be read falls back to the origin, giving a start of minus
                // the lead-in.
                const double start = cueStart - origin - cue.leadIn + offset;
                const double end = start + cue.leadIn + cue.duration + cue.project.additionalVideoTime;
                upcoming = OverlayFontAudit::includesUpcomingText(timings, start, end, gaps);
            }
            // Any cue in the batch draws its own texts, so no audit is needed for them.
            cueText = true;
        }
    } else {
        const CountInPlan& plan = countInPlan();
        // The film has to begin early enough for both the count-in and content before zero. Four
        // beats of 0.6 s with content from 0 give a lead of -2.4, rounded up to a whole 3 s of
        // pre-roll, so a cue at 60 s starts its span at 57 plus the sub-frame offset.
        const double lead = std::min(earliestContentStartTime(), -(double(plan.beatCount()) * plan.beatDuration()));
        const double preRoll = lead < 0 ? std::ceil(-lead) : 0;
        const double start = selectedCueFilmStart() - preRoll + subFrameOffset(midiParser());
        const double end = start + deliveryDuration(output);
        const auto timings = copy.timings();
        // A loaded cue shows its texts in any case; without one, another cue of the act may still
        // reach into the span.
        cueText = midiParser() != nullptr || OverlayFontAudit::includesCueText(timings, start, end);
        upcoming = OverlayFontAudit::includesUpcomingText(timings, start, end, gaps);
    }
    return missingOverlayFonts(cueText, true, upcoming);
}
