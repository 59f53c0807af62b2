#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "lowpass": a filter whose "mode" setting is "lowpass", "highpass" or "bandpass" and whose
    "frequency" parameter runs from 10 Hz to 22 kHz. The sound arrives with the built-in
    effects' DSP. */
class LowPassPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "lowpass";

    explicit LowPassPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Low/High-Pass Filter"; }
    juce::String getPluginType() override { return xmlTypeName; }

    /** The stored mode; anything other than the three modes reads as "lowpass". */
    juce::String getMode() const;
    /** False (nothing stored) for a text that is none of the three modes. */
    bool setMode (const juce::String&);

    AutomatableParameter::Ptr frequency;
};

} // namespace orvel::engine
