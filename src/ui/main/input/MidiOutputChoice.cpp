/*
 * Picks a MIDI output by its name, opens it and keeps ownership, while the context's useOutput
 * callback receives only a raw pointer. The listing and opening functions are reached through
 * references in the context, so they must outlive this object, and a change to them takes effect
 * at the next openDefault.
 */
#include "ui/main/input/MidiOutputChoice.h"

#include "base/Logger.h"
#include "composition/midi/JuceMidiOutputDevice.h"

namespace orvel
{

MidiOutputChoice::MidiOutputChoice (Context contextToUse) : context (std::move (contextToUse))
{
}

juce::Array<juce::MidiDeviceInfo> MidiOutputChoice::listSystemOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiOutputDevice> MidiOutputChoice::openSystemOutput (const juce::MidiDeviceInfo& info)
{
    // A device that fails to open gives null here, which openDefault treats like having no device.
    auto output = juce::MidiOutput::openDevice (info.identifier);
    if (output == nullptr)
        return {};
    return std::make_unique<JuceMidiOutputDevice> (std::move (output));
}

int MidiOutputChoice::chooseDefault (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    // Holds the first acceptable index while the search for a "midi" name goes on. With "Midi
    // Through", "Synth A", "USB MIDI" the first is skipped, 1 becomes the fallback and 2 is
    // returned; without the third, 1 is returned.
    int fallback = -1;
    for (int i = 0; i < devices.size(); ++i)
    {
        const auto name = devices[i].name.toLowerCase();
        // ALSA's through port echoes into nowhere; control surfaces are not instruments.
        if (name.contains ("control") || name.contains ("through"))
            continue;
        if (name.contains ("midi"))
            return i;
        if (fallback < 0)
            fallback = i;
    }
    return fallback;
}

void MidiOutputChoice::openDefault()
{
    const auto devices = context.listOutputs != nullptr ? context.listOutputs() : juce::Array<juce::MidiDeviceInfo>();
    ORVEL_LOG_INFO ("Found %d MIDI outputs:", devices.size());
    for (const auto& device : devices)
        ORVEL_LOG_INFO ("  - %s", device.name.toRawUTF8());

    // The choice is made afresh: an output opened before is closed first.
    context.useOutput (nullptr);
    output.reset();
    const int chosen = chooseDefault (devices);
    if (chosen >= 0)
    {
        if (context.openOutput != nullptr)
            output = context.openOutput (devices[chosen]);
        if (output != nullptr)
        {
            context.useOutput (output.get());
            ORVEL_LOG_INFO ("Opened MIDI output: %s", devices[chosen].name.toRawUTF8());
            context.setStatusText ("MIDI: " + devices[chosen].name);
        }
    }
    // Reached both when no name qualified and when the chosen device did not open; no second
    // device is tried.
    if (output == nullptr)
    {
        ORVEL_LOG_WARN ("No MIDI output available - notes will not play");
        context.setStatusText ("No MIDI output");
    }
}

} // namespace orvel
