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
    about -108 dBFS, lets those idle. A larger room's floor lies higher, so a tail below
    floorCeiling (-100 dBFS) that has stopped decaying idles as well: from one stretch of
    idleSeconds to the next its peak falls by less than a hundredth, where the largest room
    short of freezing still falls by over a tenth. A frozen reverb never decays, so it idles
    by the threshold only.
    Audio thread except prepare(); never allocates. */
class IdlingReverb
{
public:
    static constexpr float idleThreshold = 4.0e-6f;
    static constexpr double idleSeconds = 0.25;
    static constexpr float floorCeiling = 1.0e-5f;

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
    /** Whether the tail has settled on its floor: counts silent blocks into stretches of
        idleSeconds and compares each stretch's peak with the one before. */
    bool settledOnFloor (bool silentInput, float outputPeak, int numSamples) noexcept;
    void startIdling() noexcept;

    juce::Reverb reverb;
    juce::Reverb::Parameters current;
    bool hasParameters = false, idle = false;
    int quietSamples = 0, samplesToIdle = 1, samplesSinceChange = 0, smoothingSamples = 0;
    int stretchSamples = 0;
    float stretchPeak = 0.0f, previousStretchPeak = 0.0f;
};

} // namespace orvel
