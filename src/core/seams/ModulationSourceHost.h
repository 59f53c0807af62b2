#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** What the transport bar needs of the modulation matrix's sources: its automation sources,
    addressed by their order in the matrix, and adding a tempo-drift source. Message thread. */
class ModulationSourceHost
{
public:
    virtual ~ModulationSourceHost() = default;

    virtual int getNumAutomationSources() const = 0;
    virtual bool isAutomationSourceRecording (int index) const = 0;
    virtual void startAutomationRecording (int index) = 0;
    /** Ends the recording and simplifies what was recorded. */
    virtual void stopAutomationRecording (int index) = 0;
    /** For a source whose take stopped itself at its size limit: finishes that take (as
        stopAutomationRecording does) and returns the message to show, once. Empty otherwise. */
    virtual juce::String finishFullAutomationTake (int index) = 0;

    /** Adds a drift source of a kind (0 slow LFO, 1 smooth random, 2 MIDI CC, 3 macro) routed to
        the tempo at full depth and returns its id. */
    virtual juce::String addTempoDriftSource (int kind) = 0;
};

} // namespace orvel
