#pragma once

#include "song/model/PerformanceRevision.h"
#include "song/model/SongAutomationLane.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::song
{

/** What one compile of a recipe is made for, filled by the caller. */
struct CompileOptions
{
    /** The node the performance is made for (the part's endpoint); must not be null. */
    juce::Uuid destinationNodeId { juce::Uuid::null() };
    /** Generation tempo in BPM; must be finite and within 20..999. */
    double tempo = 120.0;
    /** Bar length used by the conductor; values below 2 count as 1. */
    int beatsPerBar = 4;
    /** Song beat at which the recipe's beat 0 sounds; song lanes are read at this plus the recipe beat. */
    double songStartBeat = 0.0;
    /** Song lanes naming an occurrence apply only when it equals this clip. */
    juce::Uuid clipId { juce::Uuid::null() };
    /** The song document's song-level automation lanes. */
    std::vector<SongAutomationLane> songAutomation;
    /** The event budget (events and trigger records each); must not be 0. */
    std::uint64_t maxEvents = 1000000;
    /** The clip's locked performance, for render jobs that copy it instead of compiling; the
        compiler does not read it. */
    std::shared_ptr<const PerformanceRevision> lockedPerformance;
    /** For render jobs through an instrument: how long the take may run on past its length while
        the instrument's release still sounds (until its output has stayed below −90 dBFS); 0
        ends the take at its length. Freezing asks for 10 s. */
    double tailSeconds = 0.0;
};

} // namespace orvel::song
