#pragma once

#include "core/seams/ConductorHost.h"
#include "core/seams/ConductorSource.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel
{

class PolyrhythmClock;
struct ChordTransition;

/** The project's conductor: one chord degree of the key (1..7) that moves on every harmonic-
    rhythm boundary, along a progression template or by a weighted random walk over the chord
    transition tables, and an energy that glides toward a target. The clock thread advances it
    from the pre-tick hook; Generators that follow it read a snapshot.

    The settings are atomics written by the message thread (user interface, project file) and
    read on the clock thread; the rest is the clock thread's, except resetHarmonicBoundary (graph
    lock held) and the target energy, which is atomic. */
class ProjectConductor final : public ConductorSource,
                               public ConductorHost
{
public:
    /** The 64-bit Mersenne Twister's seed when a project is built. */
    static constexpr std::uint64_t defaultSeed = 0x5EED5EEDu;
    static constexpr float minHarmonicRhythmBars = 0.25f;

    struct Settings
    {
        std::atomic<bool> enabled { false };
        std::atomic<float> harmonicRhythmBars { 1.0f };   // below 0.25 counts as 0.25
        std::atomic<int> progressionTemplate { -1 };      // outside the template list: weighted walk
        std::atomic<float> energy { 0.5f };               // 0..1
        std::atomic<int> chordDegree { 1 };               // 1..7
    };

    /** The clock gives the master beat and beats per bar; the flag says whether the master key
        is minor. Both must outlive the conductor. */
    ProjectConductor (const PolyrhythmClock& clock, const std::atomic<bool>& masterKeyIsMinor);

    ConductorSnapshot getConductorSnapshot() const noexcept override;

    /** Advances at the clock's current beat. */
    void advanceConductor (double elapsedSeconds) override;
    void resetHarmonicBoundary() override;
    bool needsEveryStep() const override { return settings.enabled.load (std::memory_order_relaxed); }

    /** One step at a given beat (what advanceConductor does with the clock's values). Nothing
        while disabled. */
    void advanceAt (double masterBeat, int beatsPerBar, double elapsedSeconds);

    /** What the energy glides toward; clamped to 0..1, a value that is not finite gives 0.5. */
    void setTargetEnergy (float target) noexcept;
    float getTargetEnergy() const noexcept { return targetEnergy.load (std::memory_order_relaxed); }

    /** Restarts the random walk's generator (MT19937-64 seeding rule). Clock or message thread
        with the graph lock held. */
    void reseed (std::uint64_t seed);
    double getLastBoundary() const noexcept { return lastBoundary.load (std::memory_order_relaxed); }

    /** The weighted choice of the walk for one generator output: r = output as a float times
        2^-64 times the sum of the weights (added in order, single precision); the first entry
        whose running sum reaches r, else the last. 0 for an empty list. */
    static int pickWeighted (const std::vector<ChordTransition>& transitions, std::uint64_t randomOutput) noexcept;

    Settings settings;
    static constexpr float velocityScale = 1.0f;

private:
    int chooseWalkDegree (int current, bool minor);

    const PolyrhythmClock& clock;
    const std::atomic<bool>& minorKey;
    std::mt19937_64 random { defaultSeed };
    std::atomic<double> lastBoundary { -1.0 };
    std::atomic<float> targetEnergy { 0.5f };
};

} // namespace orvel
