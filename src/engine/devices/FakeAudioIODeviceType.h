#pragma once

#include "engine/devices/VirtualAudioIODeviceType.h"

namespace orvel::engine
{

/** "Fake Audio": one device "Fake Device" with the given output and input channel names
    (their counts are the channel counts), for routing and input-naming tests. */
class FakeAudioIODeviceType : public VirtualAudioIODeviceType
{
public:
    static constexpr const char* fakeTypeName = "Fake Audio";
    static constexpr const char* fakeDeviceName = "Fake Device";

    FakeAudioIODeviceType (juce::StringArray outputChannelNames, juce::StringArray inputChannelNames)
        : VirtualAudioIODeviceType (fakeTypeName, fakeDeviceName, std::move (outputChannelNames), std::move (inputChannelNames))
    {
    }
};

} // namespace orvel::engine
