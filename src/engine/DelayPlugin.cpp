/*
 * Binds feedback and mix to automatable parameters, while the delay length is a plain whole-number
 * setting. The length is clamped on writing and again on reading, so a stored 5000 reads as 2000.
 */
#include "engine/DelayPlugin.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier lengthID ("length");
}

DelayPlugin::DelayPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    feedbackDb = addBoundParameter ("feedback", "Feedback", { -30.0f, 0.0f }, -12.0f, "feedback", "dB");
    mixProportion = addBoundParameter ("mix proportion", "Mix Proportion", { 0.0f, 1.0f }, 0.3f, "mix");
    registerSetting (lengthID);
}

int DelayPlugin::getLengthMs() const
{
    return juce::jlimit (minLengthMs, maxLengthMs, (int) state.getProperty (lengthID, defaultLengthMs));
}

void DelayPlugin::setLengthMs (int ms)
{
    writeSetting (lengthID, juce::jlimit (minLengthMs, maxLengthMs, ms));
}

} // namespace orvel::engine
