/*
 * Holds a bus number in the plugin's state and a send level as a parameter. The level is a fader
 * position from 0 to 1, starting at the position for 0 dB, and the gain methods convert between it
 * and decibels.
 */
#include "engine/AuxSendPlugin.h"

#include "engine/Edit.h"
#include "engine/VolumeFaderLaw.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier busNumberID ("busNumber");
}

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (busNumberID);
    sendLevel = addBoundParameter ("sendLevel", "Send Level", { 0.0f, 1.0f }, decibelsToVolumeFaderPosition (0.0f), "sendLevel");
}

int AuxSendPlugin::getBusNumber() const
{
    return juce::jlimit (0, maxBusNumber, (int) state.getProperty (busNumberID, 0));
}

void AuxSendPlugin::setBusNumber (int bus)
{
    const auto clamped = juce::jlimit (0, maxBusNumber, bus);
    // Setting the same bus again leaves the edit unmarked, unless the number was never stored.
    if (clamped == getBusNumber() && state.hasProperty (busNumberID))
        return;
    writeSetting (busNumberID, clamped);
    getEdit().markStructurallyDirty();
}

float AuxSendPlugin::getGainDb() const
{
    return volumeFaderPositionToDB (sendLevel->getCurrentValue());
}

void AuxSendPlugin::setGainDb (float dB)
{
    // Goes through the parameter, not the state, with synchronous notification.
    sendLevel->setParameter (decibelsToVolumeFaderPosition (dB), juce::sendNotificationSync);
}

} // namespace orvel::engine
