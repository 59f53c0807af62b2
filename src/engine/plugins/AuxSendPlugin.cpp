/*
 * Adds the plug-in's buffer to a shared aux bus, leaving the buffer itself as it was. Each block
 * retargets a smoother from the fader parameter and hands the bus a start and an end gain. The bus
 * number reaches rendering through an atomic that the property listener refreshes from the state
 * tree.
 */
#include "engine/plugins/AuxSendPlugin.h"

#include "engine/playback/AuxBusBuffers.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/plugins/VolumeFaderLaw.h"

namespace orvel::engine
{

namespace
{
}

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (IDs::busNumber);
    sendLevel = addBoundParameter ("sendLevel", "Send Level", { 0.0f, 1.0f }, decibelsToVolumeFaderPosition (0.0f), "sendLevel");
    busLive = getBusNumber();
}

int AuxSendPlugin::getBusNumber() const
{
    // A missing property reads as bus 0, a stored 40 as 31.
    return juce::jlimit (0, maxBusNumber, (int) state.getProperty (IDs::busNumber, 0));
}

void AuxSendPlugin::setBusNumber (int bus)
{
    const auto clamped = juce::jlimit (0, maxBusNumber, bus);
    if (clamped == getBusNumber() && state.hasProperty (IDs::busNumber))
        return;
    writeSetting (IDs::busNumber, clamped); // the property listener updates the live bus and the plan
}

float AuxSendPlugin::getGainDb() const
{
    return volumeFaderPositionToDB (sendLevel->getCurrentValue());
}

void AuxSendPlugin::setGainDb (float dB)
{
    sendLevel->setParameter (decibelsToVolumeFaderPosition (dB), juce::sendNotificationSync);
}

float AuxSendPlugin::targetGain() const noexcept
{
    const float dB = volumeFaderPositionToDB (sendLevel->getCurrentValue());
    // At -100 dB or less the send is exactly zero; -6 dB gives about 0.5.
    return dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB, -100.0f);
}

void AuxSendPlugin::initialise (const PluginInitialisationInfo& info)
{
    gain.reset (info.sampleRate, 0.01);
    // Current and target are set together, so playback starts at the level without a ramp.
    gain.setCurrentAndTargetValue (targetGain());
}

void AuxSendPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    gain.setTargetValue (rc.isTrackMuted ? 0.0f : targetGain());
    const float start = gain.getCurrentValue();
    // Moves the smoother on by a whole block, even with no bus to feed. At 48 kHz the ramp lasts
    // 480 samples, so a change from 0 to 1 over a 256-sample block gives start 0 and end 0.53.
    const float end = gain.skip (rc.bufferNumSamples);
    if (rc.auxBuses != nullptr && rc.destBuffer != nullptr)
        rc.auxBuses->addFrom (busLive.load (std::memory_order_relaxed), *rc.destBuffer, rc.bufferStartSample,
                              rc.bufferNumSamples, start, end);
}

void AuxSendPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    // Changes in child trees arrive here too, hence the tree check.
    if (tree == state && property == IDs::busNumber)
    {
        busLive = getBusNumber();
        getEdit().markStructurallyDirty();
    }
}

} // namespace orvel::engine
