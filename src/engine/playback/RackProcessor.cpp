/*
 * Runs a rack's plug-ins in place on one shared buffer. In each block beginBlock() silences the
 * buffer, process() mixes a track's audio onto the input pins and runs the chain, and
 * getOutputPin() then lends out channels of the result. Pins count from 1, so pin 1 is channel 0.
 * The plan's track order decides who reads after the feeding track has run.
 */
#include "engine/playback/RackProcessor.h"

#include "engine/model/Edit.h"

namespace orvel::engine
{

RackProcessor::RackProcessor (RackType& t, int maxBlockSize) : type (&t)
{
    int channels = 2;
    for (auto* p : t.getPlugins())
    {
        plugins.push_back (p);
        // The widest plug-in sets the width, between 2 and 64 channels: one with 6 outputs makes
        // the buffer 6 wide.
        channels = juce::jmax (channels, p->getNumInputChannels(), p->getNumOutputChannels());
    }
    channels = juce::jmin (channels, 64);
    numAudioOutputs = juce::jmin (t.getNumAudioOutputs(), channels);
    buffer.setSize (channels, juce::jmax (1, maxBlockSize));
    buffer.clear();
}

RackProcessor::~RackProcessor()
{
    if (usesTaken)
        for (auto& p : plugins)
            p->releasePlanUse();
}

void RackProcessor::addPlanUses (const PluginInitialisationInfo& info)
{
    if (usesTaken)
        return;
    // Remembers that there are uses to give back, so the destructor releases exactly what was
    // taken here.
    usesTaken = true;
    for (auto& p : plugins)
        p->addPlanUse (info);
}

void RackProcessor::beginBlock (int numSamples) noexcept
{
    // The last argument keeps the existing memory, so nothing is allocated while numSamples stays
    // within the size set in the constructor.
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    buffer.clear();
}

void RackProcessor::process (const juce::AudioBuffer<float>& input, int leftInputPin, int rightInputPin,
                             const PluginRenderContext& trackContext) noexcept
{
    const int start = trackContext.bufferStartSample;
    const int n = juce::jmin (trackContext.bufferNumSamples, buffer.getNumSamples() - start,
                              input.getNumSamples() - start);
    if (n <= 0)
        return;

    if (! input.hasBeenCleared())
    {
        const int pins[2] = { leftInputPin, rightInputPin };
        // A mono input feeds both pins, and two equal pins receive the sum of both channels.
        for (int c = 0; c < 2; ++c)
            if (pins[c] >= 1 && pins[c] <= buffer.getNumChannels())
                buffer.addFrom (pins[c] - 1, start, input, juce::jmin (c, input.getNumChannels() - 1), start, n);
    }

    // Works on a copy, so the track's own context keeps its buffer and sidechain.
    auto rc = trackContext;
    rc.destBuffer = &buffer;
    rc.bufferNumSamples = n;
    rc.sidechainBuffer = nullptr;

    const bool automationRead = type->getEdit().isAutomationReadEnabled();
    for (auto& p : plugins)
    {
        p->updateAutomation (rc.editTimeStart, automationRead);
        if (! p->isEnabled())
            continue;
        p->prepareForNextBlock (rc.editTimeStart);
        p->applyToBuffer (rc);
    }
}

const float* RackProcessor::getOutputPin (int pin, int startSample) const noexcept
{
    if (pin < 1 || pin > numAudioOutputs || buffer.hasBeenCleared() || startSample >= buffer.getNumSamples())
        return nullptr;
    return buffer.getReadPointer (pin - 1, startSample);
}

} // namespace orvel::engine
