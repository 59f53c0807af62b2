#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "delay": feedback (dB) and mix parameters plus the "length" setting in whole
    milliseconds (1..2000, default 250). DSP: a feedback delay line of up to two seconds per
    channel (allocated in initialise); out = dry * (1 - mix) + delayed * mix, the line fed with
    input + delayed * 10^(feedback / 20). */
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

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr feedbackDb, mixProportion;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    std::atomic<int> lengthMsLive { defaultLengthMs };
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    double sampleRate = 44100.0;
};

} // namespace orvel::engine
