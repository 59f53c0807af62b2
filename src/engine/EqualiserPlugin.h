#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "4bandEq": low shelf, two peaks and a high shelf, each with frequency, gain and Q.
    The sound arrives with the built-in effects' DSP. */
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

    AutomatableParameter::Ptr freq[numBands], gain[numBands], q[numBands];
};

} // namespace orvel::engine
