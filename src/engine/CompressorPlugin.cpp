/*
 * Binds the five compressor controls to automatable parameters and keeps the sidechain trigger as
 * a plain on/off setting, off when nothing is stored. The two setters change a parameter with
 * synchronous notification, so its listeners have run by the time they return.
 */
#include "engine/CompressorPlugin.h"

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
}

void CompressorPlugin::setThreshold (float linear)
{
    threshold->setParameter (linear, juce::sendNotificationSync);
}

void CompressorPlugin::setRatio (float n)
{
    // NaN would slip through the limit below, so the current ratio is kept.
    if (std::isnan (n))
        return;
    // An infinite ratio is stored as 0; ratios at or below 1:1 end at the range's top.
    const float inverse = std::isinf (n) ? 0.0f : (n > 0.0f ? 1.0f / n : 1.0f);
    // 4:1 gives 0.25. 1:1 gives 1.0, which the limit lowers to 0.95, and an n of 0 ends there too.
    ratio->setParameter (juce::jlimit (0.0f, 0.95f, inverse), juce::sendNotificationSync);
}

bool CompressorPlugin::getSidechainTrigger() const
{
    return state.getProperty (sidechainTriggerID, false);
}

void CompressorPlugin::setSidechainTrigger (bool on)
{
    writeSetting (sidechainTriggerID, on);
}

} // namespace orvel::engine
