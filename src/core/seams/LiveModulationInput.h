#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** What live input hands to the modulation matrix: played notes, controllers, pitch wheel,
    channel pressure and OSC values, so that its MIDI and OSC sources can follow them.
    Message thread. */
class LiveModulationInput
{
public:
    virtual ~LiveModulationInput() = default;

    virtual void processLiveNote (int note, bool isNoteOn, float velocity) = 0;
    virtual void processLiveController (int number, int value, int channel) = 0;
    /** value 0..16383, centre 8192. */
    virtual void processLivePitchWheel (int value, int channel) = 0;
    virtual void processLiveChannelPressure (int value, int channel) = 0;
    virtual void processOscValue (const juce::String& address, float value) = 0;
};

} // namespace orvel
