// Which overlay texts an export draws in a font that is not installed, and the way back to the
// export after the user has chosen another font.

#include "ExportWorkflow/FontReview.h"

#include "Overlay/OverlayTypography.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

// The flags pick the candidate texts and the style then drops the ones that are not drawn.
// Next-cue and countdown texts count only with an open show and `showText`, so `upcomingCues`
// alone adds nothing.
std::vector<OverlayFontIssue> AppState::missingOverlayFonts(bool cueText, bool showText, bool upcomingCues) const
{
    std::vector<AppearanceElement> texts;
    if (cueText)
        texts = {AppearanceElement::counter, AppearanceElement::cueName};
    if (show() && showText) {
        texts.push_back(AppearanceElement::timecode);
        if (upcomingCues)
            texts.insert(texts.end(), {AppearanceElement::nextCue, AppearanceElement::countdown});
    }
    std::vector<OverlayFontIssue> issues;
    for (AppearanceElement element : texts) {
        const ShowOverlayStyle style = appearanceStyle(element);
        // Written as a negated comparison so a NaN opacity also counts as invisible.
        if (!style.enabled || !(style.opacity > 0))
            continue;
        // An unnamed font is looked up, and reported, as Arial.
        const std::string family = style.fontName.empty() ? "Arial" : style.fontName;
        if (!OverlayTypography::isAvailable(family))
            issues.push_back({OverlayFontTarget::overlay(element), std::string(toString(element)), family});
    }
    return issues;
}

bool AppState::reviewOverlayFont(AppearanceElement element)
{
    if (!isText(element))
        return false;
    if (isExporting() || isSavingShow() || isPlaying())
        return false;
    // Asked only after the cheaper refusals, so a request that cannot go ahead leaves open edits
    // uncommitted.
    if (!DocumentEditing::requestCommit())
        return false;
    historyAppearance().send(element);
    return true;
}
