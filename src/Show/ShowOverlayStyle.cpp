/*
 * Writes one overlay text style to a JSON object and reads it back. The two methods list the same
 * seventeen keys by hand, so a new field has to be added to both. Thirteen keys are required on
 * reading; the alignments and offsets may be missing, and that absence survives a round trip.
 */
#include "Show/ShowOverlayStyle.h"

Json ShowOverlayStyle::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "enabled", enabled);
    StoredFormat::put(json, "fontName", fontName);
    StoredFormat::put(json, "fontSize", fontSize);
    StoredFormat::put(json, "bold", bold);
    StoredFormat::put(json, "italic", italic);
    StoredFormat::put(json, "underline", underline);
    StoredFormat::put(json, "colorHex", colorHex);
    StoredFormat::put(json, "opacity", opacity);
    StoredFormat::put(json, "x", x);
    StoredFormat::put(json, "y", y);
    // From here to offsetY the fields are optional and leave no key when absent, unlike their
    // neighbours.
    StoredFormat::put(json, "alignH", alignH);
    StoredFormat::put(json, "alignV", alignV);
    StoredFormat::put(json, "offsetX", offsetX);
    StoredFormat::put(json, "offsetY", offsetY);
    StoredFormat::put(json, "backgroundEnabled", backgroundEnabled);
    StoredFormat::put(json, "backgroundHex", backgroundHex);
    StoredFormat::put(json, "backgroundOpacity", backgroundOpacity);
    return json;
}

ShowOverlayStyle ShowOverlayStyle::fromJSON(const Json& json)
{
    using StoredFormat::optional;
    using StoredFormat::required;
    // The header's defaults don't fill gaps: required fields are overwritten from the JSON or the
    // read fails.
    ShowOverlayStyle style;
    style.enabled = required<bool>(json, "enabled");
    style.fontName = required<std::string>(json, "fontName");
    style.fontSize = required<double>(json, "fontSize");
    style.bold = required<bool>(json, "bold");
    style.italic = required<bool>(json, "italic");
    style.underline = required<bool>(json, "underline");
    style.colorHex = required<std::string>(json, "colorHex");
    style.opacity = required<double>(json, "opacity");
    style.x = required<double>(json, "x");
    style.y = required<double>(json, "y");
    // Absent is not the same as "Center": without alignH the text is centred at x, so 0.5 means
    // 960 on the 1920-wide canvas. The text is not compared with the listed alignments here.
    style.alignH = optional<std::string>(json, "alignH");
    style.alignV = optional<std::string>(json, "alignV");
    // Kept absent rather than turned into 0, because equality tells the two apart.
    style.offsetX = optional<double>(json, "offsetX");
    style.offsetY = optional<double>(json, "offsetY");
    style.backgroundEnabled = required<bool>(json, "backgroundEnabled");
    style.backgroundHex = required<std::string>(json, "backgroundHex");
    style.backgroundOpacity = required<double>(json, "backgroundOpacity");
    return style;
}
