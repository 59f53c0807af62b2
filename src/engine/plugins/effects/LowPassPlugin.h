#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_dsp/juce_dsp.h>

namespace orvel::engine
{

/** "lowpass": a filter whose "mode" setting is "lowpass", "highpass" or "bandpass" and whose
    "frequency" parameter runs from 10 Hz to 22 kHz. DSP: juce's TPT state-variable filter in
    the chosen mode (cutoff kept below Nyquist). */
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

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr frequency;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    static int modeIndex (const juce::String&);

    std::atomic<int> modeLive { 0 };
    juce::dsp::StateVariableTPTFilter<float> filter;
    double sampleRate = 44100.0;
    float appliedCutoff = -1.0f;
    int appliedMode = -1;
};

} // namespace orvel::engine
