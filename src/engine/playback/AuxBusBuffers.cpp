/*
 * Mixes sends into stereo bus buffers. prepare decides which buses have memory, beginBlock trims
 * each used buffer to the block's length and silences it, and addFrom and getBus then work on that
 * sum until the next block.
 */
#include "engine/playback/AuxBusBuffers.h"

namespace orvel::engine
{

void AuxBusBuffers::prepare (juce::uint32 usedBuses, int maxBlockSize)
{
    for (int b = 0; b < numBuses; ++b)
    {
        used[(size_t) b] = (usedBuses >> b) & 1u;
        buffers[(size_t) b].setSize (2, used[(size_t) b] ? juce::jmax (1, maxBlockSize) : 0);
        buffers[(size_t) b].clear();
    }
}

void AuxBusBuffers::beginBlock (int numSamples) noexcept
{
    for (int b = 0; b < numBuses; ++b)
    {
        if (! used[(size_t) b])
            continue;
        auto& buffer = buffers[(size_t) b];
        // The last argument keeps the existing memory, so nothing is allocated while numSamples
        // stays within the prepared maxBlockSize.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
    }
}

void AuxBusBuffers::addFrom (int bus, const juce::AudioBuffer<float>& source, int start, int n, float startGain,
                             float endGain) noexcept
{
    if (! isUsed (bus) || source.hasBeenCleared() || n <= 0 || (startGain == 0.0f && endGain == 0.0f))
        return;
    auto& buffer = buffers[(size_t) bus];
    // Clamps to what both buffers hold after start: with 512 samples, start 500 and n 64, only 12
    // are added.
    n = juce::jmin (n, buffer.getNumSamples() - start, source.getNumSamples() - start);
    if (start < 0 || n <= 0)
        return;
    for (int c = 0; c < 2; ++c)
        buffer.addFromWithRamp (c, start, source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1), start), n,
                                startGain, endGain);
}

const juce::AudioBuffer<float>* AuxBusBuffers::getBus (int bus) const noexcept
{
    return isUsed (bus) ? &buffers[(size_t) bus] : nullptr;
}

} // namespace orvel::engine
