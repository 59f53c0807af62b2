#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "chorus": no parameters; settings "depthMs" (0..20, 3), "width" (0..1, 0.5), "speedHz"
    (0.1..10, 1) and "mixProportion" (0..1, 0.3). DSP: one modulated delay per channel (7 ms
    plus up to depthMs, a sine LFO at speedHz whose right-channel phase is offset by width
    times half a cycle), mixed as dry * (1 - mix) + wet * mix. */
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

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void readSettings();

    std::atomic<float> depthLive { 3.0f }, widthLive { 0.5f }, speedLive { 1.0f }, mixLive { 0.3f };
    juce::AudioBuffer<float> line;
    int writeIndex = 0;
    double phase = 0.0, sampleRate = 44100.0;
};

} // namespace orvel::engine
