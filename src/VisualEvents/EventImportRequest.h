#pragma once

#include "Platform/Uuid.h"
#include "VisualEvents/DelimitedEvents.h"

#include <optional>

// A delimited-text event import waiting for its column mapping; the sheet is shown while one is pending.
struct EventImportRequest {
    Uuid id;                   // new for every chosen file
    Uuid generation;           // the document generation when the file was read
    std::optional<Uuid> cueID; // the selected show cue then, when a show was open
    DelimitedEvents::Table table; // the file as read

    // Each role's column: the first header, in header order, named as that role is commonly named.
    DelimitedEvents::Mapping suggestedMapping() const;
};
