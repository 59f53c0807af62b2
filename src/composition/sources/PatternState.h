#pragma once

#include "composition/sources/PatternNote.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvel
{

/** The settings of one playhead lane as a Pattern state stores them. */
struct PatternLaneSettings
{
    bool enabled = false;          // a new state plays lane 1 only
    float speedRatio = 1.0f;       // lane beats per node beat
    std::int32_t direction = 0;    // 0 forward, 1 reverse, 2 pendulum
    std::int32_t pitchOffset = 0;  // semitones
    bool inverted = false;         // mirror pitches around 60
    float velocityScale = 1.0f;
    bool looping = true;

    /** The defaults of lane 0..3: only lane 1 (index 0) is enabled. */
    static PatternLaneSettings makeDefault (int laneIndex) noexcept
    {
        PatternLaneSettings s;
        s.enabled = laneIndex == 0;
        return s;
    }
};

/** How a state's notes vary from loop to loop (see Pattern::mutate). */
struct PatternMutationSettings
{
    bool enabled = false;
    float pitchDrift = 0.0f;           // probability per note per pass of a pitch step
    float timingDrift = 0.0f;          // start moves within +-timingDrift/8 beats per pass
    float velocityDrift = 0.0f;        // velocity moves within +-0.3 x velocityDrift per pass
    float noteDrop = 0.0f;             // probability per note per pass of removal
    float noteAdd = 0.0f;              // probability per pass of one baseline note added
    float driftAccumulation = 0.0f;    // 0.5 or more: passes start from the current notes
    std::int32_t maxPitchDeviation = 7;   // semitones from the reference note
};

/** One of a Pattern's sixteen states. */
struct PatternState
{
    static constexpr int numLanes = 4;

    std::vector<PatternNote> notes;   // kept sorted by start
    double length = 4.0;              // beats
    double loopStart = 0.0;           // beats
    double loopEnd = -1.0;            // beats; negative: the loop ends at the length
    std::array<PatternLaneSettings, numLanes> lanes { PatternLaneSettings::makeDefault (0),
                                                      PatternLaneSettings::makeDefault (1),
                                                      PatternLaneSettings::makeDefault (2),
                                                      PatternLaneSettings::makeDefault (3) };
    PatternMutationSettings mutation;
    std::int32_t outputRouting = 0;   // 0 merged, 1 one output per lane
    std::vector<PatternNote> baseline;   // the mutation reference; never saved
};

} // namespace orvel
