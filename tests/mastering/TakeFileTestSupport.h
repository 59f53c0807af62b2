#pragma once

// Small WAV files and special files for the take and capture tests.

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

namespace orvel::test
{

/** Writes a WAV whose sample i of channel c is (i % 100) / 1000 + c / 10; returns whether it
    worked. */
inline bool writeTestWav (const juce::File& file, double rate, int channels, int frames, int bits = 24)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer (channels, std::max (1, frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, (float) (i % 100) / 1000.0f + (float) c / 10.0f);
    return frames == 0 || writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

/** Cuts the last `bytes` bytes off a file, as an interrupted copy or a full disk leaves it. */
inline bool cutFileEnd (const juce::File& file, juce::int64 bytes)
{
    const auto size = file.getSize();
    return bytes <= size && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (size - bytes)) == 0;
}

inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** The names of the files in a folder (not recursive). */
inline juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

} // namespace orvel::test
