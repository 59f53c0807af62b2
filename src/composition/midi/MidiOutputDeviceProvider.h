#pragma once

#include "composition/midi/MidiOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace orvel
{

/** Opens MIDI output devices by identifier and tells whether one is currently present. */
class MidiOutputDeviceProvider
{
public:
    virtual ~MidiOutputDeviceProvider() = default;

    /** The opened device, or null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputDevice> openDevice (const juce::String& identifier) = 0;

    /** True when a device with that identifier is listed by the system right now. */
    virtual bool isDeviceAvailable (const juce::String& identifier) = 0;

    /** The devices listed right now (name and identifier), in the system's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
};

} // namespace orvel
