/*
 * Turns the level of a detector signal into a gain that is applied equally to up to two channels.
 * For each sample applyToBuffer takes the peak, asks gainReductionDb for the static reduction,
 * smooths it in reductionDb and scales the audio by it and the output gain. reductionDb carries
 * over between blocks, and initialise clears it. The sidechain switch is kept in the state tree
 * and mirrored in the atomic triggerLive, which the audio code reads.
 */
#include "engine/plugins/effects/CompressorPlugin.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier sidechainTriggerID ("sidechainTrigger");
}

CompressorPlugin::CompressorPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    threshold = addBoundParameter ("threshold", "Threshold", { 0.01f, 1.0f }, 1.0f, "threshold");
    ratio = addBoundParameter ("ratio", "Ratio", { 0.0f, 0.95f }, 0.5f, "ratio");
    attackMs = addBoundParameter ("attack", "Attack", { 0.3f, 200.0f }, 10.0f, "attack", "ms");
    releaseMs = addBoundParameter ("release", "Release", { 10.0f, 1000.0f }, 100.0f, "release", "ms");
    outputDb = addBoundParameter ("output gain", "Output Gain", { -20.0f, 20.0f }, 0.0f, "outputDb", "dB");
    registerSetting (sidechainTriggerID);
    triggerLive = getSidechainTrigger();
}

void CompressorPlugin::setThreshold (float linear)
{
    threshold->setParameter (linear, juce::sendNotificationSync);
}

void CompressorPlugin::setRatio (float n)
{
    if (std::isnan (n))
        return;
    // An infinite ratio is stored as 0; ratios at or below 1:1 end at the range's top.
    const float inverse = std::isinf (n) ? 0.0f : (n > 0.0f ? 1.0f / n : 1.0f);
    // A ratio of 4:1 is stored as 0.25; 1:1 gives 1 and is capped at 0.95, which still leaves a
    // slope of 0.05.
    ratio->setParameter (juce::jlimit (0.0f, 0.95f, inverse), juce::sendNotificationSync);
}

// Zero below the knee, quadratic inside it and linear above, with no step where they meet. At
// inverseRatio 0.5, an input at the threshold gives 0.5 * 3 * 3 / 12 = 0.375 dB, and one 3 dB over
// gives 1.5 dB by either formula.
float CompressorPlugin::gainReductionDb (float inputDb, float thresholdDb, float inverseRatio) noexcept
{
    constexpr float kneeDb = 6.0f;
    const float over = inputDb - thresholdDb;
    const float slope = 1.0f - inverseRatio;
    if (2.0f * over <= -kneeDb)
        return 0.0f;
    if (2.0f * over < kneeDb)
    {
        const float x = over + kneeDb * 0.5f;
        return slope * x * x / (2.0f * kneeDb);
    }
    return slope * over;
}

void CompressorPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    reductionDb = 0.0f;
}

void CompressorPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    const float outputGain = juce::Decibels::decibelsToGain (outputDb->getCurrentValue());
    if (buffer->hasBeenCleared())
    {
        // The silent block is left as it is, and the next audible one starts with no reduction
        // carried over.
        reductionDb = 0.0f;
        return;
    }

    const float thresholdDb = juce::Decibels::gainToDecibels (threshold->getCurrentValue());
    const float inverseRatio = ratio->getCurrentValue();
    const auto coefficient = [this] (float ms) {
        // Per-sample smoothing factor: 10 ms at 44.1 kHz is 441 samples, giving about 0.9977, so
        // after that time roughly 37% of the gap to the target remains. The 0.01 ms floor prevents
        // a division by zero.
        return (float) std::exp (-1000.0 / (juce::jmax (0.01, (double) ms) * sampleRate));
    };
    const float attack = coefficient (attackMs->getCurrentValue());
    const float release = coefficient (releaseMs->getCurrentValue());

    const int numChannels = juce::jmin (2, buffer->getNumChannels());
    float* channels[2] = { buffer->getWritePointer (0, rc.bufferStartSample),
                           numChannels > 1 ? buffer->getWritePointer (1, rc.bufferStartSample) : nullptr };

    // The detector's input: the compressor's own audio, or the key when triggered by the sidechain.
    const float* detector[2] = { channels[0], channels[1] };
    if (triggerLive.load (std::memory_order_relaxed))
    {
        const auto* key = rc.sidechainBuffer;
        // The key must cover this block's sample range. Otherwise both detector pointers are null,
        // the peak counts as 0 and any reduction releases.
        const bool keyPlays = key != nullptr && ! key->hasBeenCleared() && key->getNumChannels() > 0
                              && key->getNumSamples() >= rc.bufferStartSample + rc.bufferNumSamples;
        detector[0] = keyPlays ? key->getReadPointer (0, rc.bufferStartSample) : nullptr;
        detector[1] = keyPlays && key->getNumChannels() > 1 ? key->getReadPointer (1, rc.bufferStartSample) : nullptr;
    }

    for (int i = 0; i < rc.bufferNumSamples; ++i)
    {
        // Both channels are measured before the gain is written, since the detector may point at
        // the very samples being scaled.
        float peak = detector[0] != nullptr ? std::abs (detector[0][i]) : 0.0f;
        if (detector[1] != nullptr)
            peak = juce::jmax (peak, std::abs (detector[1][i]));

        const float target = gainReductionDb (juce::Decibels::gainToDecibels (peak, -120.0f), thresholdDb, inverseRatio);
        const float c = target > reductionDb ? attack : release;
        reductionDb = target + c * (reductionDb - target);

        const float gain = juce::Decibels::decibelsToGain (-reductionDb) * outputGain;
        channels[0][i] *= gain;
        if (channels[1] != nullptr)
            channels[1][i] *= gain;
    }
}

bool CompressorPlugin::getSidechainTrigger() const
{
    return state.getProperty (sidechainTriggerID, false);
}

void CompressorPlugin::setSidechainTrigger (bool on)
{
    writeSetting (sidechainTriggerID, on);
    // Mirrors the new value directly; the listener below covers changes that reach the tree by
    // another way.
    triggerLive = on;
}

void CompressorPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state && property == sidechainTriggerID)
        triggerLive = getSidechainTrigger();
}

} // namespace orvel::engine
