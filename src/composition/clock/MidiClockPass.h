#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace orvel
{

class MidiOutputNode;

/** One pass of MIDI beat clock over the project's MIDI output nodes, in project node order, so
    that each device receives one clock: the first clock-sending node of each device identifier
    gets the transport's playing value, later nodes with an identifier already seen get false.
    Up to 32 identifiers are remembered; once the list is full, new identifiers get the playing
    value too. No allocation: usable on the clock thread. */
class MidiClockPass
{
public:
    static constexpr int maxRemembered = 32;

    explicit MidiClockPass (bool transportPlaying) noexcept : playing (transportPlaying) {}

    /** The playing value for the next node with that identifier, remembering the identifier. */
    bool playingFor (const juce::String& deviceIdentifier) noexcept;

    /** Calls the node's processClock (graph lock held by the caller) when its clock output is on. */
    void run (MidiOutputNode& node, double beat);

private:
    const bool playing;
    std::array<juce::String, maxRemembered> seen;
    int numSeen = 0;
};

} // namespace orvel
