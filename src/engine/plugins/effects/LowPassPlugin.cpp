/*
 * Filters up to two channels with one state-variable filter that can work as low-pass, high-pass
 * or band-pass. The mode is stored as text in the state tree and mirrored as an atomic index, so
 * the audio code handles no strings. applyToBuffer touches the filter's type and cutoff only when
 * they differ from the last applied ones.
 */
#include "engine/plugins/effects/LowPassPlugin.h"

namespace orvel::engine
{

namespace
{
const juce::Identifier modeID ("mode");

bool isMode (const juce::String& m)
{
    return m == "lowpass" || m == "highpass" || m == "bandpass";
}
} // namespace

LowPassPlugin::LowPassPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    frequency = addBoundParameter ("frequency", "Frequency", { 10.0f, 22000.0f }, 22000.0f, "frequency", "Hz");
    registerSetting (modeID);
    modeLive = modeIndex (getMode());
}

// Text other than the two names tested here maps to 0, the low-pass.
int LowPassPlugin::modeIndex (const juce::String& m)
{
    return m == "highpass" ? 1 : (m == "bandpass" ? 2 : 0);
}

void LowPassPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state && property == modeID)
        modeLive = modeIndex (getMode());
}

void LowPassPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    filter.prepare ({ info.sampleRate, (juce::uint32) juce::jmax (1, info.blockSizeSamples), 2 });
    filter.reset();
    // Neither -1 can match a real cutoff or mode, so the first block sets both on the filter.
    appliedCutoff = -1.0f;
    appliedMode = -1;
}

void LowPassPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    const int mode = modeLive.load();
    if (mode != appliedMode)
    {
        using Type = juce::dsp::StateVariableTPTFilterType;
        filter.setType (mode == 1 ? Type::highpass : (mode == 2 ? Type::bandpass : Type::lowpass));
        appliedMode = mode;
    }

    // Keeps the cutoff below half the sample rate: the default 22000 Hz becomes 21609 Hz at 44.1
    // kHz.
    const float cutoff = juce::jmin (frequency->getCurrentValue(), (float) (sampleRate * 0.49));
    if (cutoff != appliedCutoff)
    {
        filter.setCutoffFrequency (cutoff);
        appliedCutoff = cutoff;
    }

    const int numChannels = juce::jmin (2, buffer->getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer->getWritePointer (ch, rc.bufferStartSample);
        for (int i = 0; i < rc.bufferNumSamples; ++i)
            data[i] = filter.processSample (ch, data[i]);
    }
    // Clears tiny leftover filter values, which could otherwise become slow denormal numbers as
    // the sound decays.
    filter.snapToZero();
}

juce::String LowPassPlugin::getMode() const
{
    const auto m = state[modeID].toString();
    // A missing or unknown stored mode reads as low-pass.
    return isMode (m) ? m : juce::String ("lowpass");
}

bool LowPassPlugin::setMode (const juce::String& m)
{
    // An unknown mode is refused and the stored one stays in force.
    if (! isMode (m))
        return false;
    writeSetting (modeID, m);
    return true;
}

} // namespace orvel::engine
