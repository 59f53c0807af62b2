#pragma once

// Reference renders kept as FLAC files: samples stored as multiples of 2^-19 in 24-bit FLAC (four
// low bits unused), so a stored render is within 2^-20 (-120 dBFS) of the one it was made from and
// the files stay small; and the worst sample difference between a render and its reference.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace orvel::test::golden
{

constexpr double step = 1.0 / 524288.0;
constexpr int shift = 12; // 2^-19 steps into left-justified 32-bit samples

/** True when the environment variable of that name is "1": a run that writes its references anew
    from the code as it stands (only for an intended change of sound). */
inline bool rewriteRequested (const char* variable)
{
    const char* value = std::getenv (variable);
    return value != nullptr && juce::String (value) == "1";
}

inline bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 8));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    std::vector<std::vector<int>> ints ((size_t) channels, std::vector<int> ((size_t) frames));
    std::vector<const int*> pointers;
    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < frames; ++i)
        {
            const auto q = (int) std::lround (audio.getSample (ch, i) / step);
            ints[(size_t) ch][(size_t) i] = (int) ((unsigned int) q << shift);
        }
        pointers.push_back (ints[(size_t) ch].data());
    }
    pointers.push_back (nullptr);
    return writer->write (pointers.data(), frames);
}

/** The stored render, or an empty buffer when the file is missing or not of that shape. */
inline juce::AudioBuffer<float> read (const juce::File& file, int channels, int frames)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || (int) reader->numChannels != channels || reader->lengthInSamples != frames)
        return {};

    std::vector<std::vector<int>> ints ((size_t) channels, std::vector<int> ((size_t) frames));
    std::vector<int*> pointers;
    for (auto& channel : ints)
        pointers.push_back (channel.data());
    pointers.push_back (nullptr);
    if (! reader->read (pointers.data(), channels, 0, frames, false))
        return {};

    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, (float) ((ints[(size_t) ch][(size_t) i] >> shift) * step));
    return audio;
}

/** The largest absolute sample difference between two renders of the same shape, and where. */
struct Difference
{
    double worst = 0.0;
    int channel = 0, frame = 0;

    double decibels() const { return juce::Decibels::gainToDecibels (worst, -300.0); }
};

inline Difference compare (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& reference)
{
    Difference d;
    for (int ch = 0; ch < juce::jmin (rendered.getNumChannels(), reference.getNumChannels()); ++ch)
        for (int i = 0; i < juce::jmin (rendered.getNumSamples(), reference.getNumSamples()); ++i)
        {
            const double diff = std::abs ((double) rendered.getSample (ch, i) - (double) reference.getSample (ch, i));
            if (! (diff <= d.worst)) // also catches NaN
            {
                d.worst = std::isfinite (diff) ? diff : 1.0e9;
                d.channel = ch;
                d.frame = i;
            }
        }
    return d;
}

} // namespace orvel::test::golden
