/*
 * Opens MIDI output ports by identifier and wraps each in a JuceMidiOutputDevice, returning null
 * for an empty identifier or a port that does not open.
 */
#include "composition/midi/JuceMidiOutputDeviceProvider.h"

#include "composition/midi/JuceMidiOutputDevice.h"

namespace orvel
{

std::unique_ptr<MidiOutputDevice> JuceMidiOutputDeviceProvider::openDevice (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return {};

    auto output = juce::MidiOutput::openDevice (identifier);
    if (output == nullptr)
        return {};

    return std::make_unique<JuceMidiOutputDevice> (std::move (output));
}

bool JuceMidiOutputDeviceProvider::isDeviceAvailable (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return false;

    // The list is fetched anew on each call, so the answer can change as ports come and go.
    for (const auto& info : juce::MidiOutput::getAvailableDevices())
        if (info.identifier == identifier)
            return true;

    return false;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiOutputDeviceProvider::getAvailableDevices()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::shared_ptr<MidiOutputDeviceProvider> JuceMidiOutputDeviceProvider::getShared()
{
    // Callers share one provider, which the static keeps alive when they let go.
    static const auto shared = std::make_shared<JuceMidiOutputDeviceProvider>();
    return shared;
}

} // namespace orvel
