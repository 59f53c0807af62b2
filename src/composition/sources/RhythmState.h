#pragma once

#include "composition/sources/PatternNote.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvel
{

/** One drum hit of a lane. */
struct DrumHit
{
    double start = 0.0;      // beats from the start of the state
    float velocity = 0.8f;   // 0..1
};

/** One of the Rhythm's eight lanes: a drum note and its hits, kept sorted by start. */
struct DrumLane
{
    std::int32_t midiNote = 36;
    std::vector<DrumHit> hits;
};

/** One of the Rhythm's sixteen states. */
struct RhythmState
{
    static constexpr int numLanes = 8;

    /** The notes a new lane starts with: kick, snare, closed and open hat, clap, tom, crash, ride. */
    static constexpr std::array<std::int32_t, numLanes> defaultLaneNotes { 36, 38, 42, 46, 39, 45, 49, 51 };

    std::array<DrumLane, numLanes> lanes = makeDefaultLanes();
    double length = 4.0;              // beats
    double loopStart = 0.0;           // beats
    double loopEnd = -1.0;            // beats; negative: the loop ends at the length
    std::int32_t outputRouting = 0;   // 0 merged, 1 one output per lane

    static std::array<DrumLane, numLanes> makeDefaultLanes()
    {
        std::array<DrumLane, numLanes> result;
        for (size_t i = 0; i < result.size(); ++i)
            result[i].midiNote = defaultLaneNotes[i];
        return result;
    }
};

/** A hit that has sounded and waits for its note-off, counted in beats ticked. */
struct RhythmPendingOff
{
    PatternNote note;              // the eleven note fields of the note-on
    double remaining = 0.0;        // beats until the note-off
    std::int32_t outputIndex = 0;  // the lane
};

} // namespace orvel
