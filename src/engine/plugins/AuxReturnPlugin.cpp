/*
 * Mixes one shared aux bus into the plug-in's buffer. The bus number is kept in the state tree,
 * and the property listener copies it to an atomic, so rendering reads that copy and not the tree.
 */
#include "engine/plugins/AuxReturnPlugin.h"

#include "engine/playback/AuxBusBuffers.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"

namespace orvel::engine
{

namespace
{
}

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (IDs::busNumber);
    // Seeded by hand, since the listener reports only later changes.
    busLive = getBusNumber();
}

int AuxReturnPlugin::getBusNumber() const
{
    return juce::jlimit (0, AuxSendPlugin::maxBusNumber, (int) state.getProperty (IDs::busNumber, 0));
}

void AuxReturnPlugin::setBusNumber (int bus)
{
    const auto clamped = juce::jlimit (0, AuxSendPlugin::maxBusNumber, bus);
    // Setting bus 0 on a state that lacks the property still writes it, although the getter
    // already answers 0.
    if (clamped == getBusNumber() && state.hasProperty (IDs::busNumber))
        return;
    writeSetting (IDs::busNumber, clamped); // the property listener updates the live bus and the plan
}

void AuxReturnPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* dest = rc.destBuffer;
    if (rc.auxBuses == nullptr || dest == nullptr)
        return;
    auto* bus = rc.auxBuses->getBus (busLive.load (std::memory_order_relaxed));
    if (bus == nullptr || bus->hasBeenCleared())
        return;
    // Cut to the bus length: start 384 with 256 samples on a 512-sample bus gives n = 128. A mono
    // destination takes bus channel 0 only.
    const int n = juce::jmin (rc.bufferNumSamples, bus->getNumSamples() - rc.bufferStartSample);
    for (int c = 0; c < juce::jmin (2, dest->getNumChannels()); ++c)
        dest->addFrom (c, rc.bufferStartSample, *bus, c, rc.bufferStartSample, n);
}

void AuxReturnPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state && property == IDs::busNumber)
    {
        busLive = getBusNumber();
        getEdit().markStructurallyDirty();
    }
}

} // namespace orvel::engine
