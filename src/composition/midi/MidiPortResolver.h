#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orvel
{

/** Finds a stored MIDI port again among the ports present. ALSA numbers its ports in plug order,
    so a stored identifier can name another port after a reboot or a re-plug; the port's name is
    stored beside it and decides: the identifier when its port still has that name, else the
    first port with that name, else the identifier as stored. */
class MidiPortResolver
{
public:
    static juce::String resolve (const juce::Array<juce::MidiDeviceInfo>& present, const juce::String& identifier,
                                 const juce::String& name);

    /** The name of the port with that identifier, or empty. */
    static juce::String nameOf (const juce::Array<juce::MidiDeviceInfo>& present, const juce::String& identifier);
};

} // namespace orvel
