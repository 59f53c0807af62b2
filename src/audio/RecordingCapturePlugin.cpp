/*
 * Copies a track's blocks into a preallocated buffer until it is told to stop or the buffer is
 * full. Control runs from prepareBuffer through startCapture, the per-block applyToBuffer and
 * stopCapture to copyCapturedAudio. Two flags, one for a running capture and one for a block copy
 * in progress, keep preparing and reading from overlapping a copy.
 */
#include "audio/RecordingCapturePlugin.h"

#include "audio/BlockCopyHandshake.h"
#include "engine/plugins/PluginRenderContext.h"

namespace orvel
{

bool RecordingCapturePlugin::prepareBuffer (int lengthInFrames, int numChannels, double rate)
{
    if (lengthInFrames < 0 || numChannels < 0 || ! waitUntilBlockCopiesSettle (capturing, copying))
        return false;

    sampleRate = rate;
    if (buffer.getNumSamples() != lengthInFrames || buffer.getNumChannels() != numChannels)
        buffer.setSize (numChannels, lengthInFrames, false, true, false);
    if (! buffer.hasBeenCleared())
        buffer.clear();
    writePosition.store (0, std::memory_order_release);
    return true;
}

void RecordingCapturePlugin::startCapture()
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return;
    writePosition.store (0, std::memory_order_release);
    capturing.store (true);
}

void RecordingCapturePlugin::stopCapture() noexcept
{
    capturing.store (false);
}

juce::AudioBuffer<float> RecordingCapturePlugin::copyCapturedAudio() const
{
    if (! waitUntilBlockCopiesSettle (capturing, copying))
        return {};
    const int frames = getNumCapturedFrames();
    juce::AudioBuffer<float> out (buffer.getNumChannels(), frames);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.copyFrom (c, 0, buffer, c, 0, frames);
    return out;
}

void RecordingCapturePlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    // Announce the copy before looking at the flag: a reader that cleared the flag then sees
    // either this announcement or a block that has already gone by.
    copying.store (true);
    // Both flags rely on the default sequentially consistent order; with weaker orders this load
    // could pass the store above and miss a stop.
    if (! capturing.load())
    {
        copying.store (false);
        return;
    }

    // From here on each way out has to clear `copying`, or the plug-in would never count as
    // settled again.
    auto* block = context.destBuffer;
    const int n = context.bufferNumSamples;
    const int pos = writePosition.load (std::memory_order_relaxed);
    const int room = buffer.getNumSamples() - pos;
    if (block == nullptr || n < 1)
    {
        copying.store (false);
        return;
    }
    if (room <= 0)
    {
        capturing.store (false);
        copying.store (false);
        return;
    }

    // With 1000 frames of capacity, 900 filled and a block of 256, only 100 are copied; the next
    // block finds no room and ends the capture.
    const int m = juce::jmin (room, n);
    const int channels = juce::jmin (buffer.getNumChannels(), block->getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        if (block->hasBeenCleared())
        {
            // startCapture() rewinds without zeroing, so an earlier take may still lie here; a
            // buffer still marked as cleared needs no write.
            if (! buffer.hasBeenCleared())
                buffer.clear (c, pos, m);
        }
        else
        {
            buffer.copyFrom (c, pos, *block, c, context.bufferStartSample, m);
        }
    }

    writePosition.store (pos + m, std::memory_order_release);
    copying.store (false);
}

} // namespace orvel
