#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "delay": feedback (dB) and mix parameters plus the "length" setting in whole
    milliseconds (1..2000, default 250). The sound arrives with the built-in effects' DSP. */
class DelayPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "delay";
    static constexpr int minLengthMs = 1, maxLengthMs = 2000, defaultLengthMs = 250;

    explicit DelayPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Delay"; }
    juce::String getPluginType() override { return xmlTypeName; }

    int getLengthMs() const;
    void setLengthMs (int);

    AutomatableParameter::Ptr feedbackDb, mixProportion;
};

} // namespace orvel::engine
