#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "phaser": no parameters; settings "depth" (0..1, 0.5), "rate" (0.1..10 Hz, 1) and
    "feedback" (0..0.95, 0.5). The sound arrives with the built-in effects' DSP. */
class PhaserPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "phaser";

    explicit PhaserPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Phaser"; }
    juce::String getPluginType() override { return xmlTypeName; }

    float getDepth() const;
    void setDepth (float);
    float getRate() const;
    void setRate (float);
    float getFeedback() const;
    void setFeedback (float);
};

} // namespace orvel::engine
