/*
 * Copies device input into a preallocated buffer, block by block, until a frame limit, a stop or
 * the end of the device. The owner and the audio callback share the buffer without a lock: the
 * callback raises copying before it reads recording, while the owner waits for both to be clear
 * before it resizes or reads. writePosition says how many frames are ready.
 */
#include "audio/AudioRecorder.h"

#include "audio/BlockCopyHandshake.h"

namespace orvel
{

bool AudioRecorder::startRecording (int numChannels, int limitInFrames)
{
    if (numChannels < 1 || limitInFrames < 1 || ! waitUntilBlockCopiesSettle (recording, copying))
        return false;

    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != limitInFrames)
        buffer.setSize (numChannels, limitInFrames, false, true, false);
    if (! buffer.hasBeenCleared())
        buffer.clear();
    limit = limitInFrames;
    writePosition.store (0, std::memory_order_release);
    peak.store (0.0f);
    finished.store (false);
    // limit and the buffer's layout are plain fields; this store is what makes their new values
    // visible to the callback.
    recording.store (true);
    return true;
}

juce::AudioBuffer<float> AudioRecorder::copyRecording() const
{
    if (! waitUntilBlockCopiesSettle (recording, copying))
        return {};
    const int frames = getNumRecordedFrames();
    // When nothing was recorded, the copy has the channels but 0 frames.
    juce::AudioBuffer<float> out (buffer.getNumChannels(), frames);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.copyFrom (c, 0, buffer, c, 0, frames);
    return out;
}

void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                      float* const* outputChannelData, int numOutputChannels,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Done before the early returns below, so the outputs are silent on each path.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData != nullptr && outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // Announce the copy before looking at the flag, so the owner never reuses the buffer under it.
    copying.store (true);
    if (! recording.load() || numSamples < 1)
    {
        copying.store (false);
        return;
    }

    const int pos = writePosition.load (std::memory_order_relaxed);
    const int end = juce::jmin (limit, buffer.getNumSamples());
    // The last block is cut to fit: with a limit of 1000 and 960 frames written, a block of 64
    // gives 40, and the recording then ends.
    const int m = juce::jmin (numSamples, end - pos);
    if (m <= 0)
    {
        copying.store (false);
        return;
    }

    inputsSeen.store (numInputChannels);
    float blockPeak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        if (c < numInputChannels && inputChannelData != nullptr && inputChannelData[c] != nullptr)
        {
            buffer.copyFrom (c, pos, inputChannelData[c], m);
            const auto range = juce::FloatVectorOperations::findMinAndMax (inputChannelData[c], m);
            blockPeak = juce::jmax (blockPeak, std::abs (range.getStart()), std::abs (range.getEnd()));
        }
        else if (! buffer.hasBeenCleared())
        {
            // A channel without input gets silence here, so frames of an earlier recording cannot
            // show through.
            buffer.clear (c, pos, m);
        }
    }
    // A separate load and store is enough, since startRecording() resets the peak only while no
    // block is being copied.
    if (blockPeak > peak.load (std::memory_order_relaxed))
        peak.store (blockPeak);

    // Stored after the samples, with release order, so whoever reads this count also sees the
    // frames it covers.
    writePosition.store (pos + m, std::memory_order_release);
    if (pos + m >= end)
    {
        recording.store (false);
        finished.store (true);
    }
    copying.store (false);
}

void AudioRecorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        deviceSampleRate.store (device->getCurrentSampleRate());
}

void AudioRecorder::audioDeviceStopped()
{
    // finished is left alone, so a device that stops early does not count as having reached the
    // limit.
    recording.store (false);
}

} // namespace orvel
