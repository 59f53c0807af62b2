#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "phaser": no parameters; settings "depth" (0..1, 0.5), "rate" (0.1..10 Hz, 1) and
    "feedback" (0..0.95, 0.5). DSP: four first-order all-pass stages per channel swept by a
    sine LFO at "rate" between 200 Hz and up to 4 kHz (scaled by "depth"), with feedback from
    the last stage, mixed half and half with the dry signal. */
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

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

private:
    static constexpr int numStages = 4;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void readSettings();

    std::atomic<float> depthLive { 0.5f }, rateLive { 1.0f }, feedbackLive { 0.5f };
    struct Channel
    {
        float x1[numStages] {}, y1[numStages] {};
        float last = 0.0f;
    };
    Channel channels[2];
    double phase = 0.0, sampleRate = 44100.0;
};

} // namespace orvel::engine
