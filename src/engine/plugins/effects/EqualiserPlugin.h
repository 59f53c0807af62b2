#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel::engine
{

/** "4bandEq": low shelf, two peaks and a high shelf, each with frequency, gain and Q.
    DSP: RBJ cookbook biquads (juce::dsp::IIR::ArrayCoefficients), recomputed only when a
    band's values change. */
class EqualiserPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "4bandEq";
    static constexpr int numBands = 4;

    explicit EqualiserPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "4-Band Equaliser"; }
    juce::String getPluginType() override { return xmlTypeName; }

    /** All twelve parameters back to their defaults (flat). */
    void resetToFlat();

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter::Ptr freq[numBands], gain[numBands], q[numBands];

private:
    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1[2] {}, z2[2] {};
        float appliedFreq = -1, appliedGain = 0, appliedQ = 0;
    };
    Biquad biquads[numBands];
    double sampleRate = 44100.0;
};

} // namespace orvel::engine
