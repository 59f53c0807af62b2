#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace orvel
{

/** Enumerations stored as int32 in the Generator's rules. */
namespace GeneratorRhythmSource { enum : std::int32_t { library = 0, lSystem = 1, densityCurve = 2, nestedEuclidean = 3 }; }
namespace ContourShape { enum : std::int32_t { free = 0, ascending, descending, arch, valley, randomWalk, pendulum }; }
namespace ProgressionMode { enum : std::int32_t { probabilistic = 0, templated = 1 }; }
namespace DevelopmentMode { enum : std::int32_t { repeat = 0, transpose, invert, retrograde, augment, diminish, vary }; }
namespace TensionArc { enum : std::int32_t { flat = 0, rising, falling, wave, buildAndRelease }; }
namespace PhraseEndBehavior { enum : std::int32_t { sustain = 0, rest, resolve }; }

struct ScaleRule
{
    juce::String scaleName { "Major" };
    std::int32_t rootNote = 60;       // only the pitch class is used
    std::int32_t octaveRange = 2;
    std::int32_t baseOctave = 4;
    std::vector<float> degreeWeights { 1.0f, 0.5f, 0.7f, 0.6f, 0.6f, 0.8f, 0.5f, 0.3f };   // missing entries count 0.5
};

struct RhythmRule
{
    juce::String patternName { "Straight Quarters" };
    float noteProbability = 0.8f;     // used only without a "density" parameter
    float restProbability = 0.2f;     // kept and saved, not read by generation
    std::vector<double> durations { 0.25, 0.5, 1.0, 2.0 };
    std::vector<float> durationWeights { 0.2f, 0.3f, 0.4f, 0.1f };
    std::int32_t source = GeneratorRhythmSource::library;
    juce::String lSystemPreset { "Binary" };
    std::int32_t lSystemIterations = 3;
    float densityCurveShape = 0.5f;
    std::int32_t densitySteps = 16;
    std::int32_t outerHits = 4;
    std::int32_t outerSteps = 8;
    std::int32_t innerHits = 3;
    std::int32_t innerSteps = 4;
};

struct HarmonyRule
{
    bool useChordProgression = false;
    std::int32_t currentChordDegree = 1;
    bool minorMode = false;
    float chordChangeProb = 0.25f;
    std::int32_t progressionMode = ProgressionMode::probabilistic;
    std::int32_t templateIndex = -1;
    std::int32_t progressionStep = 0;   // not saved
    float chordToneBias = 0.0f;
    float voiceLeadingStrength = 0.5f;
};

struct DynamicsRule
{
    float baseVelocity = 0.8f;        // used only without a "velocity" parameter
    float velocityRange = 0.3f;
    float accentProbability = 0.1f;
    float accentAmount = 0.2f;
    float pressureMin = 0.0f, pressureMax = 0.0f;
    float slideMin = 0.0f, slideMax = 0.0f;
    float pitchBendMin = 0.0f, pitchBendMax = 0.0f;
};

struct ContourRule
{
    std::int32_t shape = ContourShape::free;
    float strength = 0.5f;
    std::int32_t phraseLength = 8;
    float stepBias = 0.6f;
    std::int32_t maxLeap = 7;
};

struct MotiveRule
{
    std::int32_t motiveLength = 4;
    std::int32_t developmentMode = DevelopmentMode::vary;
    float developmentProbability = 0.7f;
    float variationAmount = 0.3f;
    std::int32_t phaseSteps = 0;      // 0 or less: the motive's own length
};

struct PhraseRule
{
    // The ranges the Generator editor offers, in beats; a saved value outside is brought into them.
    static constexpr double shortestPhrase = 1.0, longestPhrase = 16.0, longestRest = 4.0;

    double phraseLength = 4.0;
    double restBetweenPhrases = 0.0;
    bool callAndResponse = false;     // kept and saved, not read by generation
    std::int32_t tensionArc = TensionArc::flat;
    std::int32_t phraseEndBehavior = PhraseEndBehavior::resolve;
};

/** One complete rule set of a Generator; the default state is the defaults of every rule. */
struct GeneratorState
{
    ScaleRule scale;
    RhythmRule rhythm;
    HarmonyRule harmony;
    DynamicsRule dynamics;
    ContourRule contour;
    MotiveRule motive;
    PhraseRule phrase;
    float humanization = 0.0f;        // used only without a "humanize" parameter

    /** Appends the children "ScaleRule" … "PhraseRule" and then "humanization" to a "State" tree. */
    void writeTo (juce::ValueTree& stateTree) const;

    /** Reads every rule whose child exists (missing keys take the rule's defaults, counts and
        sizes are clamped to the ranges the editor offers); a rule without a child keeps its values.
        "humanization" is read from the tree itself. */
    void readFrom (const juce::ValueTree& stateTree);
};

} // namespace orvel
