#pragma once

// A short mono sine as a 16-bit WAV file, for tests that need audio on disk.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace orvel::test
{

inline juce::File writeTestTone (const juce::File& file, int numSamples = 4410, double sampleRate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

} // namespace orvel::test
