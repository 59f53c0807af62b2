#pragma once

#include "composition/clock/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace orvel
{

/** A cycle of onsets in beats, each with a chance to sound and a velocity weight. The three lists
    always have the same length; onsets are ascending. */
struct RhythmPattern
{
    juce::String name;
    std::vector<double> onsets;       ///< beats from the start of the cycle
    std::vector<float> probabilities; ///< per onset, the chance (0 to 1) that it sounds
    std::vector<float> velocities;    ///< per onset, a velocity weight (0 to 1)
    double length = 4.0;              ///< the cycle length in beats

    int size() const noexcept { return (int) onsets.size(); }

    void add (double onset, float probability, float velocity)
    {
        onsets.push_back (onset);
        probabilities.push_back (probability);
        velocities.push_back (velocity);
    }
};

/** The hand-made patterns keyed and ordered by name (case-sensitive, by code point). */
using RhythmPatternLibrary = std::map<juce::String, RhythmPattern>;

/** The name of the pattern that any unknown name stands for. */
inline constexpr const char* defaultRhythmPatternName = "Straight Quarters";

/** The most steps a generated pattern is built over, and the most onsets it holds. Far beyond any
    musical use (editors offer at most 32); it keeps absurd settings from stalling the clock thread
    or exhausting memory. */
inline constexpr int maxGeneratedRhythmSteps = 4096;

/** Builds the table of hand-made patterns; the lookup builds it once, on first use. */
RhythmPatternLibrary buildRhythmPatternLibrary();

/** The shared pattern table, built once in a thread-safe way and read-only afterwards. */
const RhythmPatternLibrary& getRhythmPatternLibrary();

/** The named library pattern; an unknown name gives "Straight Quarters". The reference stays valid
    for the life of the process. */
const RhythmPattern& getRhythmPattern (const juce::String& patternName);

/** hits spread as evenly as possible over steps (step i at beat i), rotated left by rotation.
    Invalid counts (hits above steps, hits or steps 0 or less) give no onsets; length is steps. */
RhythmPattern makeEuclideanRhythmPattern (int hits, int steps, int rotation);

/** A pattern read off a rewritten L-system string: X and A sound, B rests. Unknown preset names use
    the "Binary" rules; the pattern's name carries the name as passed. */
RhythmPattern makeLSystemRhythm (const juce::String& presetName, int iterations, int steps);

/** The L-system preset names in menu order. */
juce::StringArray getLSystemPresetNames();

/** Hits that thin out towards the end of the cycle; shape 0..1 (1 keeps the fewest). */
RhythmPattern makeDensityCurveRhythm (int steps, float shape);

/** An outer Euclidean rhythm whose every hit beat is subdivided by an inner Euclidean rhythm. */
RhythmPattern makeNestedEuclideanRhythm (int outerHits, int outerSteps, int innerHits, int innerSteps);

/** base + |a normal value with spread 0.03 x amount| beats, so never less than the base. */
double randomTimingOffset (NodeRng& rng, double baseOffset, float amount);

/** velocity + a normal value with spread 0.1 x amount, clamped to 0..1. */
float randomizeVelocity (NodeRng& rng, float velocity, float amount);

/** The metric weight of a position in a four-beat bar: 1 on the downbeat, 0.8 on beat 2, 0.6 on
    beats 1 and 3, 0.3 on other half beats, 0.1 elsewhere. */
float getMetricWeight (double positionInBeats);

} // namespace orvel
