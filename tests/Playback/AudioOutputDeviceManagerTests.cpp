/*
 * Checks how a raw device list becomes the list of selectable outputs, and how a device is found
 * by identifier or number. Every call is given its device source as a callable, so the tests need
 * no sound hardware and can count how often the list is asked for.
 */
#include "Playback/AudioOutputDeviceManager.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace AudioOutputDeviceManager;

namespace {

DeviceSource fixed(std::vector<AudioOutputDevice> devices, int* queries = nullptr)
{
    // Owns its list and returns a copy each time, so one source can serve many calls. The counter
    // is only pointed to and must outlive the source.
    return [devices = std::move(devices), queries] {
        if (queries)
            ++*queries;
        return devices;
    };
}

} // namespace

TEST(AudioOutputDeviceManager, ListsOnlyNamedDevicesThatPlaySortedByName)
{
    const auto source = fixed({
        {"ALSA:zeta", "Zeta Speakers", 0, 2},
        {"ALSA:mic", "Built-in Microphone", 1, 0},
        {"ALSA:usb", "USB audio", 2, 4},
        {"ALSA:USB", "usb Audio", 3, 2},
        {"", "No Identifier", 4, 2},
        {"ALSA:noname", "", 5, 2},
        {"JACK:alpha", "alpha", 6, 8},
    });
    const std::vector<OutputDevice> expected{
        {"JACK:alpha", "alpha", 6},
        // Names equal but for letter case keep the system's order.
        {"ALSA:usb", "USB audio", 2},
        {"ALSA:USB", "usb Audio", 3},
        {"ALSA:zeta", "Zeta Speakers", 0},
    };
    EXPECT_EQ(outputDevices(source), expected);
    EXPECT_TRUE(outputDevices(fixed({{"ALSA:mic", "Mic", 0, 0}})).empty());
    EXPECT_TRUE(outputDevices(fixed({})).empty());

    std::unordered_set<OutputDevice> set(expected.begin(), expected.end());
    EXPECT_EQ(set.size(), 4u);
}

TEST(AudioOutputDeviceManager, FindsDevicesByIdentifierAndCountsChannels)
{
    int queries = 0;
    const auto source = fixed({{"ALSA:a", "A", 7, 4}, {"ALSA:b", "B", 9, 2}, {"ALSA:in", "In", 3, 0}}, &queries);
    EXPECT_EQ(deviceID("ALSA:b", source), 9u);
    EXPECT_EQ(deviceID("ALSA:in", source), std::nullopt);
    EXPECT_EQ(deviceID("missing", source), std::nullopt);
    // Clears the count of the lookups above: an empty identifier must be answered without asking
    // for the list.
    queries = 0;
    EXPECT_EQ(deviceID("", source), std::nullopt);
    EXPECT_EQ(queries, 0);

    EXPECT_EQ(outputChannelCount(7, source), 4);
    // An input-only device and an unknown number both count as 0 channels.
    EXPECT_EQ(outputChannelCount(3, source), 0);
    EXPECT_EQ(outputChannelCount(42, source), 0);
}
