#include "engine/plugins/VolumeAndPanPlugin.h"

#include "engine/plugins/VolumeFaderLaw.h"

#include <cmath>

namespace orvel::engine
{
namespace
{
constexpr double jumpToleranceSeconds = 1.0e-6;
}

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    volParam = addBoundParameter ("volume", "Volume", { 0.0f, 1.0f }, decibelsToVolumeFaderPosition (0.0f), "volume");
    panParam = addBoundParameter ("pan", "Pan", { -1.0f, 1.0f }, 0.0f, "pan");
}

float VolumeAndPanPlugin::getVolumeDb() const
{
    return volumeFaderPositionToDB (volParam->getCurrentValue());
}

void VolumeAndPanPlugin::setVolumeDb (float dB)
{
    volParam->setParameter (decibelsToVolumeFaderPosition (dB), juce::sendNotificationSync);
}

void VolumeAndPanPlugin::setSliderPos (float position)
{
    volParam->setParameter (position, juce::dontSendNotification);
}

void VolumeAndPanPlugin::setPan (float pan)
{
    panParam->setParameter (pan, juce::sendNotificationSync);
}

std::pair<float, float> VolumeAndPanPlugin::gainsFor (float faderPosition, float pan) noexcept
{
    const float dB = volumeFaderPositionToDB (faderPosition);
    const float gain = dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB, -100.0f);
    const double angle = ((double) juce::jlimit (-1.0f, 1.0f, pan) + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const auto left = (float) juce::jmin (1.0, juce::MathConstants<double>::sqrt2 * std::cos (angle));
    const auto right = (float) juce::jmin (1.0, juce::MathConstants<double>::sqrt2 * std::sin (angle));
    return { gain * juce::jmax (0.0f, left), gain * juce::jmax (0.0f, right) };
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo& info)
{
    const auto [l, r] = gainsFor (volParam->getCurrentValue(), panParam->getCurrentValue());
    leftGain.reset (info.sampleRate, rampSeconds);
    rightGain.reset (info.sampleRate, rampSeconds);
    leftGain.setCurrentAndTargetValue (l);
    rightGain.setCurrentAndTargetValue (r);
    nextBlockTime = -1.0;
}

void VolumeAndPanPlugin::initialiseWithoutStopping (const PluginInitialisationInfo&)
{
    // Rate and block size are unchanged; the ramps keep going.
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    const auto [l, r] = gainsFor (volParam->getCurrentValue(), panParam->getCurrentValue());
    // A block that does not follow the last one (the first after initialise, a start elsewhere, a
    // loop or a jump) takes the gain of its place at once: a ramp from the old place's gain would
    // play the start at the wrong level.
    if (rc.isPlaying && std::abs (rc.editTimeStart - nextBlockTime) > jumpToleranceSeconds)
    {
        leftGain.setCurrentAndTargetValue (l);
        rightGain.setCurrentAndTargetValue (r);
    }
    else
    {
        leftGain.setTargetValue (l);
        rightGain.setTargetValue (r);
    }
    nextBlockTime = rc.editTimeEnd;

    if (buffer->hasBeenCleared())
    {
        leftGain.skip (rc.bufferNumSamples);
        rightGain.skip (rc.bufferNumSamples);
        return;
    }

    if (buffer->getNumChannels() == 1)
    {
        // A mono buffer follows the left gain; the plan always renders stereo.
        leftGain.applyGain (buffer->getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
        rightGain.skip (rc.bufferNumSamples);
        return;
    }

    leftGain.applyGain (buffer->getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
    rightGain.applyGain (buffer->getWritePointer (1, rc.bufferStartSample), rc.bufferNumSamples);
}

} // namespace orvel::engine
