/*
 * Converts one rule state to and from a juce::ValueTree, the form in which it is stored in
 * documents. writeTo appends one child tree per rule, seven in total, and sets humanization on the
 * state tree itself; readFrom looks the children up by name and fills the same fields again. Both
 * directions share the identifiers declared at the top, so those strings are the stored format.
 * Values are written as they stand, and the bounds on counts, octaves, weights and phrase times
 * are applied only on reading. The degree weights are the one list and travel as comma-separated
 * text through a pair of helpers.
 */
#include "composition/sources/GeneratorState.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <cmath>

namespace orvel
{

namespace
{
namespace GeneratorStateKeys
{
// Type names of the seven child trees. Changing a string here makes readFrom miss that child in
// documents already saved, and the rule then silently keeps whatever the state held before.
const juce::Identifier scaleRule ("ScaleRule"), rhythmRule ("RhythmRule"), harmonyRule ("HarmonyRule"),
    dynamicsRule ("DynamicsRule"), contourRule ("ContourRule"), motiveRule ("MotiveRule"), phraseRule ("PhraseRule");

// Property names only have to be unique within their own child tree, since every rule is written
// to and read from a separate one.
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

// phraseLength serves two rules: the contour child holds it as a whole number and the phrase child
// as a double. They do not collide because they sit in different children, but renaming the key
// changes the format of both.
const juce::Identifier shape ("shape"), strength ("strength"), phraseLength ("phraseLength"), stepBias ("stepBias"),
    maxLeap ("maxLeap");

const juce::Identifier motiveLength ("motiveLength"), developmentMode ("developmentMode"),
    developmentProbability ("developmentProbability"), variationAmount ("variationAmount"), phaseSteps ("phaseSteps");

const juce::Identifier restBetweenPhrases ("restBetweenPhrases"), callAndResponse ("callAndResponse"),
    tensionArc ("tensionArc"), phraseEndBehavior ("phraseEndBehavior");

// The only key here that is set on the state tree directly, beside the rule children.
const juce::Identifier humanization ("humanization");
} // namespace GeneratorStateKeys

// Ranges for counts read from documents. The rhythm counts are the editor's; the octave bounds
// cover every value the program itself writes (learned rules reach 11 octaves) and keep the pitch
// arithmetic far from overflow. The weight list is longer than any scale.
constexpr int maxLSystemIterations = 6;
constexpr int minDensitySteps = 4, maxDensitySteps = 32;
constexpr int minEuclidean = 1, maxEuclidean = 16;
constexpr int maxOctaveRange = 11;
constexpr int minBaseOctave = 0, maxBaseOctave = 10;
// The 65th and later entries of a stored list are dropped on reading; writing has no such bound.
constexpr size_t maxDegreeWeights = 64;

// Fixes three decimals per weight, so 0.5 and 1 become "0.500,1.000" and a weight of 0.12345 comes
// back as 0.123. An empty list gives an empty text, which readFrom treats as no list at all.
juce::String weightsToText (const std::vector<float>& weights)
{
    juce::StringArray pieces;
    for (auto w : weights)
        pieces.add (juce::String ((double) w, 3));
    // Commas go only between the pieces. A trailing one would read back as an extra weight of 0,
    // because the reader turns an empty piece into an entry.
    return pieces.joinIntoString (",");
}

/** Each piece as a number, one that is no number (or not finite) reading 0; weights are kept
    within the 0..1 the editor offers and the list within a bound. */
std::vector<float> weightsFromText (const juce::String& text)
{
    std::vector<float> weights;
    juce::StringArray pieces;
    // Empty pieces are kept as tokens, so "0.5,,1" gives three weights, 0.5, 0 and 1, and the last
    // one stays at index 2.
    pieces.addTokens (text, ",", {});
    for (const auto& piece : pieces)
    {
        // Tested before parsing, so a very long text costs no number conversions beyond the bound.
        if (weights.size() >= maxDegreeWeights)
            break;

        // std::from_chars does not skip leading white space, so without the trim " 0.5" would
        // count as no number. The string needs a name of its own because the parser works on
        // pointers into it, and the end pointer is compared with it afterwards.
        const auto digits = piece.trim().toStdString();
        double value = 0.0;
        // from_chars ignores the locale, so the decimal separator is a point on every system and
        // cannot be confused with the comma between weights.
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);
        // Three tests are needed: the error code catches text such as "abc" and values out of
        // double's range, the end pointer catches a numeric start with a tail such as "0.5x", and
        // isfinite catches "inf" and "nan", which from_chars accepts as valid.
        const bool isNumber = error == std::errc() && end == digits.data() + digits.size() && std::isfinite (value);
        // A bad piece adds a 0 instead of being skipped, so that the weights after it keep their
        // index. For example "0.25,abc,1.7,-0.2" becomes 0.25, 0, 1, 0.
        weights.push_back (isNumber ? (float) std::clamp (value, 0.0, 1.0) : 0.0f);
    }
    return weights;
}

// Widening a float to double is exact, so the value converts back to the same float; 0.8f is held
// as roughly 0.8000000119, not as 0.8. The null undo manager, here and in the other calls of
// writeTo, keeps the write out of any undo history.
void setNumber (juce::ValueTree& tree, const juce::Identifier& key, float value)
{
    tree.setProperty (key, (double) value, nullptr);
}
} // namespace

// Expects a tree that has no rule children yet: children are appended, not replaced, and readFrom
// takes the first child of a given name, so writing twice into one tree would leave the older
// rules in force.
void GeneratorState::writeTo (juce::ValueTree& stateTree) const
{
    {
        // Each rule gets a scope of its own so that the short name t can be reused. A ValueTree is
        // a reference to shared data, so the child lives on in its parent after t goes out of
        // scope.
        juce::ValueTree t (GeneratorStateKeys::scaleRule);
        t.setProperty (GeneratorStateKeys::scaleName, scale.scaleName, nullptr);
        t.setProperty (GeneratorStateKeys::rootNote, scale.rootNote, nullptr);
        // Not bounded here, unlike on reading: an octaveRange of 12 is stored as 12 and comes back
        // as 11.
        t.setProperty (GeneratorStateKeys::octaveRange, scale.octaveRange, nullptr);
        t.setProperty (GeneratorStateKeys::baseOctave, scale.baseOctave, nullptr);
        t.setProperty (GeneratorStateKeys::degreeWeights, weightsToText (scale.degreeWeights), nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::rhythmRule);
        t.setProperty (GeneratorStateKeys::patternName, rhythm.patternName, nullptr);
        setNumber (t, GeneratorStateKeys::noteProbability, rhythm.noteProbability);
        setNumber (t, GeneratorStateKeys::restProbability, rhythm.restProbability);
        t.setProperty (GeneratorStateKeys::source, rhythm.source, nullptr);
        t.setProperty (GeneratorStateKeys::lSystemPreset, rhythm.lSystemPreset, nullptr);
        t.setProperty (GeneratorStateKeys::lSystemIterations, rhythm.lSystemIterations, nullptr);
        setNumber (t, GeneratorStateKeys::densityCurveShape, rhythm.densityCurveShape);
        t.setProperty (GeneratorStateKeys::densitySteps, rhythm.densitySteps, nullptr);
        t.setProperty (GeneratorStateKeys::outerHits, rhythm.outerHits, nullptr);
        t.setProperty (GeneratorStateKeys::outerSteps, rhythm.outerSteps, nullptr);
        t.setProperty (GeneratorStateKeys::innerHits, rhythm.innerHits, nullptr);
        t.setProperty (GeneratorStateKeys::innerSteps, rhythm.innerSteps, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::harmonyRule);
        t.setProperty (GeneratorStateKeys::useChordProgression, harmony.useChordProgression, nullptr);
        t.setProperty (GeneratorStateKeys::currentChordDegree, harmony.currentChordDegree, nullptr);
        t.setProperty (GeneratorStateKeys::minorMode, harmony.minorMode, nullptr);
        setNumber (t, GeneratorStateKeys::chordChangeProb, harmony.chordChangeProb);
        t.setProperty (GeneratorStateKeys::progressionMode, harmony.progressionMode, nullptr);
        t.setProperty (GeneratorStateKeys::templateIndex, harmony.templateIndex, nullptr);
        setNumber (t, GeneratorStateKeys::chordToneBias, harmony.chordToneBias);
        setNumber (t, GeneratorStateKeys::voiceLeadingStrength, harmony.voiceLeadingStrength);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::dynamicsRule);
        setNumber (t, GeneratorStateKeys::baseVelocity, dynamics.baseVelocity);
        setNumber (t, GeneratorStateKeys::velocityRange, dynamics.velocityRange);
        setNumber (t, GeneratorStateKeys::accentProbability, dynamics.accentProbability);
        setNumber (t, GeneratorStateKeys::accentAmount, dynamics.accentAmount);
        // The pair is written together or not at all. When both bounds are zero the properties are
        // absent and readFrom uses the defaults of DynamicsRule, so an all-zero range survives a
        // round trip only while those defaults are zero too. With a minimum of 0 and a maximum of
        // 0.5, both are stored.
        if (dynamics.pressureMin > 0.0f || dynamics.pressureMax > 0.0f)
        {
            setNumber (t, GeneratorStateKeys::pressureMin, dynamics.pressureMin);
            setNumber (t, GeneratorStateKeys::pressureMax, dynamics.pressureMax);
        }
        if (dynamics.slideMin > 0.0f || dynamics.slideMax > 0.0f)
        {
            setNumber (t, GeneratorStateKeys::slideMin, dynamics.slideMin);
            setNumber (t, GeneratorStateKeys::slideMax, dynamics.slideMax);
        }
        // Tests for non-zero where pressure and slide test for above zero, because a bend may be
        // negative: a range from -2 to 0 has to be written, and a test for above zero would drop
        // it.
        if (dynamics.pitchBendMin != 0.0f || dynamics.pitchBendMax != 0.0f)
        {
            setNumber (t, GeneratorStateKeys::pitchBendMin, dynamics.pitchBendMin);
            setNumber (t, GeneratorStateKeys::pitchBendMax, dynamics.pitchBendMax);
        }
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::contourRule);
        t.setProperty (GeneratorStateKeys::shape, contour.shape, nullptr);
        setNumber (t, GeneratorStateKeys::strength, contour.strength);
        t.setProperty (GeneratorStateKeys::phraseLength, contour.phraseLength, nullptr);
        setNumber (t, GeneratorStateKeys::stepBias, contour.stepBias);
        t.setProperty (GeneratorStateKeys::maxLeap, contour.maxLeap, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::motiveRule);
        t.setProperty (GeneratorStateKeys::motiveLength, motive.motiveLength, nullptr);
        t.setProperty (GeneratorStateKeys::developmentMode, motive.developmentMode, nullptr);
        setNumber (t, GeneratorStateKeys::developmentProbability, motive.developmentProbability);
        setNumber (t, GeneratorStateKeys::variationAmount, motive.variationAmount);
        t.setProperty (GeneratorStateKeys::phaseSteps, motive.phaseSteps, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    {
        juce::ValueTree t (GeneratorStateKeys::phraseRule);
        // Phrase times are read back as doubles, so they are set directly; setNumber takes a float
        // and would cost them precision.
        t.setProperty (GeneratorStateKeys::phraseLength, phrase.phraseLength, nullptr);
        t.setProperty (GeneratorStateKeys::restBetweenPhrases, phrase.restBetweenPhrases, nullptr);
        t.setProperty (GeneratorStateKeys::callAndResponse, phrase.callAndResponse, nullptr);
        t.setProperty (GeneratorStateKeys::tensionArc, phrase.tensionArc, nullptr);
        t.setProperty (GeneratorStateKeys::phraseEndBehavior, phrase.phraseEndBehavior, nullptr);
        stateTree.appendChild (t, nullptr);
    }
    setNumber (stateTree, GeneratorStateKeys::humanization, humanization);
}

// Absence works on two levels. If a whole rule child is missing, that rule keeps its current
// values; if the child is there but a property is missing, the field goes to its default and not
// to its current value. To load a document independently of earlier contents, start from a freshly
// constructed state.
void GeneratorState::readFrom (const juce::ValueTree& t)
{
    // Default-constructed rules supply the fallbacks, so a changed initial value in a rule struct
    // also changes what documents lacking that property load as.
    const ScaleRule defScale;
    const RhythmRule defRhythm;
    const HarmonyRule defHarmony;
    const DynamicsRule defDynamics;
    const ContourRule defContour;
    const MotiveRule defMotive;
    const PhraseRule defPhrase;

    if (const auto r = t.getChildWithName (GeneratorStateKeys::scaleRule); r.isValid())
    {
        scale.scaleName = readTreeString (r, GeneratorStateKeys::scaleName, defScale.scaleName);
        scale.rootNote = readTreeInt (r, GeneratorStateKeys::rootNote, defScale.rootNote);
        // A stored 20 becomes 11 and a stored -3 becomes 0.
        scale.octaveRange = std::clamp (readTreeInt (r, GeneratorStateKeys::octaveRange, defScale.octaveRange), 0, maxOctaveRange);
        scale.baseOctave = std::clamp (readTreeInt (r, GeneratorStateKeys::baseOctave, defScale.baseOctave), minBaseOctave, maxBaseOctave);
        // A missing property and an empty one both give an empty text, and the weights already in
        // the state then stay. Otherwise the parsed list replaces the old one as a whole.
        const auto text = readTreeString (r, GeneratorStateKeys::degreeWeights, {});
        if (text.isNotEmpty())
            scale.degreeWeights = weightsFromText (text);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::rhythmRule); r.isValid())
    {
        rhythm.patternName = readTreeString (r, GeneratorStateKeys::patternName, defRhythm.patternName);
        rhythm.noteProbability = readTreeFloat (r, GeneratorStateKeys::noteProbability, defRhythm.noteProbability);
        rhythm.restProbability = readTreeFloat (r, GeneratorStateKeys::restProbability, defRhythm.restProbability);
        rhythm.source = readTreeInt (r, GeneratorStateKeys::source, defRhythm.source);
        rhythm.lSystemPreset = readTreeString (r, GeneratorStateKeys::lSystemPreset, defRhythm.lSystemPreset);
        // Rewriting an L-system can multiply its length at every iteration, so this cap keeps a
        // stored number from asking for an enormous pattern.
        rhythm.lSystemIterations = std::clamp (readTreeInt (r, GeneratorStateKeys::lSystemIterations, defRhythm.lSystemIterations),
                                               0, maxLSystemIterations);
        rhythm.densityCurveShape = readTreeFloat (r, GeneratorStateKeys::densityCurveShape, defRhythm.densityCurveShape);
        rhythm.densitySteps = std::clamp (readTreeInt (r, GeneratorStateKeys::densitySteps, defRhythm.densitySteps),
                                          minDensitySteps, maxDensitySteps);
        // Hits and steps are bounded separately, with no check of one against the other: 12 hits
        // with 8 steps stay as they are. The lower bound of 1 means that neither count can come
        // out of a document as zero.
        rhythm.outerHits = std::clamp (readTreeInt (r, GeneratorStateKeys::outerHits, defRhythm.outerHits), minEuclidean, maxEuclidean);
        rhythm.outerSteps = std::clamp (readTreeInt (r, GeneratorStateKeys::outerSteps, defRhythm.outerSteps), minEuclidean, maxEuclidean);
        rhythm.innerHits = std::clamp (readTreeInt (r, GeneratorStateKeys::innerHits, defRhythm.innerHits), minEuclidean, maxEuclidean);
        rhythm.innerSteps = std::clamp (readTreeInt (r, GeneratorStateKeys::innerSteps, defRhythm.innerSteps), minEuclidean, maxEuclidean);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::harmonyRule); r.isValid())
    {
        harmony.useChordProgression = readTreeBool (r, GeneratorStateKeys::useChordProgression, defHarmony.useChordProgression);
        // Chord degrees count from 1, so a stored 0 becomes 1 and a 9 becomes 7.
        harmony.currentChordDegree = std::clamp (readTreeInt (r, GeneratorStateKeys::currentChordDegree, defHarmony.currentChordDegree), 1, 7);
        harmony.minorMode = readTreeBool (r, GeneratorStateKeys::minorMode, defHarmony.minorMode);
        harmony.chordChangeProb = readTreeFloat (r, GeneratorStateKeys::chordChangeProb, defHarmony.chordChangeProb);
        harmony.progressionMode = readTreeInt (r, GeneratorStateKeys::progressionMode, defHarmony.progressionMode);
        harmony.templateIndex = readTreeInt (r, GeneratorStateKeys::templateIndex, defHarmony.templateIndex);
        harmony.chordToneBias = readTreeFloat (r, GeneratorStateKeys::chordToneBias, defHarmony.chordToneBias);
        harmony.voiceLeadingStrength = readTreeFloat (r, GeneratorStateKeys::voiceLeadingStrength, defHarmony.voiceLeadingStrength);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::dynamicsRule); r.isValid())
    {
        dynamics.baseVelocity = readTreeFloat (r, GeneratorStateKeys::baseVelocity, defDynamics.baseVelocity);
        dynamics.velocityRange = readTreeFloat (r, GeneratorStateKeys::velocityRange, defDynamics.velocityRange);
        dynamics.accentProbability = readTreeFloat (r, GeneratorStateKeys::accentProbability, defDynamics.accentProbability);
        dynamics.accentAmount = readTreeFloat (r, GeneratorStateKeys::accentAmount, defDynamics.accentAmount);
        // The six range properties from here on are often absent, since writeTo leaves out a pair
        // whose bounds are both zero; the defaults then apply.
        dynamics.pressureMin = readTreeFloat (r, GeneratorStateKeys::pressureMin, defDynamics.pressureMin);
        dynamics.pressureMax = readTreeFloat (r, GeneratorStateKeys::pressureMax, defDynamics.pressureMax);
        dynamics.slideMin = readTreeFloat (r, GeneratorStateKeys::slideMin, defDynamics.slideMin);
        dynamics.slideMax = readTreeFloat (r, GeneratorStateKeys::slideMax, defDynamics.slideMax);
        dynamics.pitchBendMin = readTreeFloat (r, GeneratorStateKeys::pitchBendMin, defDynamics.pitchBendMin);
        dynamics.pitchBendMax = readTreeFloat (r, GeneratorStateKeys::pitchBendMax, defDynamics.pitchBendMax);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::contourRule); r.isValid())
    {
        contour.shape = readTreeInt (r, GeneratorStateKeys::shape, defContour.shape);
        contour.strength = readTreeFloat (r, GeneratorStateKeys::strength, defContour.strength);
        contour.phraseLength = readTreeInt (r, GeneratorStateKeys::phraseLength, defContour.phraseLength);
        contour.stepBias = readTreeFloat (r, GeneratorStateKeys::stepBias, defContour.stepBias);
        contour.maxLeap = readTreeInt (r, GeneratorStateKeys::maxLeap, defContour.maxLeap);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::motiveRule); r.isValid())
    {
        motive.motiveLength = readTreeInt (r, GeneratorStateKeys::motiveLength, defMotive.motiveLength);
        motive.developmentMode = readTreeInt (r, GeneratorStateKeys::developmentMode, defMotive.developmentMode);
        motive.developmentProbability = readTreeFloat (r, GeneratorStateKeys::developmentProbability, defMotive.developmentProbability);
        motive.variationAmount = readTreeFloat (r, GeneratorStateKeys::variationAmount, defMotive.variationAmount);
        motive.phaseSteps = readTreeInt (r, GeneratorStateKeys::phaseSteps, defMotive.phaseSteps);
    }

    if (const auto r = t.getChildWithName (GeneratorStateKeys::phraseRule); r.isValid())
    {
        // The limits come from PhraseRule, not from the constants at the top of this file. jlimit
        // takes the lower bound, the upper bound and then the value, a different order from
        // std::clamp.
        phrase.phraseLength = juce::jlimit (PhraseRule::shortestPhrase, PhraseRule::longestPhrase,
                                            readTreeDouble (r, GeneratorStateKeys::phraseLength, defPhrase.phraseLength));
        phrase.restBetweenPhrases = juce::jlimit (0.0, PhraseRule::longestRest,
                                                  readTreeDouble (r, GeneratorStateKeys::restBetweenPhrases, defPhrase.restBetweenPhrases));
        phrase.callAndResponse = readTreeBool (r, GeneratorStateKeys::callAndResponse, defPhrase.callAndResponse);
        phrase.tensionArc = readTreeInt (r, GeneratorStateKeys::tensionArc, defPhrase.tensionArc);
        phrase.phraseEndBehavior = readTreeInt (r, GeneratorStateKeys::phraseEndBehavior, defPhrase.phraseEndBehavior);
    }

    // Read outside any child test, so it is overwritten on every call: a tree with neither
    // children nor properties leaves the seven rules alone but sets humanization to 0.
    humanization = readTreeFloat (t, GeneratorStateKeys::humanization, 0.0f);
}

} // namespace orvel
