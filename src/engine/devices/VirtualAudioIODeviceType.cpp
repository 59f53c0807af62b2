/*
 * Offers a single named device through JUCE's device type interface, using the same name for input
 * and output. When there are no input channel names, input queries answer with an empty list or
 * index -1, while output queries still find the device at index 0. Each successful creation
 * returns a new object that the caller owns.
 */
#include "engine/devices/VirtualAudioIODeviceType.h"

#include "engine/devices/VirtualAudioIODevice.h"

namespace orvel::engine
{

VirtualAudioIODeviceType::VirtualAudioIODeviceType (const juce::String& deviceTypeName, const juce::String& name,
                                                    juce::StringArray outputChannelNames,
                                                    juce::StringArray inputChannelNames)
    : juce::AudioIODeviceType (deviceTypeName),
      deviceName (name),
      outputNames (std::move (outputChannelNames)),
      inputNames (std::move (inputChannelNames))
{
}

juce::StringArray VirtualAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames && inputNames.isEmpty())
        return {};
    return { deviceName };
}

int VirtualAudioIODeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput && inputNames.isEmpty() ? -1 : 0;
}

int VirtualAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || device->getName() != deviceName)
        return -1;
    return asInput && inputNames.isEmpty() ? -1 : 0;
}

juce::AudioIODevice* VirtualAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    // A match on either name is enough, and the device gets both channel lists; open() later
    // selects the channels.
    if (outputDeviceName != deviceName && inputDeviceName != deviceName)
        return nullptr;
    auto* device = new VirtualAudioIODevice (deviceName, getTypeName(), outputNames, inputNames);
    // Has to be set before the device is opened, since open() copies it into the pending state.
    device->setStartDeferred (devicesStartDeferred);
    return device;
}

} // namespace orvel::engine
