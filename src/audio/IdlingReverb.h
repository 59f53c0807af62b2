#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

/** A juce::Reverb that stops computing while it has nothing to add: once its input has been
    exactly silent and its output has stayed below idleThreshold for idleSeconds (longer than any
    of its delay paths), it clears its lines and passes silent blocks through untouched until
    sound arrives again. Its parameter smoothing is let run to its end before it idles, so a
    change made meanwhile ramps as it would have.

    What is cut off is the floor the plain reverb's tail settles on and keeps for ever (its
    lines round their contents to multiples of about 7.5e-9, which holds small values in place
    rather than letting them decay): around 1e-6 to 3e-6 for rooms up to 0.7. The threshold,
    about -108 dBFS, lets those idle; a larger room's higher floor keeps it computing.
    Audio thread except prepare(); never allocates. */
class IdlingReverb
{
public:
    static constexpr float idleThreshold = 4.0e-6f;
    static constexpr double idleSeconds = 0.25;

    /** Message thread or while not rendering: sets the rate and clears the lines. */
    void prepare (double sampleRate);

    void setParameters (const juce::Reverb::Parameters&) noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    /** True while silent blocks pass untouched. */
    bool isIdle() const noexcept { return idle; }

private:
    /** Whether a silent block may pass untouched; counts it towards idling otherwise. */
    bool skipsSilence (bool silentInput) noexcept;
    void noteProcessed (bool silentInput, float outputPeak, int numSamples) noexcept;

    juce::Reverb reverb;
    juce::Reverb::Parameters current;
    bool hasParameters = false, idle = false;
    int quietSamples = 0, samplesToIdle = 1, samplesSinceChange = 0, smoothingSamples = 0;
};

} // namespace orvel
