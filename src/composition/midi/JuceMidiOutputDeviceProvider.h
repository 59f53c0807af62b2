#pragma once

#include "composition/midi/MidiOutputDeviceProvider.h"

namespace orvel
{

/** Opens the system's MIDI output ports through the framework. */
class JuceMidiOutputDeviceProvider final : public MidiOutputDeviceProvider
{
public:
    std::unique_ptr<MidiOutputDevice> openDevice (const juce::String& identifier) override;
    bool isDeviceAvailable (const juce::String& identifier) override;
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;

    /** The process-wide instance that nodes use unless they are given another provider. */
    static std::shared_ptr<MidiOutputDeviceProvider> getShared();
};

} // namespace orvel
