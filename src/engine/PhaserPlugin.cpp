/*
 * Stores the phaser's depth, rate and feedback as plain state properties, with no automatable
 * parameters. Setters limit a value before writing it and getters limit it again on reading, so a
 * stored value from elsewhere also arrives in range.
 */
#include "engine/PhaserPlugin.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier depthID ("depth"), rateID ("rate"), feedbackID ("feedback");

float readClamped (const juce::ValueTree& state, const juce::Identifier& id, float lo, float hi, float def)
{
    const float v = state.getProperty (id, def);
    // NaN fails every comparison in jlimit and would come out unchanged, hence the separate test.
    return std::isnan (v) ? def : juce::jlimit (lo, hi, v);
}

float clampOr (float v, float lo, float hi, float def)
{
    return std::isnan (v) ? def : juce::jlimit (lo, hi, v);
}
} // namespace

PhaserPlugin::PhaserPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (depthID);
    registerSetting (rateID);
    registerSetting (feedbackID);
}

// Range and default appear in both getter and setter and must match; with a narrower getter, a
// value just set would read back altered.
float PhaserPlugin::getDepth() const { return readClamped (state, depthID, 0.0f, 1.0f, 0.5f); }
void PhaserPlugin::setDepth (float v) { writeSetting (depthID, clampOr (v, 0.0f, 1.0f, 0.5f)); }
float PhaserPlugin::getRate() const { return readClamped (state, rateID, 0.1f, 10.0f, 1.0f); }
void PhaserPlugin::setRate (float v) { writeSetting (rateID, clampOr (v, 0.1f, 10.0f, 1.0f)); }
float PhaserPlugin::getFeedback() const { return readClamped (state, feedbackID, 0.0f, 0.95f, 0.5f); }
void PhaserPlugin::setFeedback (float v) { writeSetting (feedbackID, clampOr (v, 0.0f, 0.95f, 0.5f)); }

} // namespace orvel::engine
