#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orvel::engine
{

/** A device type offering one virtual device with fixed channel names (see VirtualAudioIODevice).
    The null and fake device types are configurations of it. */
class VirtualAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    VirtualAudioIODeviceType (const juce::String& deviceTypeName, const juce::String& deviceName,
                              juce::StringArray outputChannelNames, juce::StringArray inputChannelNames);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Devices created from now on defer their start (see VirtualAudioIODevice::setStartDeferred). */
    void setDevicesStartDeferred (bool shouldDefer) noexcept { devicesStartDeferred = shouldDefer; }

private:
    juce::String deviceName;
    juce::StringArray outputNames, inputNames;
    bool devicesStartDeferred = false;
};

} // namespace orvel::engine
