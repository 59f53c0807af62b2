/*
 * Glides an energy value towards its target and changes the chord degree when the master beat
 * enters a new harmonic span. One advance does both, taking the degree from a progression template
 * or from a weighted random walk. Settings and results are separate relaxed atomics, so a reader
 * may see values from different advances.
 */
#include "core/project/playback/ProjectConductor.h"

#include "composition/clock/PolyrhythmClock.h"
#include "composition/theory/ChordProgressions.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

ProjectConductor::ProjectConductor (const PolyrhythmClock& c, const std::atomic<bool>& minor)
    : clock (c), minorKey (minor)
{
}

ConductorSnapshot ProjectConductor::getConductorSnapshot() const noexcept
{
    ConductorSnapshot snapshot;
    snapshot.enabled = settings.enabled.load (std::memory_order_relaxed);
    snapshot.chordDegree = settings.chordDegree.load (std::memory_order_relaxed);
    snapshot.energy = settings.energy.load (std::memory_order_relaxed);
    snapshot.velocityScale = velocityScale;
    return snapshot;
}

void ProjectConductor::advanceConductor (double elapsedSeconds)
{
    advanceAt (clock.getBeat(), clock.getBeatsPerBar(), elapsedSeconds);
}

void ProjectConductor::resetHarmonicBoundary()
{
    // A negative value means no boundary yet: the next advance records its position and keeps the
    // chord. Without a reset, a jump backwards brings no change until the old boundary is passed.
    lastBoundary.store (-1.0, std::memory_order_relaxed);
}

void ProjectConductor::setTargetEnergy (float target) noexcept
{
    // Tested first because clamp lets NaN through.
    targetEnergy.store (std::isfinite (target) ? std::clamp (target, 0.0f, 1.0f) : 0.5f, std::memory_order_relaxed);
}

void ProjectConductor::reseed (std::uint64_t seed)
{
    random.seed (seed);
}

void ProjectConductor::advanceAt (double masterBeat, int beatsPerBar, double elapsedSeconds)
{
    if (! settings.enabled.load (std::memory_order_relaxed))
        return;

    // Energy glides with a time constant of about two seconds; two seconds or more land on the target.
    const float target = targetEnergy.load (std::memory_order_relaxed);
    float energy = settings.energy.load (std::memory_order_relaxed);
    // A NaN would otherwise survive every glide step.
    if (! std::isfinite (energy))
        energy = target;
    // After 0.1 seconds the step is 0.05, taking energy 0.2 with target 1 to 0.24.
    const double step = std::isfinite (elapsedSeconds) ? std::clamp (0.5 * elapsedSeconds, 0.0, 1.0) : 0.0;
    energy += (target - energy) * (float) step;
    settings.energy.store (std::clamp (energy, 0.0f, 1.0f), std::memory_order_relaxed);

    if (! std::isfinite (masterBeat))
        return;

    float bars = settings.harmonicRhythmBars.load (std::memory_order_relaxed);
    if (! std::isfinite (bars))
        bars = 1.0f;
    const double span = std::max (bars, minHarmonicRhythmBars);
    // Beat 18 with 4 beats per bar and a span of 2 bars gives 2.25, so boundary 2.
    const double boundary = std::floor (masterBeat / (double) std::max (1, beatsPerBar) / span);

    const double last = lastBoundary.load (std::memory_order_relaxed);
    if (last < 0.0)
    {
        lastBoundary.store (boundary, std::memory_order_relaxed);
        return;
    }
    // Several boundaries crossed in one advance cause a single change.
    if (! (boundary > last))
        return;
    lastBoundary.store (boundary, std::memory_order_relaxed);

    int degree = settings.chordDegree.load (std::memory_order_relaxed);
    const int templateIndex = settings.progressionTemplate.load (std::memory_order_relaxed);
    if (templateIndex >= 0 && templateIndex < (int) getProgressionTemplates().size())
    {
        // Boundary k plays entry k modulo the length: the template restarts from beat 0.
        const auto& degrees = getProgressionTemplate (templateIndex).degrees;
        // Here boundary is whole and above zero, so the remainder is a valid index: boundary 6 of
        // 4 entries gives 2.
        if (! degrees.empty())
            degree = degrees[(size_t) std::fmod (boundary, (double) degrees.size())];
    }
    else
    {
        degree = chooseWalkDegree (degree, minorKey.load (std::memory_order_relaxed));
    }

    settings.chordDegree.store (std::clamp (degree, 1, 7), std::memory_order_relaxed);
}

int ProjectConductor::chooseWalkDegree (int current, bool minor)
{
    const auto transitions = getChordTransitions (current, minor);
    if (transitions.empty())
        return current;
    return pickWeighted (transitions, random());
}

int ProjectConductor::pickWeighted (const std::vector<ChordTransition>& transitions, std::uint64_t randomOutput) noexcept
{
    if (transitions.empty())
        return 0;

    float total = 0.0f;
    for (const auto& t : transitions)
        total += t.weight;

    // The largest outputs round up to 1 as a float, so r can equal the total.
    const float r = (float) randomOutput * 0x1p-64f * total;
    float running = 0.0f;
    for (const auto& t : transitions)
    {
        running += t.weight;
        if (running >= r)
            return t.degree;
    }
    // Reached only with weights such as NaN, since running otherwise ends at total.
    return transitions.back().degree;
}

} // namespace orvel
