#pragma once

#include "Platform/Uuid.h"

#include <QRect>
#include <QString>

#include <vector>

class AppState;
class TimelineCanvas;

// The streamers, punches and flutters in view as accessibility elements: each names its kind,
// tells whether it is selected and where it hits, selects itself alone when activated and offers
// its delete action.
namespace TimelineEventAccessibility {

// marker: a MIDI marker of the cue; click: a click event's marker; clickGroup: a badge of several.
enum class Kind { streamer, punch, flutter, marker, click, clickGroup };

struct Element {
    Kind kind = Kind::streamer;
    Uuid id;
    QString label;  // "Streamer: Red", "Punch", "Flutter"
    QString value;  // "Selected, ends at …" / the SMPTE text
    bool selected = false;
    QRect rect;     // in the canvas
    bool operator==(const Element&) const = default;
};

inline const QString hint = QStringLiteral("Activate to select; use the actions menu to delete");
inline const QString markerHint = QStringLiteral("Adds a streamer at this marker");
inline const QString clickGroupHint = QStringLiteral("Choose an event to edit, or zoom in to separate the markers.");
QString deleteActionName(Kind kind); // "Delete Streamer", "Delete Punch", "Delete Flutter"; none for a marker

// The elements of the events in view, streamers first, then punches, flutters, MIDI markers and
// the click lane's markers and badges.
std::vector<Element> elements(TimelineCanvas& canvas, AppState& state);

// Activation selects the event alone (nothing while playing or exporting, a beep when an open
// field refuses to commit); a MIDI marker's adds a streamer ending at the marker; a click
// marker's selects its click event.
void activate(AppState& state, Kind kind, const Uuid& id);
// The delete action: the event alone, as one undo step (nothing while playing or exporting).
void remove(AppState& state, Kind kind, const Uuid& id);

// Makes the canvas answer the platform's accessibility queries with its elements as children.
void install();

} // namespace TimelineEventAccessibility
