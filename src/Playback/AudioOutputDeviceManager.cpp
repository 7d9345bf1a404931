/*
 * Turns the device layer's raw list into a sorted choice of playable devices and looks entries up
 * by identifier or number. Lookups read the source anew, so two calls in a row can see different
 * lists.
 */
#include "Playback/AudioOutputDeviceManager.h"

#include "Platform/PortAudioBackend.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace AudioOutputDeviceManager {

namespace {

std::vector<AudioOutputDevice> systemDevices(const DeviceSource& source)
{
    return source ? source() : defaultAudioOutput()->devices();
}

} // namespace

std::vector<OutputDevice> outputDevices(const DeviceSource& source)
{
    std::vector<OutputDevice> list;
    for (const auto& device : systemDevices(source)) {
        if (device.outputChannels <= 0 || device.name.empty() || device.uid.empty())
            continue; // devices that only record, or that cannot be named
        list.push_back({device.uid, device.name, device.index});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&collator](const OutputDevice& a, const OutputDevice& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return list;
}

std::optional<std::uint32_t> deviceID(const std::string& uid, const DeviceSource& source)
{
    if (uid.empty())
        return std::nullopt;
    // Searches the filtered list, so the identifier of a device without outputs or without a name
    // yields nothing.
    for (const auto& device : outputDevices(source)) {
        if (device.id == uid)
            return device.deviceID;
    }
    return std::nullopt;
}

int outputChannelCount(std::uint32_t deviceID, const DeviceSource& source)
{
    // Reads the raw list instead, so devices that the choice leaves out are answered too; a
    // negative count becomes 0.
    for (const auto& device : systemDevices(source)) {
        if (device.index == deviceID)
            return std::max(0, device.outputChannels);
    }
    return 0;
}

} // namespace AudioOutputDeviceManager
