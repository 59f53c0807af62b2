/*
 * Keeps four chorus settings as plain properties of the plug-in's state tree, with no automatable
 * parameters behind them. Each setting has one table entry with its property name, range and
 * default. Both directions go through that entry: setters clamp before writing, and getters clamp
 * again after reading.
 */
#include "engine/ChorusPlugin.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
struct Setting
{
    juce::Identifier id;
    float minimum, maximum, defaultValue;

    float read (const juce::ValueTree& state) const
    {
        // A stored value that did not come through a setter is brought into range here, so a width
        // of 3 reads as 1. NaN needs its own test because jlimit's comparisons would let it
        // through.
        const float v = state.getProperty (id, defaultValue);
        return std::isnan (v) ? defaultValue : juce::jlimit (minimum, maximum, v);
    }
    float clamp (float v) const { return std::isnan (v) ? defaultValue : juce::jlimit (minimum, maximum, v); }
};

const Setting depth { "depthMs", 0.0f, 20.0f, 3.0f };
const Setting width { "width", 0.0f, 1.0f, 0.5f };
const Setting speed { "speedHz", 0.1f, 10.0f, 1.0f };
const Setting mix { "mixProportion", 0.0f, 1.0f, 0.3f };
} // namespace

ChorusPlugin::ChorusPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    for (auto* s : { &depth, &width, &speed, &mix })
        registerSetting (s->id);
}

float ChorusPlugin::getDepthMs() const { return depth.read (state); }
void ChorusPlugin::setDepthMs (float v) { writeSetting (depth.id, depth.clamp (v)); }
float ChorusPlugin::getWidth() const { return width.read (state); }
void ChorusPlugin::setWidth (float v) { writeSetting (width.id, width.clamp (v)); }
float ChorusPlugin::getSpeedHz() const { return speed.read (state); }
void ChorusPlugin::setSpeedHz (float v) { writeSetting (speed.id, speed.clamp (v)); }
float ChorusPlugin::getMixProportion() const { return mix.read (state); }
void ChorusPlugin::setMixProportion (float v) { writeSetting (mix.id, mix.clamp (v)); }

} // namespace orvel::engine
