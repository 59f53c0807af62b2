#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "compressor": threshold (linear), ratio (stored as 1/N for N:1, 0 = infinity:1), attack,
    release and output gain, plus the "sidechainTrigger" setting. The sound arrives with the
    built-in effects' DSP. */
class CompressorPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "compressor";

    explicit CompressorPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Compressor"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool canSidechain() override { return true; }

    void setThreshold (float linear);
    /** N for N:1; stores 1/N clamped to 0..0.95. */
    void setRatio (float n);

    bool getSidechainTrigger() const;
    void setSidechainTrigger (bool);

    AutomatableParameter::Ptr threshold, ratio, attackMs, releaseMs, outputDb;
};

} // namespace orvel::engine
