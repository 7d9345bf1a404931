#include "Show/ShowOverlayStyle.h"
#include "Show/SessionTriggers.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(ShowOverlayStyleTest, AStyleWithoutValuesHasTheDocumentedDefaults)
{
    const ShowOverlayStyle style;
    EXPECT_TRUE(style.enabled);
    EXPECT_EQ(style.fontName, "Arial");
    EXPECT_EQ(style.fontSize, 52);
    EXPECT_FALSE(style.bold || style.italic || style.underline || style.backgroundEnabled);
    EXPECT_EQ(style.colorHex, "#FFFFFF");
    EXPECT_EQ(style.opacity, 1.0);
    EXPECT_EQ(style.x, 0.5);
    EXPECT_EQ(style.y, 0.94);
    EXPECT_FALSE(style.alignH || style.alignV || style.offsetX || style.offsetY);
    EXPECT_EQ(style.backgroundHex, "#000000");
    EXPECT_EQ(style.backgroundOpacity, 0.65);
}

TEST(ShowOverlayStyleTest, AlignmentsAndOffsetsAreWrittenOnlyWhenPresent)
{
    const ShowOverlayStyle plain;
    const Json json = plain.toJSON();
    EXPECT_EQ(json.size(), 13u);
    for (const char* key : {"alignH", "alignV", "offsetX", "offsetY"})
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_EQ(ShowOverlayStyle::fromJSON(json), plain);

    ShowOverlayStyle shifted;
    shifted.offsetY = 0;
    EXPECT_NE(shifted, plain);
    EXPECT_EQ(shifted.toJSON()["offsetY"], 0);
    shifted.alignH = "Right";
    shifted.alignV = "Middle"; // any other text centres, and is kept as it stands
    shifted.offsetX = -12.5;
    EXPECT_EQ(ShowOverlayStyle::fromJSON(shifted.toJSON()), shifted);
}

TEST(ShowOverlayStyleTest, EveryRequiredKeyMustBePresent)
{
    const Json json = ShowOverlayStyle().toJSON();
    for (const auto& [key, value] : json.items()) {
        Json without = json;
        without.erase(key);
        EXPECT_THROW(ShowOverlayStyle::fromJSON(without), DecodingError) << key;
    }
}

TEST(SessionTriggerMappingTest, KindsReadOnlyInTheirExactCase)
{
    Json json = SessionTriggerMapping{SessionTriggerKind::punch, 1, 60, false}.toJSON();
    EXPECT_EQ(json["kind"], "Punch");
    EXPECT_EQ(SessionTriggerMapping::fromJSON(json).kind, SessionTriggerKind::punch);
    json["kind"] = "punch";
    EXPECT_THROW(SessionTriggerMapping::fromJSON(json), DecodingError);
}

} // namespace
} // namespace velmora::test
