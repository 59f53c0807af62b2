#pragma once

#include "mastering/stages/Biquad.h"

#include <array>

namespace orvel::mastering
{

/** Splits one channel into four bands at three crossover frequencies with fourth-order
    Linkwitz-Riley filters, the lower bands allpass-compensated for the splits above them, so the four
    bands sum to an allpass-filtered copy of the input. Fifteen sections: low-pass pairs at f1, f2, f3
    (0..5), high-pass pairs at f1, f2, f3 (6..11), allpasses at f2, f3, f3 (12..14). A fresh network
    passes everything through its sections unchanged. */
class CrossoverNetwork
{
public:
    using Bands = std::array<float, 4>;

    /** Designs all sections for ascending frequencies (each clamped to 10 Hz .. 0.45 x rate); the
        states are kept. */
    void design (const std::array<float, 3>& frequencies, double sampleRate) noexcept;

    /** Takes another network's coefficients, keeping this one's states. */
    void takeCoefficients (const CrossoverNetwork& other) noexcept;

    void clearState() noexcept;

    /** The four bands of one sample, lowest first. */
    Bands process (float x) noexcept;

    /** The bands of n samples of two channels at once, each through its own network: band k of
        sample i goes to bandsLeft[k][i] and bandsRight[k][i]. The channels share every instruction
        and the sample stays double precision through the sections. */
    static void processStereo (CrossoverNetwork& left, CrossoverNetwork& right, const float* inLeft, const float* inRight,
                               int n, float* const* bandsLeft, float* const* bandsRight) noexcept;

private:
    float run (size_t section, float x) noexcept { return static_cast<float> (sections[section].process (x)); }

    std::array<Biquad, 15> sections {};
};

} // namespace orvel::mastering
