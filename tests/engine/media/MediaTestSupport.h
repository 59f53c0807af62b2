#pragma once

// Audio files for the media tests: sines and ramps written as 32-bit float WAV, so what a
// reader gives back can be compared sample for sample.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

namespace orvel::engine::test
{

/** Writes numChannels channels of frames produced by signal(frame, channel). */
inline bool writeWavFile (const juce::File& file, double rate, int numFrames, int numChannels,
                          const std::function<float (int, int)>& signal)
{
    file.deleteFile();
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (c, i, signal (i, c));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) numChannels, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, numFrames);
}

inline bool writeSineFile (const juce::File& file, double rate, double frequency, double seconds, int numChannels = 1,
                           float amplitude = 0.5f)
{
    return writeWavFile (file, rate, (int) std::llround (seconds * rate), numChannels, [=] (int i, int) {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    });
}

/** Frame i holds (i + 1) / numFrames: every frame is different, so positions can be read off. */
inline bool writeRampFile (const juce::File& file, double rate, int numFrames)
{
    return writeWavFile (file, rate, numFrames, 1, [=] (int i, int) { return (float) (i + 1) / (float) numFrames; });
}

/** Index of the last sample whose magnitude exceeds the threshold, -1 when none does. */
inline int lastSampleAbove (const juce::AudioBuffer<float>& b, int channel, float threshold)
{
    for (int i = b.getNumSamples(); --i >= 0;)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

} // namespace orvel::engine::test
