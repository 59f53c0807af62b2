/*
 * Combines an automatable frequency with a text setting for the filter mode. isMode guards both
 * directions, so a new mode has to be added there before it can be stored or read back.
 */
#include "engine/LowPassPlugin.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier modeID ("mode");

bool isMode (const juce::String& m)
{
    return m == "lowpass" || m == "highpass" || m == "bandpass";
}
} // namespace

LowPassPlugin::LowPassPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    frequency = addBoundParameter ("frequency", "Frequency", { 10.0f, 22000.0f }, 22000.0f, "frequency", "Hz");
    registerSetting (modeID);
}

juce::String LowPassPlugin::getMode() const
{
    // A property that was never set fails isMode too, so a fresh state reads as "lowpass".
    const auto m = state[modeID].toString();
    return isMode (m) ? m : juce::String ("lowpass");
}

bool LowPassPlugin::setMode (const juce::String& m)
{
    if (! isMode (m))
        return false;
    writeSetting (modeID, m);
    return true;
}

} // namespace orvel::engine
