#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "reverb": room size, damping, wet and dry levels, width and freeze (>= 0.5 freezes).
    Parameters and stored form are final; the sound arrives with the built-in effects' DSP. */
class ReverbPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "reverb";

    explicit ReverbPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Reverb"; }
    juce::String getPluginType() override { return xmlTypeName; }

    AutomatableParameter::Ptr roomSize, damping, wetLevel, dryLevel, width, freezeMode;
};

} // namespace orvel::engine
