#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "volume": the track's fader and pan. Parameter "volume" is a fader position (0..1, the
    fader law of VolumeFaderLaw.h, default 0 dB) and "pan" runs from -1 to 1. Gain changes
    ramp over 10 ms while playback runs on; where it starts or jumps, the gain of the new place
    (its automation's value) holds from the first sample. Pan law: the centre is unity, each side is scaled by
    min(1, sqrt2 cos((p+1) pi/4)) on the left and min(1, sqrt2 sin((p+1) pi/4)) on the right. */
class VolumeAndPanPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "volume";
    static constexpr double rampSeconds = 0.01;

    explicit VolumeAndPanPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Volume & Pan"; }
    juce::String getPluginType() override { return xmlTypeName; }

    float getVolumeDb() const;
    void setVolumeDb (float dB);
    float getSliderPos() const { return volParam->getCurrentValue(); }
    /** Sets the fader position without notifying listeners. */
    void setSliderPos (float position);
    float getPan() const { return panParam->getCurrentValue(); }
    void setPan (float pan);

    /** Left and right gains for a fader position and a pan. */
    static std::pair<float, float> gainsFor (float faderPosition, float pan) noexcept;

    void initialise (const PluginInitialisationInfo&) override;
    void initialiseWithoutStopping (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr volParam, panParam;

private:
    juce::LinearSmoothedValue<float> leftGain, rightGain;
    /** Edit time the next block starts at when playback runs on; negative after initialise. */
    double nextBlockTime = -1.0;
};

} // namespace orvel::engine
