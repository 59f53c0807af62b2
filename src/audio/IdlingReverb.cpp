/*
 * Each block is tested for exact silence, then either returned untouched or run through the juce
 * reverb and measured, and those measurements decide when computing may stop. skipsSilence has to
 * run before the reverb and noteProcessed after it: the first wakes an idle reverb, the second
 * judges the output just written over the input. Two counts lead to idling, one of blocks below
 * idleThreshold and one of stretches whose peak no longer falls, and both wait for the parameter
 * ramp to end.
 */
#include "audio/IdlingReverb.h"

#include <cmath>

namespace orvel
{

namespace
{
bool idlingReverbParametersEqual (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b) noexcept
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel && a.dryLevel == b.dryLevel
           && a.width == b.width && a.freezeMode == b.freezeMode;
}

bool idlingReverbAllZero (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

float idlingReverbPeak (const float* samples, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = juce::jmax (peak, std::abs (samples[i]));
    return peak;
}
} // namespace

void IdlingReverb::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reverb.setSampleRate (rate);
    reverb.reset();
    // At 48000 Hz this is 0.25 × 48000 = 12000 samples.
    samplesToIdle = juce::jmax (1, (int) std::ceil (idleSeconds * rate));
    // juce::Reverb ramps its gains and damping over 10 ms.
    smoothingSamples = (int) std::ceil (0.01 * rate) + 1;
    // Starting from 0 treats the time after prepare as a ramp, so idling has to wait for
    // smoothingSamples here too.
    samplesSinceChange = 0;
    quietSamples = 0;
    stretchSamples = 0;
    stretchPeak = previousStretchPeak = 0.0f;
    idle = false;
}

void IdlingReverb::setParameters (const juce::Reverb::Parameters& parameters) noexcept
{
    // Setting equal values again must not restart the ramp count, or a caller that sets them every
    // block could keep the reverb from idling. hasParameters lets the first call through even when
    // it matches the defaults.
    if (hasParameters && idlingReverbParametersEqual (parameters, current))
        return;
    current = parameters;
    hasParameters = true;
    reverb.setParameters (parameters);
    // idle is left as it is: skipsSilence sees the short count and has the ramp computed, then
    // skipping resumes.
    samplesSinceChange = 0;
}

bool IdlingReverb::skipsSilence (bool silentInput) noexcept
{
    if (! silentInput)
    {
        idle = false;
        return false;
    }
    // While a ramp runs it is computed (on silence, into silence), so that it ends where it would.
    return idle && samplesSinceChange >= smoothingSamples;
}

bool IdlingReverb::settledOnFloor (bool silentInput, float outputPeak, int numSamples) noexcept
{
    // Sound, a louder tail or freezing voids both stretches, because peaks are only comparable
    // across unbroken silence.
    if (! silentInput || ! (outputPeak < floorCeiling) || current.freezeMode >= 0.5f)
    {
        stretchSamples = 0;
        stretchPeak = previousStretchPeak = 0.0f;
        return false;
    }
    stretchPeak = juce::jmax (stretchPeak, outputPeak);
    stretchSamples += numSamples;
    // Stretches end on block boundaries: with 512-sample blocks, 12000 samples are reached after
    // 24 blocks, at 12288.
    if (stretchSamples < samplesToIdle)
        return false;

    // A peak going from 5.0e-6 to 4.96e-6 has settled (the limit is 4.95e-6), while 4.5e-6 is
    // still decaying. The first stretch has no predecessor, so settling takes at least two.
    const bool settled = previousStretchPeak > 0.0f && stretchPeak >= 0.99f * previousStretchPeak;
    previousStretchPeak = stretchPeak;
    stretchPeak = 0.0f;
    stretchSamples = 0;
    return settled;
}

void IdlingReverb::startIdling() noexcept
{
    // Emptied lines keep the cut-off tail from returning when sound wakes the reverb.
    reverb.reset();
    idle = true;
    quietSamples = 0;
    stretchSamples = 0;
    stretchPeak = previousStretchPeak = 0.0f;
}

void IdlingReverb::noteProcessed (bool silentInput, float outputPeak, int numSamples) noexcept
{
    // Capping at smoothingSamples keeps the count from overflowing in a long session.
    samplesSinceChange = juce::jmin (samplesSinceChange + numSamples, smoothingSamples);
    if (idle)
        return; // a ramp on silence: the lines were cleared and stay so
    if (silentInput && outputPeak < idleThreshold)
        quietSamples += numSamples;
    else
        quietSamples = 0;
    const bool onFloor = settledOnFloor (silentInput, outputPeak, numSamples);

    if ((quietSamples >= samplesToIdle || onFloor) && samplesSinceChange >= smoothingSamples)
        startIdling();
}

void IdlingReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // Silence must be judged first, since the reverb overwrites these samples with its output.
    const bool silentInput = idlingReverbAllZero (left, numSamples) && idlingReverbAllZero (right, numSamples);
    if (skipsSilence (silentInput))
        return;
    reverb.processStereo (left, right, numSamples);
    noteProcessed (silentInput, juce::jmax (idlingReverbPeak (left, numSamples), idlingReverbPeak (right, numSamples)), numSamples);
}

void IdlingReverb::processMono (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const bool silentInput = idlingReverbAllZero (samples, numSamples);
    if (skipsSilence (silentInput))
        return;
    reverb.processMono (samples, numSamples);
    noteProcessed (silentInput, idlingReverbPeak (samples, numSamples), numSamples);
}

} // namespace orvel
