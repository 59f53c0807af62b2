#pragma once

#include "engine/playback/LevelMeasurer.h"
#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "level": the meter point at the end of every new track. It leaves the audio alone and
    feeds its measurer with each block's per-channel peak. */
class LevelMeterPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "level";

    explicit LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Level Meter"; }
    juce::String getPluginType() override { return xmlTypeName; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (rc.destBuffer != nullptr)
            measurer.processBuffer (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
    }

    LevelMeasurer measurer;
};

} // namespace orvel::engine
