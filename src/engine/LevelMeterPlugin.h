#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "level": the meter point at the end of every new track. It leaves the audio alone; its
    measurer arrives with the render plan. */
class LevelMeterPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "level";

    explicit LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Level Meter"; }
    juce::String getPluginType() override { return xmlTypeName; }
};

} // namespace orvel::engine
