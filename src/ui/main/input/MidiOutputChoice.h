#pragma once

#include "composition/midi/MidiOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace orvel
{

/** The MIDI output the window's notes go to: chosen among the system's outputs at start (and
    whenever asked again), opened and handed on, with its log lines and status. Message thread
    only. */
class MidiOutputChoice
{
public:
    using ListOutputs = std::function<juce::Array<juce::MidiDeviceInfo>()>;
    using OpenOutput = std::function<std::unique_ptr<MidiOutputDevice> (const juce::MidiDeviceInfo&)>;

    struct Context
    {
        /** The system's outputs and how one is opened (the window's own members, which tests set). */
        const ListOutputs& listOutputs;
        const OpenOutput& openOutput;
        /** Hands the opened output on (null before the old one closes). */
        std::function<void (MidiOutputDevice*)> useOutput;
        std::function<void (const juce::String&)> setStatusText;
    };

    explicit MidiOutputChoice (Context context);

    /** The system's MIDI outputs, and one of them opened (null when it does not open). */
    static juce::Array<juce::MidiDeviceInfo> listSystemOutputs();
    static std::unique_ptr<MidiOutputDevice> openSystemOutput (const juce::MidiDeviceInfo& info);

    /** Names with "control" or "through" (any case) are skipped, the first with "midi" wins, else
        the first one left. -1 when none is left. */
    static int chooseDefault (const juce::Array<juce::MidiDeviceInfo>& devices);
    /** Closes the open output, then opens the default one afresh; "MIDI: <name>" or "No MIDI
        output". */
    void openDefault();
    MidiOutputDevice* getOutput() const noexcept { return output.get(); }

private:
    Context context;
    std::unique_ptr<MidiOutputDevice> output;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputChoice)
};

} // namespace orvel
