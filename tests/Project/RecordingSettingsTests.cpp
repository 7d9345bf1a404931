/*
 * Checks how RecordingSettings is read from JSON, written back and compared. Decoding must reject
 * missing or mistyped values, writing must reproduce the stored text, and equality must tell an
 * unset mapping list from an empty one.
 */
#include "Project/RecordingSettings.h"

#include <gtest/gtest.h>

#include <limits>

TEST(RecordingSettings, RequiredAndOptionalKeys)
{
    // The unknown key "x" is ignored and is not written back. The whole number 40 returns as 40.0,
    // and unset optional values are left out of the output.
    const auto settings = RecordingSettings::fromJSON(StoredFormat::parse(R"({"pictureAdvanceMS":40,"halfRateMTC":false,"x":1})"));
    EXPECT_EQ(settings.pictureAdvanceMS, 40);
    EXPECT_FALSE(settings.triggerMappings);
    EXPECT_FALSE(settings.triggerTravelSeconds);
    EXPECT_EQ(StoredFormat::dump(settings.toJSON()), R"({"pictureAdvanceMS":40.0,"halfRateMTC":false})");

    EXPECT_THROW(RecordingSettings::fromJSON(StoredFormat::parse(R"({"pictureAdvanceMS":40})")), DecodingError);
    // An optional key may be absent, but a value of the wrong type is an error and is not treated
    // as absent.
    EXPECT_THROW(RecordingSettings::fromJSON(StoredFormat::parse(R"({"pictureAdvanceMS":40,"halfRateMTC":false,"triggerTravelSeconds":"2"})")),
                 DecodingError);
    // This mapping lacks "isControl", and one incomplete mapping fails the whole decoding.
    EXPECT_THROW(RecordingSettings::fromJSON(StoredFormat::parse(
                     R"({"pictureAdvanceMS":0,"halfRateMTC":true,"triggerMappings":[{"kind":"Streamer","channel":1,"number":2}]})")),
                 DecodingError);

    // Key order and number format match what toJSON writes, since the round trip is compared as
    // text.
    const char* const full =
        R"({"pictureAdvanceMS":12.5,"halfRateMTC":true,"triggerMappings":[{"kind":"Flutter","channel":16,"number":64,"isControl":true}],"triggerTravelSeconds":2.0})";
    const auto decoded = RecordingSettings::fromJSON(StoredFormat::parse(full));
    ASSERT_TRUE(decoded.triggerMappings);
    EXPECT_EQ(decoded.triggerMappings->at(0), (SessionTriggerMapping{SessionTriggerKind::flutter, 16, 64, true}));
    EXPECT_EQ(StoredFormat::dump(decoded.toJSON()), full);

    // Numbers beyond the range of int are clamped to its limits instead of wrapping: 5000000000
    // becomes the largest int, -5000000000 the smallest.
    const auto wide = RecordingSettings::fromJSON(StoredFormat::parse(
        R"({"pictureAdvanceMS":0,"halfRateMTC":false,"triggerMappings":[{"kind":"Punch","channel":5000000000,"number":-5000000000,"isControl":false}]})"));
    EXPECT_EQ(wide.triggerMappings->at(0).channel, std::numeric_limits<int>::max());
    EXPECT_EQ(wide.triggerMappings->at(0).number, std::numeric_limits<int>::min());
}

TEST(RecordingSettings, Equality)
{
    RecordingSettings none, empty;
    empty.triggerMappings = std::vector<SessionTriggerMapping>{};
    EXPECT_NE(none, empty);

    const SessionTriggerMapping a{SessionTriggerKind::streamer, 1, 60, false};
    const SessionTriggerMapping b{SessionTriggerKind::punch, 1, 61, false};
    RecordingSettings ab, ba;
    ab.triggerMappings = std::vector{a, b};
    ba.triggerMappings = std::vector{b, a};
    // The same mappings in another order count as different settings.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, ab);

    RecordingSettings nan;
    nan.pictureAdvanceMS = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so settings holding one do not even equal themselves.
    EXPECT_FALSE(nan == nan);
}
