#pragma once

namespace orvel
{

/** The MIDI side the clock hooks drive: draining the MIDI taps into the graph and the MIDI beat
    clock outputs. Graph lock held for both. */
class MidiClockPassHost
{
public:
    virtual ~MidiClockPassHost() = default;

    virtual void processMidiTaps() = 0;
    virtual void updateMidiClockOutputs (bool running, double beat) = 0;
};

} // namespace orvel
