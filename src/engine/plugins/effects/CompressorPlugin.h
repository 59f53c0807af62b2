#pragma once

#include "engine/plugins/Plugin.h"

#include <atomic>

namespace orvel::engine
{

/** "compressor": threshold (linear), ratio (stored as 1/N for N:1, 0 = infinity:1), attack,
    release and output gain, plus the "sidechainTrigger" setting. DSP: a feed-forward
    compressor with a 6 dB soft knee; the static gain reduction of the louder channel's peak is
    smoothed in dB with the attack (rising reduction) and release (falling) times. With the
    sidechain trigger on, the detector listens to the sidechain source track instead of the
    compressor's own input (no source: the detector hears silence). */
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

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** The static curve: gain reduction in dB (>= 0) for an input level in dB. */
    static float gainReductionDb (float inputDb, float thresholdDb, float inverseRatio) noexcept;

    AutomatableParameter::Ptr threshold, ratio, attackMs, releaseMs, outputDb;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    std::atomic<bool> triggerLive { false };
    double sampleRate = 44100.0;
    float reductionDb = 0.0f;
};

} // namespace orvel::engine
