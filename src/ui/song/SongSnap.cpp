/*
 * Maps a snap box id to a grid length in beats and rounds pointer beats to that grid, with no
 * stored state.
 */
#include "ui/song/SongSnap.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

double SongSnap::beatsForId (int id, int beatsPerBar) noexcept
{
    switch (std::clamp (id, (int) bar, (int) off))
    {
        case bar: return beatsPerBar > 0 ? (double) beatsPerBar : 4.0;
        case beat: return 1.0;
        case half: return 0.5;
        case quarter: return 0.25;
        case eighth: return 0.125;
        default: return 0.0;
    }
}

double SongSnap::snap (double beat, double gridBeats, bool free) noexcept
{
    if (! std::isfinite (beat))
        return 0.0;
    // On a 0.25 grid, beat 1.4 is 5.6 steps, rounds to 6 and gives 1.5.
    if (! free && gridBeats > 0.0 && std::isfinite (gridBeats))
        beat = std::round (beat / gridBeats) * gridBeats;
    return std::max (beat, 0.0);
}

} // namespace orvel
