#pragma once

#include "composition/clock/RandomDraws.h"
#include "core/seams/ConductorSource.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orvel::song
{

/** The conductor of one compile: a chord degree that moves on every harmonic-rhythm boundary of
    the compile loop's own beat, along a progression template or by a weighted random walk over
    the shared chord transition tables, drawn from its own 64-bit Mersenne Twister. Private
    Generators follow it through ConductorSource. Nothing here locks; advancing allocates nothing. */
class CompilerConductor final : public ConductorSource
{
public:
    static constexpr float minHarmonicRhythmBars = 0.25f;

    /** Initial values: off, degree 1, harmonic rhythm 1 bar, weighted walk, energy 0.5, major. */
    CompilerConductor();

    /** Takes "conductorEnabled", "conductorHarmonicRhythmBars", "conductorProgressionTemplate",
        "conductorEnergy" and "masterKeyScale" from a recipe graph (defaults where absent) and
        seeds the walk's generator. */
    void configure (const juce::ValueTree& graph, std::uint64_t seed);

    /** One step at a loop beat: a new degree when the chord index floor (beat / (bars x max (hr,
        0.25))) has grown past the previous one; the first index keeps the current degree. */
    void advanceAt (double beat, int beatsPerBar) noexcept;

    ConductorSnapshot getConductorSnapshot() const noexcept override;

    bool isEnabled() const noexcept { return enabled; }
    int getChordDegree() const noexcept { return chordDegree; }
    float getHarmonicRhythmBars() const noexcept { return harmonicRhythmBars; }
    int getProgressionTemplate() const noexcept { return progressionTemplate; }
    bool isMinor() const noexcept { return minor; }

private:
    struct TransitionRow
    {
        std::vector<int> degrees;
        std::vector<float> weights;
    };

    const TransitionRow& rowFor (int degree) const noexcept;

    bool enabled = false;
    int chordDegree = 1;
    float harmonicRhythmBars = 1.0f;
    int progressionTemplate = -1;
    float energy = 0.5f;
    bool minor = false;
    std::int64_t lastChordIndex = -1;
    NodeRng random;
    std::array<TransitionRow, 8> rows;   // index 0: any degree outside 1..7
};

} // namespace orvel::song
