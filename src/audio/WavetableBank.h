#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace orvel
{

/** One of the eight shared wavetable banks of the wavetable synthesizer: five single-cycle frames
    of 2048 samples, each peaking at 1, plus band-limited copies of every frame for higher notes.

    Copy 0 of a frame is the frame itself. Copy c (1..numCopies-1) keeps only the harmonics up to
    copyHarmonicLimits[c] (and the DC), so a note whose fundamental times that limit stays below
    half the sample rate reads a copy that cannot fold back. The copies are not normalised again:
    switching copies between notes keeps the loudness of the low harmonics. */
struct WavetableBank
{
    static constexpr int numFrames = 5;
    static constexpr int frameSize = 2048;
    static constexpr int numCopies = 12;
    /** The highest harmonic each copy keeps. Copy 0 is the frame itself: the additive recipes hold
        at most 64 harmonics, so it counts as 64 when a copy is chosen. */
    static constexpr std::array<int, numCopies> copyHarmonicLimits { 64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1 };

    using Frame = std::array<float, frameSize>;

    juce::String name;
    std::array<juce::String, numFrames> frameNames;
    std::array<std::array<Frame, numFrames>, numCopies> copies {};

    const Frame& frame (int index) const noexcept { return copies[0][(size_t) index]; }

    /** The copy to read for a fundamental of the given frequency: the fullest copy whose highest
        harmonic stays below half the sample rate. */
    static int copyForFrequency (double hz, double sampleRate) noexcept;
};

static constexpr int numWavetableBanks = 8;
using WavetableBanks = std::array<WavetableBank, numWavetableBanks>;

/** Fills all eight banks (names, frames and band-limited copies). */
void generateWavetableBanks (WavetableBanks&);

/** The process-wide banks, generated on the first call under a thread-safe one-time
    initialisation and never changed afterwards. */
const WavetableBanks& getWavetableBanks();

} // namespace orvel
