#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "volume": the track's fader and pan. Parameter "volume" is a fader position (0..1, the
    fader law of VolumeFaderLaw.h, default 0 dB) and "pan" runs from -1 to 1. */
class VolumeAndPanPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "volume";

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

    AutomatableParameter::Ptr volParam, panParam;
};

} // namespace orvel::engine
