#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orvel::engine
{

/** Choices a host makes about how its engine starts. Message thread only. */
class EngineBehaviour
{
public:
    EngineBehaviour() = default;
    virtual ~EngineBehaviour() = default;

    /** True: the engine attaches its audio callback to the device manager and follows device
        changes. The host still opens the device itself. */
    virtual bool autoInitialiseDeviceManager() { return true; }

    /** True: the system's device types (ALSA, JACK) are offered. */
    virtual bool addSystemAudioIODeviceTypes() { return true; }

    /** Adds further device types, e.g. the null and fake devices of test builds. */
    virtual void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) {}

private:
    JUCE_DECLARE_NON_COPYABLE (EngineBehaviour)
};

} // namespace orvel::engine
