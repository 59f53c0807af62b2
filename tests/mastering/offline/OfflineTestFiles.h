#pragma once

// WAV fixtures, command-line tool runs (sox, soxi) and read-backs for the offline mastering tests.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace orvel::mastering::test
{

using Channels = std::vector<std::vector<float>>;

/** Writes the channels as a WAV of the given bits (32 = float); false when it failed. */
inline bool writeWav (const juce::File& file, const Channels& channels, double rate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr || channels.empty())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    pointers.push_back (nullptr);
    return writer->writeFromFloatArrays (pointers.data(), (int) channels.size(), (int) channels[0].size());
}

/** A sine of the given peak level with 20 ms raised-cosine fades, the same on every channel. */
inline Channels fadedSine (int numChannels, double rate, double frequency, double peakDb, double seconds,
                           double phaseDegrees = 0.0)
{
    const auto frames = (int) std::llround (seconds * rate);
    const int fadeFrames = (int) std::llround (0.02 * rate);
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    std::vector<float> one ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const int edge = std::min (i, frames - 1 - i);
        const double fade = edge < fadeFrames ? 0.5 - 0.5 * std::cos (M_PI * edge / fadeFrames) : 1.0;
        one[(size_t) i] = (float) (fade * amplitude * std::cos (2.0 * M_PI * frequency * i / rate + phaseDegrees * M_PI / 180.0));
    }
    return Channels ((size_t) numChannels, one);
}

/** Reads a whole audio file into floats; empty when it cannot be read. */
inline Channels readWav (const juce::File& file, double* rate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    Channels channels ((size_t) reader->numChannels);
    for (int c = 0; c < (int) reader->numChannels; ++c)
        channels[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return channels;
}

/** Runs a program with the arguments (no shell) and returns its standard output (with its error
    output too when asked: sox writes its statistics there). */
inline juce::String runTool (const juce::StringArray& arguments, int* exitCode = nullptr, bool withErrors = false)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0)))
        return {};
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();
    return text;
}

/** One field of `soxi` for a file ("-r" rate, "-c" channels, "-s" samples, "-b" bits, "-e" encoding). */
inline juce::String soxiField (const juce::File& file, const char* option)
{
    return runTool ({ "soxi", option, file.getFullPathName() }).trim();
}

/** The value on the line of `sox FILE -n stats` that starts with the label (first column). */
inline double soxStat (const juce::File& file, const juce::String& label)
{
    const auto text = runTool ({ "sox", file.getFullPathName(), "-n", "stats" }, nullptr, true);
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (label, false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    return std::nan ("");
}

} // namespace orvel::mastering::test
