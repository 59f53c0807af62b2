/*
 * Keeps the bus number in the plugin's state and clamps it on reading as well as writing, so a
 * stored 40 reads as 31. A real change also marks the edit structurally dirty.
 */
#include "engine/AuxReturnPlugin.h"

#include "engine/AuxSendPlugin.h"
#include "engine/Edit.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier busNumberID ("busNumber");
}

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (busNumberID);
}

int AuxReturnPlugin::getBusNumber() const
{
    return juce::jlimit (0, AuxSendPlugin::maxBusNumber, (int) state.getProperty (busNumberID, 0));
}

void AuxReturnPlugin::setBusNumber (int bus)
{
    const auto clamped = juce::jlimit (0, AuxSendPlugin::maxBusNumber, bus);
    // Without the property the getter already returns 0, so the second test lets setBusNumber (0)
    // store it once.
    if (clamped == getBusNumber() && state.hasProperty (busNumberID))
        return;
    writeSetting (busNumberID, clamped);
    getEdit().markStructurallyDirty();
}

} // namespace orvel::engine
