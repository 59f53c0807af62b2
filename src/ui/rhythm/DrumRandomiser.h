#pragma once

#include "composition/sources/RhythmState.h"

#include <cstddef>
#include <random>
#include <vector>

namespace orvel
{

/** Varies a drum groove lane by lane: thins its hits, fills empty steps with new ones, nudges
    velocities and sorts each lane. Pure: the caller owns the generator (the Rhythm editor seeds
    a fresh one per click; tests seed their own), and no node is touched, so the work runs
    without any lock and the result is swapped in afterwards. */
class DrumRandomiser
{
public:
    /** The chance that a hit is removed, a step gets a new hit, and a hit's velocity is varied. */
    static constexpr double thinChance = 0.15, fillChance = 0.1, varyChance = 0.2;

    /** u in [0, 1) from one 32-bit output. */
    static double drawUnit (std::mt19937& random);
    /** An index in 0..count - 1, uniform (lowest bits with rejection); 0 when count is below 2. */
    static std::size_t drawIndex (std::mt19937& random, std::size_t count);

    /** Removes each hit with the thin chance (one draw per hit); the rest keep their order. */
    static void thinLane (std::vector<DrumHit>& hits, std::mt19937& random);
    /** Tests the positions 0, step, 2 x step ... below length - 0.001 (one draw each) and, with
        the fill chance, appends a hit of velocity 0.5..1 (a further draw) where no hit of the
        lane starts within 0.001 beat. The hits must be sorted by start. A step that is not above
        0, or a length that is not finite or beyond the longest saved state, fills nothing. */
    static void fillLane (std::vector<DrumHit>& hits, double length, double stepBeats, std::mt19937& random);
    /** Varies each hit's velocity with the vary chance by (u - 0.5) x 0.3, held to 0.3..1. */
    static void varyLane (std::vector<DrumHit>& hits, std::mt19937& random);

    /** Every lane in order: thinning, filling, variation, then a sort by start. */
    static void vary (RhythmState& state, double stepBeats, std::mt19937& random);
};

} // namespace orvel
