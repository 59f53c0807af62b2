#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace orvel
{

/** Where the MIDI node editors get the system's port lists (name and identifier, in the system's
    order): the framework's static device calls, unless a scope replaces them (tests give their
    own lists this way). Message thread only. */
class MidiDeviceLists
{
public:
    using Lister = std::function<juce::Array<juce::MidiDeviceInfo>()>;

    static juce::Array<juce::MidiDeviceInfo> inputs();
    static juce::Array<juce::MidiDeviceInfo> outputs();

    /** Replaces both lists while it lives; an empty lister lists nothing. */
    class ScopedReplacement
    {
    public:
        ScopedReplacement (Lister inputLister, Lister outputLister);
        ~ScopedReplacement();

        ScopedReplacement (const ScopedReplacement&) = delete;
        ScopedReplacement& operator= (const ScopedReplacement&) = delete;

    private:
        Lister previousInputs, previousOutputs;
    };

private:
    static Lister& inputLister();
    static Lister& outputLister();
};

} // namespace orvel
