/*
 * Plays each channel back after a set time and feeds part of the delayed signal into the line
 * again. The length is kept in the state tree and mirrored in an atomic that applyToBuffer loads
 * once per block. initialise allocates the line; while it is empty, as after deinitialise, audio
 * passes unchanged.
 */
#include "engine/plugins/effects/DelayPlugin.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier lengthID ("length");
}

DelayPlugin::DelayPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    feedbackDb = addBoundParameter ("feedback", "Feedback", { -30.0f, 0.0f }, -12.0f, "feedback", "dB");
    mixProportion = addBoundParameter ("mix proportion", "Mix Proportion", { 0.0f, 1.0f }, 0.3f, "mix");
    registerSetting (lengthID);
    lengthMsLive = getLengthMs();
}

void DelayPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state && property == lengthID)
        lengthMsLive = getLengthMs();
}

void DelayPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    line.setSize (2, (int) std::ceil (sampleRate * maxLengthMs / 1000.0) + 2);
    line.clear();
    writeIndex = 0;
}

void DelayPlugin::deinitialise()
{
    line.setSize (0, 0);
}

void DelayPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int size = line.getNumSamples();
    if (buffer == nullptr || rc.bufferNumSamples <= 0 || size == 0)
        return;

    // At 44.1 kHz, 250 ms is 11025 samples. The minimum of 1 keeps the read off the slot about to
    // be written, and the maximum of size - 1 makes one wrap enough: index 10 reads slot 77187 of
    // 88202.
    const int delaySamples = juce::jlimit (1, size - 1, (int) std::lround (lengthMsLive.load() * sampleRate / 1000.0));
    const float feedback = juce::Decibels::decibelsToGain (feedbackDb->getCurrentValue());
    const float mix = mixProportion->getCurrentValue();
    const int numChannels = juce::jmin (2, buffer->getNumChannels());

    int index = writeIndex;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer->getWritePointer (ch, rc.bufferStartSample);
        auto* store = line.getWritePointer (ch);
        index = writeIndex;
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            int readIndex = index - delaySamples;
            if (readIndex < 0)
                readIndex += size;
            const float delayed = store[readIndex];
            const float in = data[i];
            // The delayed sample has already been read, so its successor can be stored. At -12 dB
            // each repeat has about a quarter of the previous level.
            store[index] = in + delayed * feedback;
            data[i] = in * (1.0f - mix) + delayed * mix;
            if (++index == size)
                index = 0;
        }
    }
    writeIndex = index;
}

int DelayPlugin::getLengthMs() const
{
    // Clamps on reading too, so an out-of-range stored value cannot reach the audio code.
    return juce::jlimit (minLengthMs, maxLengthMs, (int) state.getProperty (lengthID, defaultLengthMs));
}

void DelayPlugin::setLengthMs (int ms)
{
    writeSetting (lengthID, juce::jlimit (minLengthMs, maxLengthMs, ms));
}

} // namespace orvel::engine
