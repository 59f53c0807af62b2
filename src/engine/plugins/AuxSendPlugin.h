#pragma once

#include "engine/plugins/Plugin.h"

#include <atomic>

namespace orvel::engine
{

/** "auxsend": sends its track's audio into aux bus "busNumber" (0..31) at the level of
    parameter "sendLevel" (a fader position). The audio passes on unchanged; a muted track
    sends silence. Gain changes ramp over the block. */
class AuxSendPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "auxsend";
    static constexpr int maxBusNumber = 31;

    explicit AuxSendPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Aux Send"; }
    juce::String getPluginType() override { return xmlTypeName; }

    int getBusNumber() const;
    void setBusNumber (int);
    float getGainDb() const;
    void setGainDb (float dB);

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr sendLevel;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    float targetGain() const noexcept;

    std::atomic<int> busLive { 0 };
    juce::LinearSmoothedValue<float> gain;
};

} // namespace orvel::engine
