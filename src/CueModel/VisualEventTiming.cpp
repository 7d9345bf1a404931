/*
 * Gives the largest travel value counted per unit, which StreamerTravel::duration applies, and
 * converts a travel to and from JSON. The stored value itself is not capped.
 */
#include "CueModel/VisualEventTiming.h"

double StreamerTravel::cap(Unit unit)
{
    switch (unit) {
    case Unit::seconds: return 60;
    case Unit::quarters: return 256;
    case Unit::bars: return 64;
    }
    return 0;
}

Json StreamerTravel::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "unit", unit);
    StoredFormat::put(json, "value", value);
    return json;
}

StreamerTravel StreamerTravel::fromJSON(const Json& json)
{
    using namespace StoredFormat;
    StreamerTravel travel;
    travel.unit = required<Unit>(json, "unit");
    travel.value = required<double>(json, "value");
    return travel;
}
