#include "composition/sources/GeneratorState.h"

#include "core/services/TreeValues.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <cmath>

namespace orvel
{

namespace
{
namespace Keys
{
const juce::Identifier scaleRule ("ScaleRule"), rhythmRule ("RhythmRule"), harmonyRule ("HarmonyRule"),
    dynamicsRule ("DynamicsRule"), contourRule ("ContourRule"), motiveRule ("MotiveRule"), phraseRule ("PhraseRule");

const juce::Identifier scaleName ("scaleName"), rootNote ("rootNote"), octaveRange ("octaveRange"),
    baseOctave ("baseOctave"), degreeWeights ("degreeWeights");

const juce::Identifier patternName ("patternName"), noteProbability ("noteProbability"),
    restProbability ("restProbability"), source ("source"), lSystemPreset ("lSystemPreset"),
    lSystemIterations ("lSystemIterations"), densityCurveShape ("densityCurveShape"), densitySteps ("densitySteps"),
    outerHits ("outerHits"), outerSteps ("outerSteps"), innerHits ("innerHits"), innerSteps ("innerSteps");

const juce::Identifier useChordProgression ("useChordProgression"), currentChordDegree ("currentChordDegree"),
    minorMode ("minorMode"), chordChangeProb ("chordChangeProb"), progressionMode ("progressionMode"),
    templateIndex ("templateIndex"), chordToneBias ("chordToneBias"), voiceLeadingStrength ("voiceLeadingStrength");

const juce::Identifier baseVelocity ("baseVelocity"), velocityRange ("velocityRange"),
    accentProbability ("accentProbability"), accentAmount ("accentAmount"), pressureMin ("pressureMin"),
    pressureMax ("pressureMax"), slideMin ("slideMin"), slideMax ("slideMax"), pitchBendMin ("pitchBendMin"),
    pitchBendMax ("pitchBendMax");

const juce::Identifier shape ("shape"), strength ("strength"), phraseLength ("phraseLength"), stepBias ("stepBias"),
    maxLeap ("maxLeap");

const juce::Identifier motiveLength ("motiveLength"), developmentMode ("developmentMode"),
    developmentProbability ("developmentProbability"), variationAmount ("variationAmount"), phaseSteps ("phaseSteps");

const juce::Identifier restBetweenPhrases ("restBetweenPhrases"), callAndResponse ("callAndResponse"),
    tensionArc ("tensionArc"), phraseEndBehavior ("phraseEndBehavior");

const juce::Identifier humanization ("humanization");
} // namespace Keys

// Ranges for counts read from documents. The rhythm counts are the editor's; the octave bounds
// cover every value the program itself writes (learned rules reach 11 octaves) and keep the pitch
// arithmetic far from overflow. The weight list is longer than any scale.
constexpr int maxLSystemIterations = 6;
constexpr int minDensitySteps = 4, maxDensitySteps = 32;
constexpr int minEuclidean = 1, maxEuclidean = 16;
constexpr int maxOctaveRange = 11;
constexpr int minBaseOctave = 0, maxBaseOctave = 10;
constexpr size_t maxDegreeWeights = 64;

juce::String weightsToText (const std::vector<float>& weights)
{
    juce::StringArray pieces;
    for (auto w : weights)
        pieces.add (juce::String ((double) w, 3));
    return pieces.joinIntoString (",");
}

/** Each piece as a number, one that is no number (or not finite) reading 0; weights are kept
    within the 0..1 the editor offers and the list within a bound. */
std::vector<float> weightsFromText (const juce::String& text)
{
    std::vector<float> weights;
    juce::StringArray pieces;
    pieces.addTokens (text, ",", {});
    for (const auto& piece : pieces)
    {
        if (weights.size() >= maxDegreeWeights)
            break;

        const auto digits = piece.trim().toStdString();
        double value = 0.0;
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);
        const bool isNumber = error == std::errc() && end == digits.data() + digits.size() && std::isfinite (value);
        weights.push_back (isNumber ? (float) std::clamp (value, 0.0, 1.0) : 0.0f);
    }
    return weights;
}

void setNumber (juce::ValueTree& tree, const juce::Identifier& key, float value)
{
    tree.setProperty (key, (double) value, nullptr);
}
} // namespace

void GeneratorState::writeTo (juce::ValueTree& stateTree) const
{
    {
        juce::ValueTree t (Keys::scaleRule);
        t.setProperty (Keys::scaleName, scale.scaleName, nullptr);
        t.setProperty (Keys::rootNote, scale.rootNote, nullptr);
        t.setProperty (Keys::octaveRange, scale.octaveRange, nullptr);
        t.setProperty (Keys::baseOctave, scale.baseOctave, nullptr);
        t.setProperty (Keys::degreeWeights, weightsToText (scale.degreeWeights), nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::rhythmRule);
        t.setProperty (Keys::patternName, rhythm.patternName, nullptr);
        setNumber (t, Keys::noteProbability, rhythm.noteProbability);
        setNumber (t, Keys::restProbability, rhythm.restProbability);
        t.setProperty (Keys::source, rhythm.source, nullptr);
        t.setProperty (Keys::lSystemPreset, rhythm.lSystemPreset, nullptr);
        t.setProperty (Keys::lSystemIterations, rhythm.lSystemIterations, nullptr);
        setNumber (t, Keys::densityCurveShape, rhythm.densityCurveShape);
        t.setProperty (Keys::densitySteps, rhythm.densitySteps, nullptr);
        t.setProperty (Keys::outerHits, rhythm.outerHits, nullptr);
        t.setProperty (Keys::outerSteps, rhythm.outerSteps, nullptr);
        t.setProperty (Keys::innerHits, rhythm.innerHits, nullptr);
        t.setProperty (Keys::innerSteps, rhythm.innerSteps, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::harmonyRule);
        t.setProperty (Keys::useChordProgression, harmony.useChordProgression, nullptr);
        t.setProperty (Keys::currentChordDegree, harmony.currentChordDegree, nullptr);
        t.setProperty (Keys::minorMode, harmony.minorMode, nullptr);
        setNumber (t, Keys::chordChangeProb, harmony.chordChangeProb);
        t.setProperty (Keys::progressionMode, harmony.progressionMode, nullptr);
        t.setProperty (Keys::templateIndex, harmony.templateIndex, nullptr);
        setNumber (t, Keys::chordToneBias, harmony.chordToneBias);
        setNumber (t, Keys::voiceLeadingStrength, harmony.voiceLeadingStrength);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::dynamicsRule);
        setNumber (t, Keys::baseVelocity, dynamics.baseVelocity);
        setNumber (t, Keys::velocityRange, dynamics.velocityRange);
        setNumber (t, Keys::accentProbability, dynamics.accentProbability);
        setNumber (t, Keys::accentAmount, dynamics.accentAmount);
        if (dynamics.pressureMin > 0.0f || dynamics.pressureMax > 0.0f)
        {
            setNumber (t, Keys::pressureMin, dynamics.pressureMin);
            setNumber (t, Keys::pressureMax, dynamics.pressureMax);
        }
        if (dynamics.slideMin > 0.0f || dynamics.slideMax > 0.0f)
        {
            setNumber (t, Keys::slideMin, dynamics.slideMin);
            setNumber (t, Keys::slideMax, dynamics.slideMax);
        }
        if (dynamics.pitchBendMin != 0.0f || dynamics.pitchBendMax != 0.0f)
        {
            setNumber (t, Keys::pitchBendMin, dynamics.pitchBendMin);
            setNumber (t, Keys::pitchBendMax, dynamics.pitchBendMax);
        }
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::contourRule);
        t.setProperty (Keys::shape, contour.shape, nullptr);
        setNumber (t, Keys::strength, contour.strength);
        t.setProperty (Keys::phraseLength, contour.phraseLength, nullptr);
        setNumber (t, Keys::stepBias, contour.stepBias);
        t.setProperty (Keys::maxLeap, contour.maxLeap, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::motiveRule);
        t.setProperty (Keys::motiveLength, motive.motiveLength, nullptr);
        t.setProperty (Keys::developmentMode, motive.developmentMode, nullptr);
        setNumber (t, Keys::developmentProbability, motive.developmentProbability);
        setNumber (t, Keys::variationAmount, motive.variationAmount);
        t.setProperty (Keys::phaseSteps, motive.phaseSteps, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (Keys::phraseRule);
        t.setProperty (Keys::phraseLength, phrase.phraseLength, nullptr);
        t.setProperty (Keys::restBetweenPhrases, phrase.restBetweenPhrases, nullptr);
        t.setProperty (Keys::callAndResponse, phrase.callAndResponse, nullptr);
        t.setProperty (Keys::tensionArc, phrase.tensionArc, nullptr);
        t.setProperty (Keys::phraseEndBehavior, phrase.phraseEndBehavior, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    setNumber (stateTree, Keys::humanization, humanization);
}

void GeneratorState::readFrom (const juce::ValueTree& t)
{
    const ScaleRule defScale;
    const RhythmRule defRhythm;
    const HarmonyRule defHarmony;
    const DynamicsRule defDynamics;
    const ContourRule defContour;
    const MotiveRule defMotive;
    const PhraseRule defPhrase;

    if (const auto r = t.getChildWithName (Keys::scaleRule); r.isValid())
    {
        scale.scaleName = readTreeString (r, Keys::scaleName, defScale.scaleName);
        scale.rootNote = readTreeInt (r, Keys::rootNote, defScale.rootNote);
        scale.octaveRange = std::clamp (readTreeInt (r, Keys::octaveRange, defScale.octaveRange), 0, maxOctaveRange);
        scale.baseOctave = std::clamp (readTreeInt (r, Keys::baseOctave, defScale.baseOctave), minBaseOctave, maxBaseOctave);
        const auto text = readTreeString (r, Keys::degreeWeights, {});
        if (text.isNotEmpty())
            scale.degreeWeights = weightsFromText (text);
    }

    if (const auto r = t.getChildWithName (Keys::rhythmRule); r.isValid())
    {
        rhythm.patternName = readTreeString (r, Keys::patternName, defRhythm.patternName);
        rhythm.noteProbability = readTreeFloat (r, Keys::noteProbability, defRhythm.noteProbability);
        rhythm.restProbability = readTreeFloat (r, Keys::restProbability, defRhythm.restProbability);
        rhythm.source = readTreeInt (r, Keys::source, defRhythm.source);
        rhythm.lSystemPreset = readTreeString (r, Keys::lSystemPreset, defRhythm.lSystemPreset);
        rhythm.lSystemIterations = std::clamp (readTreeInt (r, Keys::lSystemIterations, defRhythm.lSystemIterations),
                                               0, maxLSystemIterations);
        rhythm.densityCurveShape = readTreeFloat (r, Keys::densityCurveShape, defRhythm.densityCurveShape);
        rhythm.densitySteps = std::clamp (readTreeInt (r, Keys::densitySteps, defRhythm.densitySteps),
                                          minDensitySteps, maxDensitySteps);
        rhythm.outerHits = std::clamp (readTreeInt (r, Keys::outerHits, defRhythm.outerHits), minEuclidean, maxEuclidean);
        rhythm.outerSteps = std::clamp (readTreeInt (r, Keys::outerSteps, defRhythm.outerSteps), minEuclidean, maxEuclidean);
        rhythm.innerHits = std::clamp (readTreeInt (r, Keys::innerHits, defRhythm.innerHits), minEuclidean, maxEuclidean);
        rhythm.innerSteps = std::clamp (readTreeInt (r, Keys::innerSteps, defRhythm.innerSteps), minEuclidean, maxEuclidean);
    }

    if (const auto r = t.getChildWithName (Keys::harmonyRule); r.isValid())
    {
        harmony.useChordProgression = readTreeBool (r, Keys::useChordProgression, defHarmony.useChordProgression);
        harmony.currentChordDegree = std::clamp (readTreeInt (r, Keys::currentChordDegree, defHarmony.currentChordDegree), 1, 7);
        harmony.minorMode = readTreeBool (r, Keys::minorMode, defHarmony.minorMode);
        harmony.chordChangeProb = readTreeFloat (r, Keys::chordChangeProb, defHarmony.chordChangeProb);
        harmony.progressionMode = readTreeInt (r, Keys::progressionMode, defHarmony.progressionMode);
        harmony.templateIndex = readTreeInt (r, Keys::templateIndex, defHarmony.templateIndex);
        harmony.chordToneBias = readTreeFloat (r, Keys::chordToneBias, defHarmony.chordToneBias);
        harmony.voiceLeadingStrength = readTreeFloat (r, Keys::voiceLeadingStrength, defHarmony.voiceLeadingStrength);
    }

    if (const auto r = t.getChildWithName (Keys::dynamicsRule); r.isValid())
    {
        dynamics.baseVelocity = readTreeFloat (r, Keys::baseVelocity, defDynamics.baseVelocity);
        dynamics.velocityRange = readTreeFloat (r, Keys::velocityRange, defDynamics.velocityRange);
        dynamics.accentProbability = readTreeFloat (r, Keys::accentProbability, defDynamics.accentProbability);
        dynamics.accentAmount = readTreeFloat (r, Keys::accentAmount, defDynamics.accentAmount);
        dynamics.pressureMin = readTreeFloat (r, Keys::pressureMin, defDynamics.pressureMin);
        dynamics.pressureMax = readTreeFloat (r, Keys::pressureMax, defDynamics.pressureMax);
        dynamics.slideMin = readTreeFloat (r, Keys::slideMin, defDynamics.slideMin);
        dynamics.slideMax = readTreeFloat (r, Keys::slideMax, defDynamics.slideMax);
        dynamics.pitchBendMin = readTreeFloat (r, Keys::pitchBendMin, defDynamics.pitchBendMin);
        dynamics.pitchBendMax = readTreeFloat (r, Keys::pitchBendMax, defDynamics.pitchBendMax);
    }

    if (const auto r = t.getChildWithName (Keys::contourRule); r.isValid())
    {
        contour.shape = readTreeInt (r, Keys::shape, defContour.shape);
        contour.strength = readTreeFloat (r, Keys::strength, defContour.strength);
        contour.phraseLength = readTreeInt (r, Keys::phraseLength, defContour.phraseLength);
        contour.stepBias = readTreeFloat (r, Keys::stepBias, defContour.stepBias);
        contour.maxLeap = readTreeInt (r, Keys::maxLeap, defContour.maxLeap);
    }

    if (const auto r = t.getChildWithName (Keys::motiveRule); r.isValid())
    {
        motive.motiveLength = readTreeInt (r, Keys::motiveLength, defMotive.motiveLength);
        motive.developmentMode = readTreeInt (r, Keys::developmentMode, defMotive.developmentMode);
        motive.developmentProbability = readTreeFloat (r, Keys::developmentProbability, defMotive.developmentProbability);
        motive.variationAmount = readTreeFloat (r, Keys::variationAmount, defMotive.variationAmount);
        motive.phaseSteps = readTreeInt (r, Keys::phaseSteps, defMotive.phaseSteps);
    }

    if (const auto r = t.getChildWithName (Keys::phraseRule); r.isValid())
    {
        phrase.phraseLength = readTreeDouble (r, Keys::phraseLength, defPhrase.phraseLength);
        phrase.restBetweenPhrases = readTreeDouble (r, Keys::restBetweenPhrases, defPhrase.restBetweenPhrases);
        phrase.callAndResponse = readTreeBool (r, Keys::callAndResponse, defPhrase.callAndResponse);
        phrase.tensionArc = readTreeInt (r, Keys::tensionArc, defPhrase.tensionArc);
        phrase.phraseEndBehavior = readTreeInt (r, Keys::phraseEndBehavior, defPhrase.phraseEndBehavior);
    }

    humanization = readTreeFloat (t, Keys::humanization, 0.0f);
}

} // namespace orvel
