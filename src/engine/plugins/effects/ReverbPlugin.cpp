#include "engine/plugins/effects/ReverbPlugin.h"

namespace orvel::engine
{

ReverbPlugin::ReverbPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    roomSize = addBoundParameter ("room size", "Room Size", { 0.0f, 1.0f }, 0.5f, "roomSize");
    damping = addBoundParameter ("damping", "Damping", { 0.0f, 1.0f }, 0.5f, "damp");
    wetLevel = addBoundParameter ("wet level", "Wet Level", { 0.0f, 1.0f }, 0.33f, "wet");
    dryLevel = addBoundParameter ("dry level", "Dry Level", { 0.0f, 1.0f }, 0.4f, "dry");
    width = addBoundParameter ("width", "Width", { 0.0f, 1.0f }, 1.0f, "width");
    freezeMode = addBoundParameter ("freeze mode", "Freeze Mode", { 0.0f, 1.0f }, 0.0f, "freeze");
}

void ReverbPlugin::initialise (const PluginInitialisationInfo& info)
{
    // A new stream starts from the settings themselves: the rate change takes the reverb's
    // ramps to the targets set first, not to where the last stream (or construction) left them.
    reverb.setParameters (currentParameters());
    reverb.setSampleRate (info.sampleRate);
    reverb.reset();
}

juce::Reverb::Parameters ReverbPlugin::currentParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSize->getCurrentValue();
    p.damping = damping->getCurrentValue();
    p.wetLevel = wetLevel->getCurrentValue();
    p.dryLevel = dryLevel->getCurrentValue();
    p.width = width->getCurrentValue();
    p.freezeMode = freezeMode->getCurrentValue() >= 0.5f ? 1.0f : 0.0f;
    return p;
}

void ReverbPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    reverb.setParameters (currentParameters());

    // A cleared buffer is still processed: the tail keeps ringing.
    if (buffer->getNumChannels() >= 2)
        reverb.processStereo (buffer->getWritePointer (0, rc.bufferStartSample),
                              buffer->getWritePointer (1, rc.bufferStartSample), rc.bufferNumSamples);
    else if (buffer->getNumChannels() == 1)
        reverb.processMono (buffer->getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
}

} // namespace orvel::engine
