#pragma once

#include "song/model/SongTempoPointMap.h"

#include <vector>

namespace orvel::song
{

/** Converts between seconds from the song's start and song beats under a tempo map: steps hold
    their tempo, ramps change it linearly with the beat (their time is the exact integral), and the
    tempo before the first point is the first point's. Tempi below 20 BPM or not finite count as 20. */
class SongTimeline
{
public:
    /** A constant tempo. */
    explicit SongTimeline (double bpm);
    explicit SongTimeline (const SongTempoPointMap& map);

    double beatAtSeconds (double seconds) const noexcept;
    double secondsAtBeat (double beat) const noexcept;
    double bpmAtBeat (double beat) const noexcept;
    /** The highest tempo from beat 0 to the given beat. */
    double maxBpmUpTo (double beat) const noexcept;

    static constexpr double minBpm = 20.0;

private:
    struct Segment
    {
        double beat0 = 0.0, beat1 = 0.0; // beat1 is infinite for the last segment
        double bpm0 = 120.0, bpm1 = 120.0;
        double seconds0 = 0.0;
    };
    /** Seconds from the segment's start to a beat within it. */
    static double secondsInto (const Segment& s, double beat) noexcept;

    std::vector<Segment> segments;
};

} // namespace orvel::song
