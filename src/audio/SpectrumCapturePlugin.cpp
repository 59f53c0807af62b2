/*
 * Keeps the latest audio of a track in a ring of atomic samples, from which another thread can
 * take frames without a lock. applyToBuffer() writes a block and publishes the write position;
 * read() copies waiting frames and moves the read position on. Both positions only count upwards
 * between resets, and the remainder by the capacity gives the place in the ring. When the reader
 * falls behind, the writer discards the oldest frames.
 */
#include "audio/SpectrumCapturePlugin.h"

#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"

namespace orvel
{

SpectrumCapturePlugin::SpectrumCapturePlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info)
{
    allocateRing (defaultCapacity);
}

void SpectrumCapturePlugin::allocateRing (int newCapacity)
{
    // The engine initialises a plug-in only while no render runs it, so the ring can be replaced.
    if (newCapacity != capacity || ring == nullptr)
    {
        ring = std::make_unique<std::atomic<float>[]> ((size_t) newCapacity * numRingChannels);
        capacity = newCapacity;
    }
    for (size_t i = 0; i < (size_t) capacity * numRingChannels; ++i)
        ring[i].store (0.0f, std::memory_order_relaxed);
    writePosition.store (0);
    readPosition.store (0);
}

void SpectrumCapturePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // Twice the block size leaves room for a full block of that size, because at most capacity - 1
    // frames can wait.
    const int doubled = 2 * juce::jmax (1, info.blockSizeSamples);
    allocateRing (doubled > defaultCapacity ? doubled : defaultCapacity);
}

int SpectrumCapturePlugin::getNumReady() const noexcept
{
    const auto read = readPosition.load (std::memory_order_acquire);
    const auto written = writePosition.load (std::memory_order_acquire);
    // The positions are loaded one after the other, so the writer may move on in between. With a
    // capacity of 8, a read position of 4 and a write position of 14 give 10, limited to 7.
    return (int) juce::jlimit<std::int64_t> (0, capacity - 1, written - read);
}

void SpectrumCapturePlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    auto* block = context.destBuffer;
    const int n = context.bufferNumSamples;
    if (! active.load (std::memory_order_relaxed) || block == nullptr || n < 1 || ring == nullptr)
        return;

    const int m = juce::jmin (capacity - 1, n);
    const auto written = writePosition.load (std::memory_order_relaxed);

    // Make room by discarding the oldest waiting frames; the reader may move the same position.
    const auto oldestKept = written + m - (capacity - 1);
    // With capacity 8, positions 10 written and 4 read, and 4 new frames, the oldest kept is 10 +
    // 4 - 7 = 7, so frames 4 to 6 go. A failed exchange reloads `read`, which ends the loop if the
    // reader has already passed that point.
    auto read = readPosition.load (std::memory_order_acquire);
    while (read < oldestKept && ! readPosition.compare_exchange_weak (read, oldestKept, std::memory_order_acq_rel))
    {
    }

    const int channels = juce::jmin (numRingChannels, block->getNumChannels());
    const bool silent = block->hasBeenCleared();
    for (int c = 0; c < channels; ++c)
    {
        const float* source = block->getReadPointer (c, context.bufferStartSample);
        auto* channel = ring.get() + (size_t) c * (size_t) capacity;
        for (int i = 0; i < m; ++i)
            channel[(written + i) % capacity].store (silent ? 0.0f : source[i], std::memory_order_relaxed);
    }
    // Published after the samples, with release order, so a reader that sees the new position also
    // sees the frames it counts.
    writePosition.store (written + m, std::memory_order_release);
}

bool SpectrumCapturePlugin::read (juce::AudioBuffer<float>& buffer, int startSample, int numFrames) noexcept
{
    // All or nothing: with too few frames waiting, neither the destination nor the read position
    // changes.
    if (numFrames < 1 || ring == nullptr || startSample < 0 || startSample + numFrames > buffer.getNumSamples()
        || getNumReady() < numFrames)
        return false;

    auto from = readPosition.load (std::memory_order_acquire);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // Destination channels beyond the ring's last one repeat that last channel.
        const auto* channel = ring.get() + (size_t) juce::jmin (c, numRingChannels - 1) * (size_t) capacity;
        auto* dest = buffer.getWritePointer (c, startSample);
        for (int i = 0; i < numFrames; ++i)
            dest[i] = channel[(from + i) % capacity].load (std::memory_order_relaxed);
    }

    // A discard by the writer meanwhile has already moved the position further: keep the larger.
    const auto next = from + numFrames;
    while (from < next && ! readPosition.compare_exchange_weak (from, next, std::memory_order_acq_rel))
    {
    }
    return true;
}

} // namespace orvel
