/*
 * Builds a phrase by walking a fixed time grid and drawing, at each step, whether a note sounds
 * and then its degree, octave, velocity and length. The weighted choices share one picker, fed by
 * helpers that turn generator output into fractions. The order of the draws is part of the result:
 * adding, dropping or moving one changes the phrase a given seed yields.
 */
#include "ui/pattern/PatternRandomiser.h"

#include "composition/theory/ScaleLibrary.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{

/** [0, 1) from the top 24 bits of one 64-bit draw. */
float randomiserUnitFloat (std::mt19937_64& random)
{
    return (float) (random() >> 40) * (1.0f / 16777216.0f);
}

/** [0, 1) from the top 53 bits of one 64-bit draw. */
double randomiserUnitDouble (std::mt19937_64& random)
{
    return (double) (random() >> 11) * (1.0 / 9007199254740992.0);
}

/** The index the weighted rule picks over a weight list; the lists are never empty here. */
size_t randomiserPickIndex (const std::vector<double>& weights, std::mt19937_64& random)
{
    // The first index whose running sum reaches the target wins: weights 60, 25, 10, 5 with a draw
    // of 0.7 aim at 70, and the sums 60, 85 settle on index 1. Weights need not add up to 100.
    double sum = 0.0;
    for (auto w : weights)
        sum += w;
    const double target = sum * (double) randomiserUnitFloat (random);
    double running = 0.0;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        running += weights[i];
        if (running >= target)
            return i;
    }
    return weights.size() - 1;
}

} // namespace

juce::String PatternRandomiser::pickWeighted (const juce::StringArray& names, const std::vector<double>& weights,
                                              std::mt19937_64& random)
{
    if (names.isEmpty())
        return {};
    if ((size_t) names.size() != weights.size())
        return names[0];
    return names[(int) randomiserPickIndex (weights, random)];
}

std::vector<PatternNote> PatternRandomiser::makePhrase (const Key& key, double stateLength, std::mt19937_64& random)
{
    static const juce::StringArray scaleNames { "Minor", "Pentatonic Minor", "Dorian", "Blues", "Major", "Phrygian", "Mixolydian" };
    static const std::vector<double> scaleWeights { 25, 20, 15, 15, 10, 10, 5 };
    static const std::vector<double> octaveOffsets { 0, 1, -1, 2 };
    static const std::vector<double> octaveWeights { 60, 25, 10, 5 };
    static const std::vector<double> lengthMultipliers { 1.0, 0.5, 2.0, 3.0 };
    static const std::vector<double> lengthWeights { 40, 30, 20, 10 };

    juce::String scaleName;
    int root = 0;
    // An enabled key spends no draws here, so the same seed goes on to different notes than with a
    // random scale and root.
    if (key.enabled)
    {
        scaleName = key.scale;
        root = key.root;
    }
    else
    {
        scaleName = pickWeighted (scaleNames, scaleWeights, random);
        root = std::uniform_int_distribution<int> (0, 11) (random);
    }

    const auto& intervals = getScaleIntervals (scaleName);
    std::vector<double> degreeWeights { 3.0, 1.0, 2.0, 1.5, 2.5, 1.0, 0.8 };
    // A scale of five intervals keeps the first five weights, so the pick stays inside the scale;
    // an empty one still keeps one weight, as the picker needs an entry.
    degreeWeights.resize (std::min (degreeWeights.size(), std::max<size_t> (intervals.size(), 1)));

    const double step = randomiserUnitDouble (random) < 0.5 ? 0.5 : 0.25;
    const double density = 0.5 + randomiserUnitDouble (random) * (0.85 - 0.5);
    const double length = std::isfinite (stateLength) ? std::max (0.0, stateLength) : 0.0;
    // Rounds down: a state shorter than one step yields no notes.
    const int steps = (int) (length / step);

    std::vector<PatternNote> notes;
    notes.reserve ((size_t) steps);
    for (int i = 0; i < steps; ++i)
    {
        const double t = i * step;
        if (randomiserUnitDouble (random) > density)
            continue;

        const int degree = (int) randomiserPickIndex (degreeWeights, random);
        const int octave = (int) octaveOffsets[randomiserPickIndex (octaveWeights, random)];
        const int pitch = std::clamp (degreeToPitch (intervals, degree, root, octave + 5), 0, 127);

        float velocity = 0.65f + randomiserUnitFloat (random) * 0.2f;
        if (t - std::floor (t) < 0.001)
            velocity += 0.15f;
        // On a whole beat the sum can come near 1.08 (0.85 + 0.15 + 0.08), hence the clamp below.
        velocity += -0.08f + randomiserUnitFloat (random) * 0.16f;

        const double multiplier = lengthMultipliers[randomiserPickIndex (lengthWeights, random)];
        // Cuts a note at the state's end: at beat 3.5 of 4, a multiplier of 3 on half-beat steps
        // asks for 1.5 and gets 0.5.
        const double duration = std::max (std::min (multiplier * step, length - t), 0.25 * step);

        PatternNote note;
        note.start = t;
        note.duration = duration;
        note.pitch = pitch;
        note.velocity = std::clamp (velocity, 0.0f, 1.0f);
        note.channel = 1;
        notes.push_back (note);
    }
    return notes;
}

} // namespace orvel
