/*
 * Passes or drops each note-on by comparing the chance with a random draw. Playing uses the
 * modulated parameter value, while the caption and the saved state use the stored one, so a
 * passing modulation is never written into the project.
 */
#include "composition/transformers/gates/ProbabilityGate.h"

#include "base/TreeValues.h"

#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier probabilityKey ("probability");
const juce::String probabilityId ("probability");
} // namespace

ProbabilityGate::ProbabilityGate() : Transformer (typeName)
{
    addParameter (probabilityId, "Probability", 0.0f, 1.0f, 0.5f);
}

bool ProbabilityGate::transform (NoteEvent& event)
{
    // Returns before the draw, so note-offs do not advance the generator.
    if (! event.isNoteOn)
        return true;

    const auto* parameter = findParameter (probabilityId);
    const float chance = parameter != nullptr ? parameter->getEffectiveValue() : probability;
    // The draw stays below 1 and the comparison is strict: a chance of 1 passes every note-on, 0
    // passes none, and 0.25 passes a draw of 0.2 but not 0.3.
    return chance > drawUniformBelowOne (rng);
}

float ProbabilityGate::getSetting() const
{
    const auto* parameter = findParameter (probabilityId);
    return parameter != nullptr ? parameter->getValue() : probability;
}

juce::String ProbabilityGate::getSummaryText() const
{
    // Halves round to even (the default rounding mode).
    return juce::String ((int) std::nearbyint (getSetting() * 100.0f)) + "%";
}

void ProbabilityGate::setProbability (float newProbability)
{
    // NaN would slip through the clamp below, since its comparisons are all false; the old setting
    // is kept instead.
    if (! std::isfinite (newProbability))
        return;

    const GraphLock lock (nodeMutex);
    probability = juce::jlimit (0.0f, 1.0f, newProbability);
    setParameterValue (probabilityId, probability);
}

juce::ValueTree ProbabilityGate::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (probabilityKey, (double) getSetting(), nullptr);
    return tree;
}

void ProbabilityGate::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setProbability (readClampedFloat (tree, probabilityKey, 0.5f, 0.0f, 1.0f));
}

} // namespace orvel
