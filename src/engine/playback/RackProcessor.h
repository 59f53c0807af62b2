#pragma once

#include "engine/plugins/PluginRenderContext.h"
#include "engine/model/RackType.h"

#include <vector>

namespace orvel::engine
{

/** One rack inside a render plan: its plug-ins and a buffer as wide as the rack, allocated at
    compile time. Per block the feeding instance puts its track's audio on the rack's input
    pins and runs the plug-ins once; every instance then reads output pins from that one
    processing. Built and destroyed on the message thread, rendered without allocating. */
class RackProcessor
{
public:
    RackProcessor (RackType&, int maxBlockSize);
    /** Gives back the plug-ins' plan uses when they were taken. */
    ~RackProcessor();

    RackType& getType() const noexcept { return *type; }
    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    int getNumAudioOutputs() const noexcept { return numAudioOutputs; }

    /** Message thread, once the plan is complete: initialises the plug-ins for the plan. */
    void addPlanUses (const PluginInitialisationInfo&);

    /** Rendering thread, start of every block: the rack holds silence. */
    void beginBlock (int numSamples) noexcept;

    /** Rendering thread: the input buffer's left and right channels go to the given input pins
        (none below 1), then the plug-ins run with the track's MIDI list and times. */
    void process (const juce::AudioBuffer<float>& input, int leftInputPin, int rightInputPin,
                  const PluginRenderContext& trackContext) noexcept;

    /** The audio of an output pin this block from startSample, or none (not an audio pin, or
        silence). */
    const float* getOutputPin (int pin, int startSample) const noexcept;

private:
    RackType::Ptr type;
    std::vector<Plugin::Ptr> plugins;
    juce::AudioBuffer<float> buffer;
    int numAudioOutputs = 2;
    bool usesTaken = false;

    JUCE_DECLARE_NON_COPYABLE (RackProcessor)
};

} // namespace orvel::engine
