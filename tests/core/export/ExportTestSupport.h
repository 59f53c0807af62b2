#pragma once

// Reading back what an export wrote.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orvel::test
{

/** The whole audio file in a buffer of its channels; empty when it cannot be read. */
inline juce::AudioBuffer<float> readExportedAudio (const juce::File& file, double* sampleRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

} // namespace orvel::test
