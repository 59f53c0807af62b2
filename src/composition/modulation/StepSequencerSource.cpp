/*
 * Maps the transport beat to a position in a list of step values and reads the value there, held
 * or glided. positionAt does the mapping for both advance and syncToTransport and leaves its
 * result in currentStep and stepPhase, which getValue and getValueAtRate then read. The position
 * comes from the beat alone, not from summed time, so irregular calls to advance cause no drift.
 * Rate offsets add up until cleared and count only while the rate is free.
 */
#include "composition/modulation/StepSequencerSource.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

StepSequencerSource::StepSequencerSource (int initialNumSteps) : ModSource (stepSequencerKind)
{
    for (auto& step : steps)
        step.store (0.0f, std::memory_order_relaxed);
    numSteps.store (juce::jlimit (1, maxSteps, initialNumSteps), std::memory_order_relaxed);
}

void StepSequencerSource::resizeSteps (int newNumSteps) noexcept
{
    const int count = juce::jlimit (1, maxSteps, newNumSteps);
    // Slots past the old count can still hold values from an earlier, longer list. Shrinking from
    // 16 to 8 and growing back to 16 therefore has to zero slots 8..15 here.
    for (int i = getNumSteps(); i < count; ++i)
        steps[(size_t) i].store (0.0f, std::memory_order_relaxed);
    numSteps.store (count, std::memory_order_relaxed);
    if (getCurrentStep() >= count)
        currentStep.store (0, std::memory_order_relaxed);
}

void StepSequencerSource::setNumSteps (int newNumSteps)
{
    // resizeSteps takes no lock itself, so a resize goes through this method, as fromValueTree
    // does.
    const ScopedMatrixLock lock (*this);
    resizeSteps (newNumSteps);
}

void StepSequencerSource::setStepValue (int index, float value) noexcept
{
    // Only NaN is refused; an infinite value is clamped to -1 or 1 like any other.
    if (index >= 0 && index < getNumSteps() && ! std::isnan (value))
        steps[(size_t) index].store (juce::jlimit (-1.0f, 1.0f, value), std::memory_order_relaxed);
}

float StepSequencerSource::getStepValue (int index) const noexcept
{
    return index >= 0 && index < getNumSteps() ? stepAt (index) : 0.0f;
}

void StepSequencerSource::setRate (float stepsPerBeat) noexcept
{
    if (std::isfinite (stepsPerBeat))
        rate.store (stepsPerBeat, std::memory_order_relaxed);
}

double StepSequencerSource::getStepsPerBeat() const noexcept
{
    // A locked division ignores both the rate and its offset. A division of 0.25 beats gives 4
    // steps per beat.
    if (getSyncMode() == 1)
        return 1.0 / LFOSource::noteDivisionBeats (getNoteDivision());
    return modmaths::clampSetting ((double) getRate() + (double) rateOffset, minRate, maxRate);
}

void StepSequencerSource::positionAt (double transportBeat) noexcept
{
    const int count = getNumSteps();
    // Beat 5.3 at 2 steps per beat is position 10.6; with 8 steps that is step 2, phase 0.6. Beats
    // before 0 count as 0.
    const double pos = (transportBeat > 0.0 ? transportBeat : 0.0) * getStepsPerBeat();
    if (count < 1 || ! std::isfinite (pos))
        return;
    // fmod keeps the step inside 0..count-1 for any beat, so the conversion always fits.
    currentStep.store (juce::jlimit (0, count - 1, (int) std::fmod (pos, (double) count)), std::memory_order_relaxed);
    stepPhase = pos - std::floor (pos);
}

void StepSequencerSource::advance (double)
{
    positionAt (beat);
}

void StepSequencerSource::syncToTransport (double newBeat, double newTempo)
{
    tempo = newTempo;
    positionAt (newBeat);
}

void StepSequencerSource::reset()
{
    // This holds only until the next advance, which works the position out from the beat again.
    currentStep.store (0, std::memory_order_relaxed);
    stepPhase = 0.0;
}

float StepSequencerSource::glide (int index, double fraction) const noexcept
{
    const int count = getNumSteps();
    const float f = (float) fraction;
    // The modulo makes the last step glide into the first: with 8 steps, index 7 blends towards
    // step 0. A fraction of 0.25 takes three quarters of this step and one quarter of the next.
    return (1.0f - f) * stepAt (index) + f * stepAt ((index + 1) % count);
}

float StepSequencerSource::getValue() const
{
    const int count = getNumSteps();
    if (count < 1)
        return 0.0f;
    // Count and step are separate atomics, so the step is held inside the count read just above.
    const int current = juce::jlimit (0, count - 1, getCurrentStep());
    if (! isSmooth() || count < 2)
        return stepAt (current);
    return glide (current, stepPhase);
}

float StepSequencerSource::getValueAtRate (float rateMultiplier) const
{
    if (rateMultiplier == 1.0f)
        return getValue();
    const int count = getNumSteps();
    if (count < 1)
        return 0.0f;

    // Scales the position inside the list, not the transport position. With 8 steps, step 6 at
    // phase 0.5 and multiplier 2 gives 13, which wraps to 5.
    double pos = std::fmod ((double) rateMultiplier * ((double) getCurrentStep() + stepPhase), (double) count);
    if (! std::isfinite (pos))
        return getValue();
    // fmod keeps the sign, so -2.5 with 8 steps becomes 5.5 and reads step 5.
    if (pos < 0.0)
        pos += count;
    // Adding the count to a tiny negative position can round to the count itself; the modulo turns
    // that into step 0.
    const int i = juce::jlimit (0, count - 1, (int) pos % count);
    if (isSmooth() && count >= 2)
        return glide (i, pos - std::floor (pos));
    return stepAt (i);
}

std::vector<ModSource::SourceParam> StepSequencerSource::getModulatableSourceParams() const
{
    return { { "rate", "Rate", minRate, maxRate, 1.0f, [this] { return getRate(); } } };
}

void StepSequencerSource::clearSourceParamModulation()
{
    rateOffset = 0.0f;
}

void StepSequencerSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    if (paramId == "rate" && std::isfinite (amount))
        rateOffset += amount;
}

juce::String StepSequencerSource::getStepsText() const
{
    juce::String text;
    const int count = getNumSteps();
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text << ',';
        text << juce::String (stepAt (i));
    }
    return text;
}

juce::ValueTree StepSequencerSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (stepSequencerKind), nullptr);
    tree.setProperty ("numSteps", getNumSteps(), nullptr);
    tree.setProperty ("rate", (double) getRate(), nullptr);
    tree.setProperty ("smooth", isSmooth(), nullptr);
    tree.setProperty ("syncMode", getSyncMode(), nullptr);
    tree.setProperty ("noteDivision", getNoteDivision(), nullptr);
    tree.setProperty ("steps", getStepsText(), nullptr);
    return tree;
}

void StepSequencerSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    // The count goes first because it limits how many tokens are read below.
    setNumSteps (readClampedInt (tree, "numSteps", 8, 1, maxSteps));
    setRate (readTreeFloat (tree, "rate", 1.0f));
    setSmooth (readTreeBool (tree, "smooth", false));
    setSyncMode (readTreeInt (tree, "syncMode", 0));
    setNoteDivision (readTreeInt (tree, "noteDivision", 9));

    // The first tokens, up to the number of steps, stored as read (not clamped); a token that is
    // not a finite number reads as 0. Later tokens are not looked at, however many there are.
    const auto text = readTreeString (tree, "steps", {});
    if (text.isEmpty())
        return;
    const int count = getNumSteps();
    int start = 0;
    // The <= lets an empty token after a final comma count as a step: "1," with two steps gives 1
    // and 0. If the text has fewer tokens than steps, the rest stay as the resize left them.
    for (int i = 0; i < count && start <= text.length(); ++i)
    {
        int end = text.indexOfChar (start, ',');
        if (end < 0)
            end = text.length();
        const float value = text.substring (start, end).getFloatValue();
        steps[(size_t) i].store (std::isfinite (value) ? value : 0.0f, std::memory_order_relaxed);
        start = end + 1;
    }
}

} // namespace orvel
