/*
 * Moves the overlay look between three forms: the cue project's members, this value type and a
 * JSON object. One field table, forEachField, ties each stored key to a field and its project
 * member, and the constructor, applying, toJSON and fromJSON each run it with their own lambda. A
 * field added to the header must also get a line in the table, or it is neither captured, applied
 * nor stored, while the defaulted equality still compares it.
 */
#include "Show/ShowAppearance.h"

namespace {

// Runs `visit(key, field, projectMember)` over every field in declared order.
template <class Appearance, class Visit>
void forEachField(Appearance& a, Visit&& visit)
{
    using P = VelmoraProject;
    // The key is the name used in stored data, so changing it cuts the field off from shows
    // already saved, whereas the two members can be renamed freely. `Appearance` is deduced as
    // const when called from a const method, which lets one table serve both reading and writing.
    visit("enableCounter", a.enableCounter, &P::enableCounter);
    visit("enableMeterOverlay", a.enableMeterOverlay, &P::enableMeterOverlay);
    // Optional fields are handed over as std::optional, not unwrapped, so the visitor sees "not
    // set" as a state of its own. The seven plain fields are the required keys.
    visit("endLabel", a.endLabel, &P::endLabel);
    visit("countInLabel", a.countInLabel, &P::countInLabel);
    visit("enableCountInOverlay", a.enableCountInOverlay, &P::enableCountInOverlay);
    visit("enableStreamers", a.enableStreamers, &P::enableStreamers);
    visit("showHitZone", a.showHitZone, &P::showHitZone);
    visit("showBlackBars", a.showBlackBars, &P::showBlackBars);
    visit("letterboxAspectRatioRaw", a.letterboxAspectRatioRaw, &P::letterboxAspectRatioRaw);
    visit("enableCueName", a.enableCueName, &P::enableCueName);
    visit("hitZoneWidth", a.hitZoneWidth, &P::hitZoneWidth);
    visit("hitZoneLineThickness", a.hitZoneLineThickness, &P::hitZoneLineThickness);
    visit("hitZoneOpacity", a.hitZoneOpacity, &P::hitZoneOpacity);
    visit("enablePunches", a.enablePunches, &P::enablePunches);
    visit("enableFlutters", a.enableFlutters, &P::enableFlutters);
    visit("punchColorHex", a.punchColorHex, &P::punchColorHex);
    visit("punchSize", a.punchSize, &P::punchSize);
    visit("punchOpacity", a.punchOpacity, &P::punchOpacity);
    visit("punchDurationMS", a.punchDurationMS, &P::punchDurationMS);
    visit("streamerOpacity", a.streamerOpacity, &P::streamerOpacity);
    visit("previewBackgroundColorHex", a.previewBackgroundColorHex, &P::previewBackgroundColorHex);
    visit("hitZoneColorHex", a.hitZoneColorHex, &P::hitZoneColorHex);
    visit("counterAlignH", a.counterAlignH, &P::counterAlignH);
    visit("counterAlignV", a.counterAlignV, &P::counterAlignV);
    visit("counterX", a.counterX, &P::counterX);
    visit("counterY", a.counterY, &P::counterY);
    visit("cueNameAlignH", a.cueNameAlignH, &P::cueNameAlignH);
    visit("cueNameAlignV", a.cueNameAlignV, &P::cueNameAlignV);
    visit("cueNameX", a.cueNameX, &P::cueNameX);
    visit("cueNameY", a.cueNameY, &P::cueNameY);
    // Carried independently of the alignment and X/Y fields above; nothing here reconciles them if
    // they disagree.
    visit("counterPosition", a.counterPosition, &P::counterPosition);
    visit("cueNamePosition", a.cueNamePosition, &P::cueNamePosition);
    visit("textColorHex", a.textColorHex, &P::textColorHex);
    visit("meterTextColorHex", a.meterTextColorHex, &P::meterTextColorHex);
    visit("cueNameTextColorHex", a.cueNameTextColorHex, &P::cueNameTextColorHex);
    visit("textFontName", a.textFontName, &P::textFontName);
    visit("cueNameFontName", a.cueNameFontName, &P::cueNameFontName);
    visit("counterFontSizePt", a.counterFontSizePt, &P::counterFontSizePt);
    visit("cueNameFontSizePt", a.cueNameFontSizePt, &P::cueNameFontSizePt);
    visit("counterFontBold", a.counterFontBold, &P::counterFontBold);
    visit("counterFontItalic", a.counterFontItalic, &P::counterFontItalic);
    visit("counterFontUnderline", a.counterFontUnderline, &P::counterFontUnderline);
    visit("cueNameFontBold", a.cueNameFontBold, &P::cueNameFontBold);
    visit("cueNameFontItalic", a.cueNameFontItalic, &P::cueNameFontItalic);
    visit("cueNameFontUnderline", a.cueNameFontUnderline, &P::cueNameFontUnderline);
    visit("counterSizeScale", a.counterSizeScale, &P::counterSizeScale);
    visit("cueNameSizeScale", a.cueNameSizeScale, &P::cueNameSizeScale);
    visit("counterBackgroundEnabled", a.counterBackgroundEnabled, &P::counterBackgroundEnabled);
    visit("counterBackgroundColorHex", a.counterBackgroundColorHex, &P::counterBackgroundColorHex);
    visit("counterBackgroundOpacity", a.counterBackgroundOpacity, &P::counterBackgroundOpacity);
    visit("cueNameBackgroundEnabled", a.cueNameBackgroundEnabled, &P::cueNameBackgroundEnabled);
    visit("cueNameBackgroundColorHex", a.cueNameBackgroundColorHex, &P::cueNameBackgroundColorHex);
    visit("cueNameBackgroundOpacity", a.cueNameBackgroundOpacity, &P::cueNameBackgroundOpacity);
}

} // namespace

ShowAppearance::ShowAppearance(const VelmoraProject& project)
{
    // Assigns the whole member, so an empty optional in the project is copied as empty, and the
    // header's defaults survive for no field: a project width of 0.02 replaces 0.015. The lambda
    // is generic because the member pointers differ in type.
    forEachField(*this, [&](std::string_view, auto& field, auto member) { field = project.*member; });
}

VelmoraProject ShowAppearance::applying(const VelmoraProject& project) const
{
    // Starting from a full copy keeps everything outside the table as it was and leaves the
    // caller's project untouched.
    VelmoraProject result = project;
    // An absent field clears the project's value instead of keeping it: with punchSize absent here
    // and 40 in the project, the result has no punchSize.
    forEachField(*this, [&](std::string_view, const auto& field, auto member) { result.*member = field; });
    return result;
}

Json ShowAppearance::toJSON() const
{
    Json json = Json::object();
    // The field's type decides how it is written, so a default-constructed appearance yields just
    // the seven required keys.
    forEachField(*this, [&](std::string_view key, const auto& field, auto) { StoredFormat::put(json, key, field); });
    return json;
}

ShowAppearance ShowAppearance::fromJSON(const Json& json)
{
    ShowAppearance appearance;
    // Each field goes in by reference, and its type tells a required key from an optional one.
    // Keys are read in table order, so with several required keys missing, the earliest in the
    // table is the one reported. A throw discards the local object, so no half-read appearance
    // gets out.
    forEachField(appearance,
                 [&](std::string_view key, auto& field, auto) { StoredFormat::readField(json, key, field); });
    return appearance;
}
