#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace orvel::engine
{

/** The aux buses of one render plan: a stereo buffer per bus that some return listens to,
    sized at compile time. Sends add into a bus, returns add its sum so far into their track.
    A bus without a return has no buffer: sends to it go nowhere and cost nothing.
    Prepared on the message thread; used by the rendering thread without allocating. */
class AuxBusBuffers
{
public:
    static constexpr int numBuses = 32;

    /** Message thread: gives every bus flagged in usedBuses (bit b for bus b) a buffer. */
    void prepare (juce::uint32 usedBuses, int maxBlockSize);

    /** Start of a block: every bus holds silence of numSamples. */
    void beginBlock (int numSamples) noexcept;

    /** Adds the first two channels of source (from start, n samples) into the bus with a gain
        ramping from startGain to endGain. Nothing for a bus without a buffer. */
    void addFrom (int bus, const juce::AudioBuffer<float>& source, int start, int n, float startGain,
                  float endGain) noexcept;

    /** The bus's sum so far this block, or none for a bus nothing returns. */
    const juce::AudioBuffer<float>* getBus (int bus) const noexcept;

    bool isUsed (int bus) const noexcept { return juce::isPositiveAndBelow (bus, numBuses) && used[(size_t) bus]; }

private:
    std::array<juce::AudioBuffer<float>, numBuses> buffers;
    std::array<bool, numBuses> used {};
};

} // namespace orvel::engine
