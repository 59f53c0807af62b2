/*
 * Keeps the track's volume as a fader position and its pan as a plain value in two bound
 * parameters, converting to and from decibels in the dB accessors.
 */
#include "engine/VolumeAndPanPlugin.h"

#include "engine/VolumeFaderLaw.h"

namespace orvel::engine
{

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
    // The position goes in as it is, without the decibel conversion of setVolumeDb.
    volParam->setParameter (position, juce::dontSendNotification);
}

void VolumeAndPanPlugin::setPan (float pan)
{
    panParam->setParameter (pan, juce::sendNotificationSync);
}

} // namespace orvel::engine
