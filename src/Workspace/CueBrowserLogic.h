#pragma once

#include "Show/ShowProject.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The list model of the navigator's cue browser: which cues of the active act are listed, under
// which names and start timecodes, and in which order.
namespace CueBrowserLogic {

// Every whitespace-separated term of `query` occurs in "name timecode", ignoring case and
// diacritics; an empty or blank query matches everything.
bool matches(const QString& query, const QString& name, const QString& timecode);

// What the open cue's row shows live instead of the stored values.
struct LiveCue {
    std::string name;     // the editor's cue name
    std::string timecode; // the editor's start timecode
};

// `text` case-folded without its diacritics, as searches compare texts.
QString foldedForSearch(const QString& text);

// The name a cue is listed and searched under: the live name for the act's selected cue.
std::string name(const ShowAct& act, const ShowCue& cue, const LiveCue& live);
// The start timecode text shown: the live one for the act's selected cue, else the stored one.
std::string timecode(const ShowAct& act, const ShowCue& cue, const LiveCue& live);

// The act's cues matching `search`, by start time (unreadable timecodes last), then by identifier text.
std::vector<const ShowCue*> listedCues(const ShowAct* act, const QString& search, const LiveCue& live);

// The search highlight moved by `delta` rows, stopping at both ends; from none (or a cue no
// longer listed) it goes to the last row going up and to the first going down.
std::optional<Uuid> movedHighlight(const std::vector<Uuid>& ids, const std::optional<Uuid>& current, int delta);

} // namespace CueBrowserLogic
