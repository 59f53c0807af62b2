#include "composition/theory/RhythmPattern.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvel
{

namespace
{
    RhythmPattern makeLibraryPattern (const char* name, std::vector<double> onsets, std::vector<float> probabilities,
                                      std::vector<float> velocities, double length)
    {
        RhythmPattern pattern;
        pattern.name = name;
        pattern.onsets = std::move (onsets);
        pattern.probabilities = std::move (probabilities);
        pattern.velocities = std::move (velocities);
        pattern.length = length;
        jassert (pattern.onsets.size() == pattern.probabilities.size()
                 && pattern.onsets.size() == pattern.velocities.size());
        return pattern;
    }

    RhythmPattern makeSixteenths()
    {
        RhythmPattern pattern;
        pattern.name = "Sixteenths";
        pattern.length = 4.0;
        for (int i = 0; i < 16; ++i)
        {
            const bool onBeat = i % 4 == 0;
            const bool even = i % 2 == 0;
            pattern.add (i * 0.25, onBeat ? 1.0f : (even ? 0.6f : 0.4f), onBeat ? 1.0f : (even ? 0.7f : 0.5f));
        }
        return pattern;
    }

    /** Marks the hit steps of an Euclidean rhythm after rotating it left; steps must be 1 or more. */
    std::vector<bool> euclideanSteps (int hits, int steps, int rotation)
    {
        std::vector<bool> marked ((size_t) steps, false);
        int accumulator = 0;
        for (int i = 0; i < steps; ++i)
        {
            accumulator += hits;
            if (accumulator >= steps)
            {
                accumulator -= steps;
                marked[(size_t) i] = true;
            }
        }

        // Callers pass rotations of 0 or more; a negative one still rotates rather than indexing out of range.
        int shift = rotation % steps;
        if (shift < 0)
            shift += steps;

        std::vector<bool> rotated ((size_t) steps, false);
        for (int i = 0; i < steps; ++i)
            rotated[(size_t) i] = marked[(size_t) ((i + shift) % steps)];
        return rotated;
    }

    struct LSystemRules
    {
        const char* axiom;
        const char* ruleA;
        const char* ruleB;
        const char* ruleX;
    };

    LSystemRules lSystemRulesFor (const juce::String& presetName)
    {
        // nullptr: the symbol has no rule and is copied unchanged.
        if (presetName == "Fibonacci")
            return { "A", "AB", "A", nullptr };
        if (presetName == "Cantor")
            return { "A", "ABA", "BBB", nullptr };
        if (presetName == "Koch")
            return { "A", "ABBA", "BB", nullptr };
        if (presetName == "Thue-Morse")
            return { "A", "AB", "BA", nullptr };
        return { "X", "BX", "AB", "XA" };
    }

    /** One rewrite of the whole string, cut to at most maxLength symbols. Every rule yields at least
        one symbol, so the first maxLength symbols are the same as those of the uncut rewrite. */
    std::string rewrite (const std::string& symbols, const LSystemRules& rules, size_t maxLength)
    {
        std::string result;
        result.reserve (maxLength);
        for (char symbol : symbols)
        {
            const char* replacement = symbol == 'A' ? rules.ruleA
                                    : symbol == 'B' ? rules.ruleB
                                    : symbol == 'X' ? rules.ruleX
                                                    : nullptr;
            if (replacement == nullptr)
                result.push_back (symbol);
            else
                result.append (replacement);

            if (result.size() >= maxLength)
            {
                result.resize (maxLength);
                break;
            }
        }
        return result;
    }

    float stepVelocity (int step) { return step == 0 ? 1.0f : 0.8f; }
} // namespace

RhythmPatternLibrary buildRhythmPatternLibrary()
{
    RhythmPatternLibrary library;
    const auto put = [&library] (RhythmPattern pattern) { library.emplace (pattern.name, std::move (pattern)); };

    put (makeLibraryPattern ("Straight Quarters", { 0, 1, 2, 3 }, { 1, 1, 1, 1 }, { 1, 0.8f, 0.9f, 0.8f }, 4));
    put (makeLibraryPattern ("Straight Eighths", { 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5 },
                             { 1, 0.7f, 1, 0.7f, 1, 0.7f, 1, 0.7f },
                             { 1, 0.6f, 0.8f, 0.6f, 0.9f, 0.6f, 0.8f, 0.6f }, 4));
    put (makeSixteenths());
    // The swung offset is 0.67 beats exactly, not two thirds.
    put (makeLibraryPattern ("Swung Eighths", { 0, 0.67, 1, 1.67, 2, 2.67, 3, 3.67 },
                             { 1, 0.8f, 1, 0.8f, 1, 0.8f, 1, 0.8f },
                             { 1, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f }, 4));
    put (makeLibraryPattern ("Funk", { 0, 0.25, 0.75, 1, 1.5, 2, 2.25, 2.75, 3, 3.5 },
                             { 1, 0.9f, 0.8f, 0.9f, 0.7f, 1, 0.9f, 0.8f, 0.9f, 0.7f },
                             { 1, 0.7f, 0.6f, 0.8f, 0.5f, 0.9f, 0.7f, 0.6f, 0.8f, 0.5f }, 4));
    put (makeLibraryPattern ("Bossa Nova", { 0, 1.5, 3, 3.5 }, { 1, 0.9f, 1, 0.9f }, { 1, 0.8f, 0.9f, 0.7f }, 4));
    put (makeLibraryPattern ("Clave 3-2", { 0, 1.5, 2.5, 4, 5 }, { 1, 1, 1, 1, 1 }, { 1, 0.9f, 0.9f, 0.9f, 0.8f }, 8));
    put (makeLibraryPattern ("Clave 2-3", { 0, 1, 4, 5.5, 6.5 }, { 1, 1, 1, 1, 1 }, { 1, 0.8f, 0.9f, 0.9f, 0.8f }, 8));
    return library;
}

const RhythmPatternLibrary& getRhythmPatternLibrary()
{
    // A function-local static is initialised exactly once; concurrent first callers wait for it.
    static const RhythmPatternLibrary library = buildRhythmPatternLibrary();
    return library;
}

const RhythmPattern& getRhythmPattern (const juce::String& patternName)
{
    const auto& library = getRhythmPatternLibrary();
    const auto found = library.find (patternName);
    if (found != library.end())
        return found->second;

    // Looked up once, so that an unknown name costs no string construction on the clock thread.
    static const RhythmPattern& fallback = library.at (defaultRhythmPatternName);
    return fallback;
}

RhythmPattern makeEuclideanRhythmPattern (int hits, int steps, int rotation)
{
    steps = std::min (steps, maxGeneratedRhythmSteps);

    RhythmPattern pattern;
    pattern.name = juce::String::formatted ("Euclidean %d/%d", hits, steps);
    pattern.length = steps;

    if (hits > steps || hits <= 0 || steps <= 0)
        return pattern;

    const auto marked = euclideanSteps (hits, steps, rotation);
    for (int i = 0; i < steps; ++i)
        if (marked[(size_t) i])
            pattern.add (i, 1.0f, stepVelocity (i));
    return pattern;
}

RhythmPattern makeLSystemRhythm (const juce::String& presetName, int iterations, int steps)
{
    steps = std::min (steps, maxGeneratedRhythmSteps);

    RhythmPattern pattern;
    pattern.name = "L-System " + presetName;
    pattern.length = steps;
    if (steps <= 0)
        return pattern;

    const auto rules = lSystemRulesFor (presetName);
    std::string symbols = rules.axiom;

    // Only the first `steps` symbols are ever read, so the string is cut there after every rewrite.
    // Once a rewrite leaves the cut string unchanged every further one does too, which bounds the
    // work for any iteration count.
    for (int i = 0; i < iterations; ++i)
    {
        auto next = rewrite (symbols, rules, (size_t) steps);
        if (next == symbols)
            break;
        symbols = std::move (next);
    }

    for (int i = 0; i < steps; ++i)
    {
        const char symbol = symbols[(size_t) i % symbols.size()];
        if (symbol == 'X' || symbol == 'A')
            pattern.add (i, 1.0f, stepVelocity (i));
    }
    return pattern;
}

juce::StringArray getLSystemPresetNames()
{
    return { "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse" };
}

RhythmPattern makeDensityCurveRhythm (int steps, float shape)
{
    steps = std::min (steps, maxGeneratedRhythmSteps);

    RhythmPattern pattern;
    pattern.name = "Density Curve";
    pattern.length = steps;
    if (steps <= 0)
        return pattern;

    // Outside 0..1 the exponent turns negative or the curve meaningless; keep the shape in its range.
    shape = std::isnan (shape) ? 0.5f : std::clamp (shape, 0.0f, 1.0f);
    const float exponent = (1.0f - shape) * 2.0f + 0.1f;

    for (int i = 0; i < steps; ++i)
    {
        const float d = 1.0f - std::pow ((float) i / (float) steps, exponent);
        if (d > 0.5f)
            pattern.add (i, d, d);
    }
    return pattern;
}

RhythmPattern makeNestedEuclideanRhythm (int outerHits, int outerSteps, int innerHits, int innerSteps)
{
    const auto outer = makeEuclideanRhythmPattern (outerHits, outerSteps, 0);
    const auto inner = makeEuclideanRhythmPattern (innerHits, innerSteps, 0);

    RhythmPattern pattern;
    pattern.name = juce::String::formatted ("Nested E(%d/%d,%d/%d)", outerHits, outerSteps, innerHits, innerSteps);
    pattern.length = outer.length;

    // An inner pattern with onsets has at least one step, so the division is safe.
    for (auto outerOnset : outer.onsets)
    {
        for (auto innerOnset : inner.onsets)
        {
            const double onset = outerOnset + innerOnset / inner.length;
            if (onset < pattern.length)
            {
                if (pattern.size() >= maxGeneratedRhythmSteps)
                    return pattern;
                pattern.add (onset, 1.0f, 0.8f);
            }
        }
    }
    return pattern;
}

double randomTimingOffset (NodeRng& rng, double baseOffset, float amount)
{
    const float spread = 0.03f * amount;
    return baseOffset + std::abs ((double) (drawNormal (rng) * spread));
}

float randomizeVelocity (NodeRng& rng, float velocity, float amount)
{
    const float spread = 0.1f * amount;
    return std::clamp (velocity + drawNormal (rng) * spread, 0.0f, 1.0f);
}

float getMetricWeight (double positionInBeats)
{
    constexpr double tolerance = 0.001;
    const auto near = [] (double a, double b) { return std::abs (a - b) <= tolerance; };

    double c = std::fmod (positionInBeats, 4.0);
    if (c < 0.0)
        c += 4.0;

    if (near (c, 0.0) || near (c, 4.0))
        return 1.0f;
    if (near (c, 2.0))
        return 0.8f;
    if (near (c, 1.0) || near (c, 3.0))
        return 0.6f;

    const double halfBeat = std::fmod (c, 0.5);
    if (near (halfBeat, 0.0) || near (halfBeat, 0.5))
        return 0.3f;
    return 0.1f;
}

} // namespace orvel
