#pragma once

// The busy mastering set-up the mastering benchmarks share: eight EQ bands spread over the
// spectrum with alternating boosts and cuts, the Dynamics module's glue and band compressors at
// work, and Gaussian stereo noise to feed them.

#include "mastering/MasteringChainEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel::bench
{

inline constexpr std::int32_t busyEqTypes[] = { mastering::eqHighPass, mastering::eqLowShelf, mastering::eqBell, mastering::eqBell,
                                                mastering::eqBell,     mastering::eqBell,     mastering::eqHighShelf, mastering::eqLowPass };

/** Band k of eight, spaced evenly in octaves from 30 Hz to 18 kHz. */
inline float busyEqFrequency (int k) { return 30.0f * std::pow (600.0f, (float) k / 7.0f); }
inline float busyEqGainDb (int k) { return (k % 2 == 0) ? 3.0f : -3.0f; }

/** Every EQ band on, with the types, frequencies and gains above. */
inline void setBusyEqBands (mastering::MasteringState& s)
{
    for (size_t k = 0; k < s.eqBands.size(); ++k)
    {
        auto& b = s.eqBands[k];
        b.enabled = true;
        b.type = busyEqTypes[k];
        b.frequency = busyEqFrequency ((int) k);
        b.gain = busyEqGainDb ((int) k);
    }
}

/** The glue compressor at ratio 2 and the four band compressors at ratio 3 on the crossover network. */
inline void setBusyDynamics (mastering::MasteringState& s)
{
    s.multiband = true;
    s.glue.ratio = 2.0f;
    for (auto& band : s.dynamicsBands)
        band.ratio = 3.0f;
}

struct StereoSignal
{
    std::vector<float> left, right;
};

/** Gaussian noise of the given deviation over the first `loudFrames` frames, silence after. */
inline StereoSignal stereoNoise (size_t frames, size_t loudFrames, float deviation, std::uint64_t seed)
{
    StereoSignal signal { std::vector<float> (frames, 0.0f), std::vector<float> (frames, 0.0f) };
    std::mt19937_64 rng (seed);
    std::normal_distribution<float> gauss (0.0f, deviation);
    for (size_t i = 0; i < std::min (frames, loudFrames); ++i)
    {
        signal.left[i] = gauss (rng);
        signal.right[i] = gauss (rng);
    }
    return signal;
}

} // namespace orvel::bench
