#pragma once

namespace orvel
{

/** The Song view's snap grid: the beat values of the snap box's entries and the rounding of
    pointer beats to them. */
struct SongSnap
{
    /** The snap box's ids: 1 Bar, 2 Beat, 3 1/2, 4 1/4, 5 1/8, 6 Off. */
    enum Id
    {
        bar = 1,
        beat = 2,
        half = 3,
        quarter = 4,
        eighth = 5,
        off = 6
    };

    /** The grid in beats of a snap box id: a bar is beatsPerBar beats (4 when it is not
        positive), Off is 0; ids below 1 count as Bar, above 6 as Off. */
    static double beatsForId (int id, int beatsPerBar) noexcept;

    /** Unless free, the beat rounded to the nearest multiple of the grid (halves away from zero)
        when the grid is positive; never below 0. A non-finite beat gives 0. */
    static double snap (double beat, double gridBeats, bool free) noexcept;

    /** How far the arrow keys move the cursor: the grid, or 1 beat while snapping is off. */
    static double cursorStep (double gridBeats) noexcept { return gridBeats > 0.0 ? gridBeats : 1.0; }
};

} // namespace orvel
