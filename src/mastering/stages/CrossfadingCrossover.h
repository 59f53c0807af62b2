#pragma once

#include "mastering/stages/CrossoverNetwork.h"

#include <array>

namespace orvel::mastering
{

/** One channel's crossover network with crossfaded frequency changes: a new design waits as the
    pending one (only the latest is kept) and, when no fade runs, a copy of the active network with
    the new coefficients fades in linearly over 20 ms. At most two networks run at a time. */
class CrossfadingCrossover
{
public:
    /** Sets the fade length, max(1, ceil(0.02 x rate)) samples. */
    void prepare (double sampleRate) noexcept;

    /** Designs new frequencies. A first application installs them at once; later ones wait as the
        pending design until no fade runs. */
    void setFrequencies (const std::array<float, 3>& frequencies, double sampleRate, bool firstApplication) noexcept;

    /** Commits a pending or running change, zeroes all states; no fade remains. */
    void reset() noexcept;

    CrossoverNetwork::Bands process (float x) noexcept;

    /** The bands of n samples of two channels (band k of sample i into bandsLeft[k][i] and
        bandsRight[k][i]), exactly as n calls of each one's process() give them; while neither
        fades nor waits to, both run through one stereo pass. */
    static void processStereo (CrossfadingCrossover& left, CrossfadingCrossover& right, const float* inLeft, const float* inRight,
                               int n, float* const* bandsLeft, float* const* bandsRight) noexcept;

    int getFadeLength() const noexcept { return length; }
    bool isFading() const noexcept { return remaining > 0; }
    bool hasPendingDesign() const noexcept { return pendingFlag; }

private:
    CrossoverNetwork active, second, pending;
    bool pendingFlag = false;
    int length = 960;
    int remaining = 0;
};

} // namespace orvel::mastering
