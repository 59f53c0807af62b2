#pragma once

#include "composition/sources/PatternState.h"

#include <cstdint>
#include <vector>

namespace orvel
{

/** A note a lane has emitted or will emit, waiting for its note-off. */
struct ScheduledNote
{
    PatternNote note;            // the note after the lane's transformation
    double remaining = 0.0;      // lane beats until the note-off
    double startDelay = 0.0;     // lane beats until the note-on; 0 or less: the note-on was sent
};

/** What the canvas box and the editor show of one lane. */
struct LanePlayhead
{
    double position = 0.0;        // 0..1 of the state length
    std::int32_t activeNotes = 0;
    bool forward = true;
};

/** One of a Pattern's four live playheads: the active state's lane settings plus the playback
    state. Editors change the settings here (holding the node mutex) while the state is active. */
struct PatternLane
{
    static constexpr std::size_t heldNotesCapacity = 128;

    bool enabled = false;
    std::int32_t pendingToggle = 0;   // 0 nothing, 1 on / 2 off at the next whole beat
    float speedRatio = 1.0f;
    std::int32_t direction = 0;       // 0 forward, 1 reverse, 2 pendulum
    std::int32_t pitchOffset = 0;
    bool inverted = false;
    float velocityScale = 1.0f;
    bool looping = true;

    double position = 0.0;            // state beats
    double previousPosition = 0.0;    // position at the end of the previous tick
    bool movingForward = true;        // a pendulum lane's current direction
    bool bounced = false;             // a pendulum lane turned during this tick
    double bounceEdge = 0.0;          // where it turned
    std::vector<ScheduledNote> heldNotes;

    PatternLane() { heldNotes.reserve (heldNotesCapacity); }

    void loadSettings (const PatternLaneSettings& s) noexcept
    {
        enabled = s.enabled;
        speedRatio = s.speedRatio;
        direction = s.direction;
        pitchOffset = s.pitchOffset;
        inverted = s.inverted;
        velocityScale = s.velocityScale;
        looping = s.looping;
    }

    PatternLaneSettings getSettings() const noexcept
    {
        return { enabled, speedRatio, direction, pitchOffset, inverted, velocityScale, looping };
    }
};

} // namespace orvel
