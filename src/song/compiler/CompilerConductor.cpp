/*
 * Steps a chord degree through a compile, either along a progression template or by a weighted
 * random walk. configure must come first: it reads the settings, seeds the generator and fills the
 * transition rows that advanceAt later looks up. Each advanceAt call turns a beat into a chord
 * index and compares it with the stored one, and getConductorSnapshot copies out the resulting
 * state.
 */
#include "song/compiler/CompilerConductor.h"

#include "composition/theory/ChordProgressions.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

CompilerConductor::CompilerConductor() = default;

void CompilerConductor::configure (const juce::ValueTree& graph, std::uint64_t seed)
{
    enabled = (bool) graph.getProperty ("conductorEnabled", false);
    harmonicRhythmBars = (float) (double) graph.getProperty ("conductorHarmonicRhythmBars", 1.0);
    progressionTemplate = (int) graph.getProperty ("conductorProgressionTemplate", -1);
    energy = (float) (double) graph.getProperty ("conductorEnergy", 0.5);
    minor = graph.getProperty ("masterKeyScale", "Major").toString() != "Major";
    random.seed (seed);
    // -1 stands for no index yet, so the next advanceAt call just records its index without moving
    // the degree.
    lastChordIndex = -1;

    // The tables are fixed per key, so they are split once here and the step loop only reads them.
    for (int degree = 0; degree < (int) rows.size(); ++degree)
    {
        auto& row = rows[(size_t) degree];
        row.degrees.clear();
        row.weights.clear();
        for (const auto& t : getChordTransitions (degree, minor))
        {
            row.degrees.push_back (t.degree);
            row.weights.push_back (t.weight);
        }
    }
}

const CompilerConductor::TransitionRow& CompilerConductor::rowFor (int degree) const noexcept
{
    // Row 0 takes every degree outside 1 to 7, which keeps the lookup inside the array.
    return rows[(size_t) (degree >= 1 && degree <= 7 ? degree : 0)];
}

void CompilerConductor::advanceAt (double beat, int beatsPerBar) noexcept
{
    if (! enabled || ! std::isfinite (beat))
        return;

    const float bars = std::isfinite (harmonicRhythmBars) ? std::max (harmonicRhythmBars, minHarmonicRhythmBars)
                                                          : 1.0f;
    // With 4 beats to the bar and a rhythm of 2 bars a chord lasts 8 beats, so beat 17 gives index
    // 2.
    const auto chordIndex = (std::int64_t) std::floor (beat / ((double) std::max (beatsPerBar, 1) * (double) bars));

    if (lastChordIndex != -1 && lastChordIndex < chordIndex)
    {
        const auto& templates = getProgressionTemplates();
        if (progressionTemplate >= 0 && progressionTemplate < (int) templates.size())
        {
            // The template is read by absolute index: index 6 in a four-chord template picks entry
            // 2, whatever came before.
            const auto& degrees = templates[(size_t) progressionTemplate].degrees;
            if (! degrees.empty())
                chordDegree = degrees[(size_t) (chordIndex % (std::int64_t) degrees.size())];
        }
        else
        {
            const auto& row = rowFor (chordDegree);
            if (! row.degrees.empty())
                chordDegree = pickWeighted (row.degrees, row.weights, random, chordDegree);
        }
    }
    lastChordIndex = chordIndex;
}

ConductorSnapshot CompilerConductor::getConductorSnapshot() const noexcept
{
    ConductorSnapshot snapshot;
    snapshot.enabled = enabled;
    snapshot.chordDegree = chordDegree;
    snapshot.energy = energy;
    snapshot.velocityScale = 1.0f;
    return snapshot;
}

} // namespace orvel::song
