#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "reverb": room size, damping, wet and dry levels, width and freeze (>= 0.5 freezes).
    DSP: juce::Reverb, its parameters taken from the current values every block. */
class ReverbPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "reverb";

    explicit ReverbPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Reverb"; }
    juce::String getPluginType() override { return xmlTypeName; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr roomSize, damping, wetLevel, dryLevel, width, freezeMode;

private:
    juce::Reverb::Parameters currentParameters() const noexcept;

    juce::Reverb reverb;
};

} // namespace orvel::engine
