#pragma once

#include "Platform/AudioOutputBackend.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The system's audio devices that can play sound, for a choice of output device. Keeps no state.
namespace AudioOutputDeviceManager {

struct OutputDevice {
    std::string id;              // persistent identifier; also the record's identity
    std::string name;            // display name
    std::uint32_t deviceID = 0;  // the audio system's device number
    bool operator==(const OutputDevice&) const = default;
};

// Where the system's devices come from: the default output's device layer unless a test says otherwise.
using DeviceSource = std::function<std::vector<AudioOutputDevice>()>;

// Devices with at least one output channel and a name and identifier, sorted by name (case-insensitive,
// in the user's language; equal names keep the system's order).
std::vector<OutputDevice> outputDevices(const DeviceSource& source = {});
// The device number of the listed device with this identifier; none for an empty text (asking nothing).
std::optional<std::uint32_t> deviceID(const std::string& uid, const DeviceSource& source = {});
// All output channels of the device; 0 when it is unknown.
int outputChannelCount(std::uint32_t deviceID, const DeviceSource& source = {});

} // namespace AudioOutputDeviceManager

template <>
struct std::hash<AudioOutputDeviceManager::OutputDevice> {
    std::size_t operator()(const AudioOutputDeviceManager::OutputDevice& device) const noexcept
    {
        const std::size_t h = std::hash<std::string>()(device.id) * 31 + std::hash<std::string>()(device.name);
        return h * 31 + device.deviceID;
    }
};
