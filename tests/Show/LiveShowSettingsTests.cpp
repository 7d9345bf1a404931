/*
 * Checks how live show settings are created, stored as JSON, read back and changed when acts are
 * switched or removed. The storage tests mostly start from the fully filled fixture record, alter
 * one thing and compare either the whole record or the key path carried by the error. The later
 * tests work on small records and follow the working audio, which sits directly in the settings,
 * as it moves to and from the map of audio stored per act.
 */
#include "LiveSettingsFixture.h"
#include "Show/LiveShowSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

namespace velmora::test {
namespace {

// Sorted keys make the text depend on the values alone, so two records can be compared byte for
// byte.
std::string sortedText(const LiveShowSettings& live) { return StoredFormat::dumpSorted(live.toJSON(), 2); }

LiveShowSettings read(const Json& json) { return LiveShowSettings::fromJSON(json); }

// Gives the key path of the decoding error, or a marker if the record was accepted. Only decoding
// errors are caught; another exception type escapes and fails the calling test.
std::string failurePath(const Json& json)
{
    try {
        read(json);
    } catch (const DecodingError& error) {
        return error.keyPath();
    }
    // The marker equals none of the expected paths, so a record that is wrongly accepted shows up
    // as a failed comparison.
    return "(read)";
}

// The identifier and name both come from the number, so two calls with the same number give equal
// stems and tests can build the expected value anew.
LiveStem stemNamed(int n)
{
    LiveStem stem;
    stem.id = liveID(n);
    stem.name = "stem " + std::to_string(n);
    return stem;
}

TEST(LiveShowSettingsTest, ANewRecordHoldsTheInitialValues)
{
    const LiveShowSettings live;
    EXPECT_FALSE(live.syncMeasurement || live.audioActID || live.actAudio);
    EXPECT_TRUE(live.items.empty() && live.sources.empty() && live.stems.empty());
    EXPECT_TRUE(live.deviceUID.empty() && live.auditionDeviceUID.empty() && live.audienceDisplay.empty() &&
                live.conductorDisplay.empty());
    EXPECT_TRUE(live.generatedClick);
    EXPECT_EQ(live.clickGain, 0.5);
    EXPECT_EQ(live.delay, (LiveDelay{0, 0, 0, 0, ""}));
    EXPECT_FALSE(live.remoteEnabled);
    EXPECT_EQ(live.remotePort, 53010);
    EXPECT_EQ(live.doubleGOInterval, 0.4);
    // 36 characters are the 32 hexadecimal digits and four hyphens of an identifier in text form.
    ASSERT_EQ(live.remoteToken.size(), 36u);
    const auto token = Uuid::fromString(live.remoteToken);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->toString(), live.remoteToken); // upper case
    // The token is made per record; this would fail if a constant became the initial value.
    EXPECT_NE(LiveShowSettings().remoteToken, live.remoteToken);

    ASSERT_EQ(live.buses.size(), 3u);
    const std::pair<const char*, LiveBusKind> buses[] = {
        {"House Left", LiveBusKind::house}, {"House Right", LiveBusKind::house}, {"Orchestra Click", LiveBusKind::monitor}};
    // A set drops duplicates, so three entries after the loop prove that the three bus identifiers
    // differ.
    std::set<Uuid> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(live.buses[i].name, buses[i].first);
        EXPECT_EQ(live.buses[i].kind, buses[i].second);
        EXPECT_FALSE(live.buses[i].channel);
        ids.insert(live.buses[i].id);
    }
    EXPECT_EQ(ids.size(), 3u);

    const LiveRunItem item;
    EXPECT_EQ(item.name, "Film");
    EXPECT_EQ(item.kind, LiveItemKind::film);
    EXPECT_EQ(item.transition, LiveTransition::manual);
    EXPECT_FALSE(item.actID || item.cardStyle || item.artwork || item.artworkFit || item.fadeIn || item.fadeOut);
}

// Two comparisons work together: the record comparison finds a value lost on the way, and the text
// comparison also finds a lost value that the equality operator might overlook.
TEST(LiveShowSettingsTest, EveryFieldSurvivesARoundTripByteStable)
{
    const LiveShowSettings live = fullLiveSettings();
    const std::string text = sortedText(live);
    const LiveShowSettings back = read(StoredFormat::parse(text));
    EXPECT_EQ(back, live);
    EXPECT_EQ(sortedText(back), text);

    // A writer and reader that agree on a wrong key or text would still pass the round trip, so
    // the stored spellings are pinned one by one from here.
    const Json json = live.toJSON();
    EXPECT_EQ(json["remotePort"], 9000);
    // JSON numbers compare by value, so 9000.0 would pass the line above; the stored type needs
    // its own check.
    EXPECT_TRUE(json["remotePort"].is_number_integer());
    EXPECT_EQ(json["items"][1]["kind"], "Card");
    EXPECT_EQ(json["items"][1]["transition"], "Follow");
    EXPECT_EQ(json["items"][1]["artworkFit"], "Fill");
    EXPECT_EQ(json["items"][1]["artwork"]["storage"], "embedded");
    // The bytes go through base64 because JSON text has to be valid Unicode, and a byte such as
    // 0xff is not valid on its own.
    EXPECT_EQ(json["items"][1]["artwork"]["bookmark"], StoredFormat::base64Encode(std::string("\x00\x7f\xff", 3)));
    EXPECT_EQ(json["stems"][0]["bookmark"], StoredFormat::base64Encode("bm"));
    EXPECT_EQ(json["sources"][0]["role"], "Dialogue");
    EXPECT_EQ(json["sources"][0]["sends"][1], "00000000-0000-4000-9000-000000000011");
    EXPECT_EQ(json["buses"][2]["kind"], "Monitor");
    EXPECT_EQ(json["syncMeasurement"]["recordedAt"], 789000000.25);
    EXPECT_EQ(json["actAudio"]["00000000-0000-4000-9000-000000000200"]["stems"][0]["name"], "DX");
}

TEST(LiveShowSettingsTest, AbsentOptionalFieldsWriteNoKeyAndReadBackAbsent)
{
    LiveShowSettings live = fullLiveSettings();
    live.syncMeasurement.reset();
    live.audioActID.reset();
    live.actAudio.reset();
    // One default item replaces both fixture items, since a default item has none of its optional
    // fields set.
    live.items = {LiveRunItem{}};
    live.buses[2].channel.reset();
    live.stems[0].bookmark.reset();
    live.stems[0].relativePath.reset();
    const Json json = live.toJSON();
    for (const char* key : {"syncMeasurement", "audioActID", "actAudio"})
        EXPECT_FALSE(json.contains(key)) << key;
    for (const char* key : {"actID", "cardStyle", "artwork", "artworkFit", "fadeIn", "fadeOut"})
        EXPECT_FALSE(json["items"][0].contains(key)) << key;
    EXPECT_FALSE(json["buses"][2].contains("channel"));
    EXPECT_FALSE(json["stems"][0].contains("bookmark") || json["stems"][0].contains("relativePath"));
    // Shows that a missing key reads back as an empty optional and not as an error, in contrast to
    // the required keys tested below.
    EXPECT_EQ(read(json), live);

    Json nulls = json;
    // A null counts as an absent value, and the unknown key added next is ignored, so the result
    // still equals the same record.
    nulls["actAudio"] = nullptr;
    nulls["futureKey"] = 1;
    EXPECT_EQ(read(nulls), live);

    LiveCardArtwork artwork;
    // Imported bytes live in memory only: with them set, the artwork still writes just its four
    // required keys, and reading gives no bytes back.
    artwork.importedData = "bytes";
    const Json artworkJSON = artwork.toJSON();
    EXPECT_EQ(artworkJSON.size(), 4u); // id, name, storage, sourcePath
    EXPECT_FALSE(LiveCardArtwork::fromJSON(artworkJSON).importedData);
}

// Each case damages one place in a good record and expects the path of that very place, with
// indexes for arrays and identifiers for map entries. A change to a key name or nesting has to be
// carried over here.
TEST(LiveShowSettingsTest, MissingRequiredKeysWrongTypesAndUnknownTextsAreRefusedWithTheirPath)
{
    const Json good = fullLiveSettings().toJSON();
    struct Case { std::function<void(Json&)> change; const char* path; };
    // Stored texts are case-sensitive and follow their own type: item kinds are capitalised, while
    // the storage text is lower case, so "film" and "Linked" are both refused. A port of 53010.5
    // is refused, not cut to 53010. In array form, a lone identifier without its record is
    // reported at the map itself, whereas a bad identifier or record is reported at its index.
    const Case cases[] = {
        {[](Json& j) { j.erase("remoteToken"); }, "remoteToken"},
        {[](Json& j) { j.erase("buses"); }, "buses"},
        {[](Json& j) { j["delay"].erase("clickLeadMS"); }, "delay.clickLeadMS"},
        {[](Json& j) { j["items"][0].erase("cardDuration"); }, "items[0].cardDuration"},
        {[](Json& j) { j["items"][0]["kind"] = "film"; }, "items[0].kind"},
        {[](Json& j) { j["items"][1]["transition"] = "Auto"; }, "items[1].transition"},
        {[](Json& j) { j["items"][1]["artworkFit"] = "Stretch"; }, "items[1].artworkFit"},
        {[](Json& j) { j["items"][1]["artwork"]["storage"] = "Linked"; }, "items[1].artwork.storage"},
        {[](Json& j) { j["items"][1]["cardStyle"].erase("colorHex"); }, "items[1].cardStyle.colorHex"},
        {[](Json& j) { j["buses"][0]["kind"] = "Stage"; }, "buses[0].kind"},
        {[](Json& j) { j["buses"][1]["channel"] = "2"; }, "buses[1].channel"},
        {[](Json& j) { j["sources"][0]["role"] = "Choir"; }, "sources[0].role"},
        {[](Json& j) { j["sources"][0]["sends"][0] = "bus"; }, "sources[0].sends[0]"},
        {[](Json& j) { j["sources"][0]["id"] = 4; }, "sources[0].id"},
        {[](Json& j) { j["stems"][0].erase("offset"); }, "stems[0].offset"},
        {[](Json& j) { j["stems"][0]["bookmark"] = "not base64!"; }, "stems[0].bookmark"},
        {[](Json& j) { j["syncMeasurement"].erase("fingerprint"); }, "syncMeasurement.fingerprint"},
        {[](Json& j) { j["generatedClick"] = 1; }, "generatedClick"},
        {[](Json& j) { j["remotePort"] = "53010"; }, "remotePort"},
        {[](Json& j) { j["remotePort"] = 53010.5; }, "remotePort"},
        {[](Json& j) { j["doubleGOInterval"] = true; }, "doubleGOInterval"},
        {[](Json& j) { j["audioActID"] = "act"; }, "audioActID"},
        {[](Json& j) { j["actAudio"] = 3; }, "actAudio"},
        {[](Json& j) { j["actAudio"] = Json::object({{"act", j["actAudio"].begin().value()}}); }, "actAudio.act"},
        {[](Json& j) { j["actAudio"].begin().value().erase("clickGain"); },
         "actAudio.00000000-0000-4000-9000-000000000200.clickGain"},
        {[](Json& j) { j["actAudio"] = Json::array({liveID(1).toString()}); }, "actAudio"},
        {[](Json& j) { j["actAudio"] = Json::array({"x", Json::object()}); }, "actAudio[0]"},
        {[](Json& j) { j["actAudio"] = Json::array({liveID(1).toString(), 1}); }, "actAudio[1]"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps the damage of earlier cases out; otherwise the first bad key
        // would hide the later ones.
        Json json = good;
        c.change(json);
        EXPECT_EQ(failurePath(json), c.path);
    }
}

TEST(LiveShowSettingsTest, TheActAudioMapIsReadAsAnObjectOrAnAlternatingArray)
{
    const LiveShowSettings live = fullLiveSettings();
    Json json = live.toJSON();
    // The values stand for sources, stems, generated click and click gain, in that order.
    const LiveActAudio second{{}, {stemNamed(30)}, false, 0.1};
    // The array form lists identifier, record, identifier, record, so four elements make two
    // entries.
    json["actAudio"] = Json::array({liveID(200).toString(), live.actAudio->find(liveID(200))->toJSON(),
                                    liveID(300).toString(), second.toJSON()});
    const LiveShowSettings back = read(json);
    ASSERT_EQ(back.actAudio->entries.size(), 2u);
    EXPECT_EQ(back.actAudio->entries[1].first, liveID(300));
    EXPECT_EQ(*back.actAudio->find(liveID(300)), second);
    EXPECT_TRUE(back.toJSON()["actAudio"].is_object()); // written in one form

    // A repeated identifier keeps its last record; the order of entries does not affect equality.
    json["actAudio"].push_back(liveID(200).toString());
    // The array now holds six elements: act 200 with its first record, act 300, then act 200 with
    // the other record. Reading it gives two entries, and act 200 carries the later record.
    json["actAudio"].push_back(second.toJSON());
    const LiveShowSettings repeated = read(json);
    EXPECT_EQ(repeated.actAudio->entries.size(), 2u);
    EXPECT_EQ(*repeated.actAudio->find(liveID(200)), second);
    LiveActAudioMap reversed{{repeated.actAudio->entries[1], repeated.actAudio->entries[0]}};
    EXPECT_EQ(reversed, *repeated.actAudio);
    // With one entry gone the maps differ in content, which shows that ignoring the order does not
    // make unequal maps equal.
    reversed.erase(liveID(300));
    EXPECT_NE(reversed, *repeated.actAudio);
}

TEST(LiveShowSettingsTest, ThePortIsHeldToItsRangeAndChannelsToInt)
{
    Json json = fullLiveSettings().toJSON();
    // Out-of-range ports are moved to the nearest end: -1 becomes 0 and 70000 becomes 65535. The
    // largest 64-bit value guards the order of the steps: narrowed to 32 bits first, it would turn
    // into -1 and end up as 0.
    const std::pair<Json, int> ports[] = {{Json(-1), 0}, {Json(65535), 65535}, {Json(70000), 65535},
                                          {Json(std::numeric_limits<std::int64_t>::max()), 65535}};
    for (const auto& [stored, expected] : ports) {
        json["remotePort"] = stored;
        EXPECT_EQ(read(json).remotePort, expected) << stored;
    }
    // The same trap at the lower end: the low 32 bits of this value are all zero, so plain
    // narrowing would give channel 0 in place of the smallest int.
    json["buses"][0]["channel"] = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(read(json).buses[0].channel, std::numeric_limits<int>::min());
}

// JSON has no notation for NaN or infinity, so writing must throw with the path of the value. The
// cases reach into optionals, arrays and the act map, because each nested writer has to pass its
// part of the path outward.
TEST(LiveShowSettingsTest, NonFiniteNumbersAreNeverWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<std::function<void(LiveShowSettings&)>, std::string> cases[] = {
        {[&](LiveShowSettings& l) { l.doubleGOInterval = nan; }, "doubleGOInterval"},
        {[&](LiveShowSettings& l) { l.items[0].fadeOut = inf; }, "items[0].fadeOut"},
        {[&](LiveShowSettings& l) { l.items[1].cardStyle->fontSize = nan; }, "items[1].cardStyle.fontSize"},
        {[&](LiveShowSettings& l) { l.sources[0].gain = -inf; }, "sources[0].gain"},
        {[&](LiveShowSettings& l) { l.stems[0].offset = nan; }, "stems[0].offset"},
        {[&](LiveShowSettings& l) { l.delay.audioMS = inf; }, "delay.audioMS"},
        {[&](LiveShowSettings& l) { l.syncMeasurement->recordedAt = nan; }, "syncMeasurement.recordedAt"},
        {[&](LiveShowSettings& l) { l.actAudio->entries[0].second.clickGain = nan; },
         "actAudio.00000000-0000-4000-9000-000000000200.clickGain"},
    };
    for (const auto& [change, path] : cases) {
        LiveShowSettings live = fullLiveSettings();
        change(live);
        try {
            live.toJSON();
            // Reached only if writing did not throw; without it a silent write would count as a
            // pass.
            ADD_FAILURE() << path << " was written";
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.keyPath(), path);
        }
    }
}

TEST(LiveShowSettingsTest, AllStemsListsTheWorkingStemsFirstAndKeepsRepeats)
{
    LiveShowSettings live;
    live.stems = {stemNamed(1), stemNamed(2)};
    EXPECT_EQ(live.allStems(), live.stems);
    // Stem 1 is both a working stem and the third stored one. Two working and three stored stems
    // therefore give five, with stem 1 at index 0 and again at index 4.
    live.actAudio = LiveActAudioMap{{{liveID(100), LiveActAudio{{}, {stemNamed(3), stemNamed(4), stemNamed(1)}, true, 0.5}}}};
    const auto all = live.allStems();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], stemNamed(1));
    EXPECT_EQ(all[1], stemNamed(2));
    EXPECT_EQ(all[2], stemNamed(3));
    EXPECT_EQ(all[4], stemNamed(1));
}

// Follows the working audio through act switches. Selecting an act first stores the working audio
// under the act it belongs to, then loads what the new act has stored, or the initial values if
// there is nothing.
TEST(LiveShowSettingsTest, StoringAndSelectingTheAudioAct)
{
    LiveShowSettings live;
    live.stems = {stemNamed(1)};
    live.clickGain = 0.9;
    live.storeAudio();
    EXPECT_FALSE(live.actAudio); // no audio act, nothing stored

    // No audio act yet: the working audio goes to the default act, and B has nothing stored.
    const Uuid a = liveID(1), b = liveID(2);
    // The second argument names the act that receives the working audio while no audio act is set.
    // Here that is A, so stem 1 and gain 0.9 are filed under A before B becomes current.
    live.selectAudioAct(b, a);
    EXPECT_EQ(live.audioActID, b);
    ASSERT_TRUE(live.actAudio && live.actAudio->find(a));
    EXPECT_EQ(live.actAudio->find(a)->stems, std::vector{stemNamed(1)});
    EXPECT_EQ(live.actAudio->find(a)->clickGain, 0.9);
    EXPECT_TRUE(live.sources.empty() && live.stems.empty());
    EXPECT_TRUE(live.generatedClick);
    EXPECT_EQ(live.clickGain, 0.5);

    // Back to A: B's (empty) audio is stored and A's comes back.
    live.generatedClick = false;
    live.selectAudioAct(a, a);
    EXPECT_EQ(live.stems, std::vector{stemNamed(1)});
    EXPECT_EQ(live.clickGain, 0.9);
    EXPECT_TRUE(live.generatedClick);
    EXPECT_FALSE(live.actAudio->find(b)->generatedClick);

    // Selecting the current audio act keeps the working audio and stores a copy (creating the map).
    LiveShowSettings fresh;
    fresh.audioActID = a;
    fresh.sources = {LiveAudioSource{"s", "S", LiveAudioRole::music, {}, 1}};
    // The copy is taken before the call, which works on the record in place.
    const LiveShowSettings before = fresh;
    fresh.selectAudioAct(a, b);
    EXPECT_EQ(fresh.sources, before.sources);
    EXPECT_EQ(fresh.audioActID, a);
    ASSERT_TRUE(fresh.actAudio);
    EXPECT_EQ(fresh.actAudio->find(a)->sources, before.sources);
}

// The arguments are the act to remove, the first act, and the act that takes over the working
// audio if the removed act held it. Film items naming no act count as belonging to the first act;
// the card here names no act and stays in each case.
TEST(LiveShowSettingsTest, RemovingAnActRemovesItsItemsAndAudio)
{
    const Uuid first = liveID(100), second = liveID(200), third = liveID(300);
    LiveRunItem filmOfNoAct, filmOfSecond, card;
    filmOfSecond.actID = second;
    card.kind = LiveItemKind::card;
    LiveShowSettings base;
    base.items = {filmOfNoAct, filmOfSecond, card};
    base.audioActID = first;
    base.stems = {stemNamed(1)};
    // Only the second act has stored audio; the first act's audio is the working audio, as
    // audioActID says.
    base.actAudio = LiveActAudioMap{{{second, LiveActAudio{{}, {stemNamed(2)}, false, 0.2}}}};

    // Removing the first act takes the film item of no act and moves the working audio to the next act.
    LiveShowSettings live = base;
    live.removeAct(first, first, second);
    EXPECT_EQ(live.items, (std::vector{filmOfSecond, card}));
    EXPECT_EQ(live.audioActID, second);
    EXPECT_EQ(live.stems, std::vector{stemNamed(2)});
    EXPECT_EQ(live.clickGain, 0.2);
    // The removed act's working audio is dropped, not filed in the map as an ordinary switch would
    // do.
    EXPECT_FALSE(live.actAudio->find(first));
    EXPECT_TRUE(live.actAudio->find(second));

    // Removing a later act that is not the audio act keeps the working audio and the film of no act.
    live = base;
    live.removeAct(second, first, first);
    EXPECT_EQ(live.items, (std::vector{filmOfNoAct, card}));
    EXPECT_EQ(live.audioActID, first);
    EXPECT_EQ(live.stems, std::vector{stemNamed(1)});
    // The entry is erased but the map itself stays, now empty.
    EXPECT_TRUE(live.actAudio->entries.empty());

    live = base;
    // The third act has neither items nor audio here, so the whole record must come out unchanged.
    live.removeAct(third, first, first);
    EXPECT_EQ(live, base);
}

} // namespace
} // namespace velmora::test
