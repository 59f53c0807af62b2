#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace orvel
{

/** One of the eight shared wavetable banks of the wavetable synthesizer: five single-cycle frames
    of 2048 samples, each peaking at 1, plus band-limited copies of every frame for higher notes.

    Copy 0 of a frame is the frame itself (up to harmonic 1024, all a 2048-sample cycle holds).
    Copy c (1..numCopies-1) keeps only the harmonics up to copyHarmonicLimits[c] (and the DC),
    about half an octave fewer per copy, so a note whose fundamental times that limit stays below
    half the sample rate reads a copy that cannot fold back. Every bank has its copies, also the
    ones whose frames are shaped in the time domain (quantised, saturated, partials that do not
    complete a cycle) and so carry harmonics far above 64. The copies are not normalised again:
    switching copies between notes keeps the loudness of the low harmonics. */
struct WavetableBank
{
    static constexpr int numFrames = 5;
    static constexpr int frameSize = 2048;
    static constexpr int numCopies = 20;
    /** The highest harmonic each copy keeps, about 2^-0.5 of the one before. */
    static constexpr std::array<int, numCopies> copyHarmonicLimits { 1024, 724, 512, 362, 256, 181, 128, 90, 64, 45,
                                                                     32,   23,  16,  11,  8,   6,   4,   3,  2,  1 };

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
