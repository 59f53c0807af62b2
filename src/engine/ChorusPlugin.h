#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "chorus": no parameters; settings "depthMs" (0..20, 3), "width" (0..1, 0.5), "speedHz"
    (0.1..10, 1) and "mixProportion" (0..1, 0.3). The sound arrives with the built-in
    effects' DSP. */
class ChorusPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "chorus";

    explicit ChorusPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Chorus"; }
    juce::String getPluginType() override { return xmlTypeName; }

    float getDepthMs() const;
    void setDepthMs (float);
    float getWidth() const;
    void setWidth (float);
    float getSpeedHz() const;
    void setSpeedHz (float);
    float getMixProportion() const;
    void setMixProportion (float);
};

} // namespace orvel::engine
