#pragma once

namespace orvel::song
{

/** The Song's tempo lane as the clock follows it while the Song plays: the tempo at a beat.
    Immutable once installed; the project swaps whole maps. */
class SongTempoMap
{
public:
    virtual ~SongTempoMap() = default;

    /** BPM at a beat (120 for an empty map). Called on the clock thread: no locks, no allocation. */
    virtual double getBpmAtBeat (double beat) const = 0;
};

} // namespace orvel::song
