#pragma once

// Audio files as damage leaves them, built in the test: WAV headers written by hand (any channel
// count, rate or sample format, also what no writer would make), files cut short, and float
// samples that are not numbers or far beyond full scale.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace orvel::test
{

/** A WAV file's bytes, header and all: `channels` channels at `rate` Hz, 16-bit PCM or 32-bit
    float, frame i of channel c holding sample (i, c). */
inline juce::MemoryBlock wavBytes (int channels, std::uint32_t rate, bool isFloat, int frames,
                                   const std::function<float (int, int)>& sample)
{
    const int bytesPerSample = isFloat ? 4 : 2;
    const auto dataBytes = (std::uint32_t) (frames * channels * bytesPerSample);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) (isFloat ? 3 : 1));
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (std::uint32_t) (channels * bytesPerSample)));
    out.writeShort ((short) (channels * bytesPerSample));
    out.writeShort ((short) (bytesPerSample * 8));
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const float v = sample (i, c);
            if (isFloat)
                out.writeFloat (v);
            else
                out.writeShort ((short) juce::jlimit (-32768.0f, 32767.0f, std::round (v * 32767.0f)));
        }
    return out.getMemoryBlock();
}

/** An AIFF file's bytes: 16-bit mono at 44.1 kHz, `frames` frames of silence after a marker
    chunk that holds `markers` markers (8 bytes each, no names). */
inline juce::MemoryBlock aiffBytesWithMarkers (int markers, int frames)
{
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian (frames);
    body.writeShortBigEndian (16);
    const unsigned char rate44100[10] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    body.write (rate44100, 10);
    body.write ("MARK", 4);
    body.writeIntBigEndian (2 + 8 * markers);
    body.writeShortBigEndian ((short) markers);
    for (int i = 0; i < markers; ++i)
    {
        body.writeShortBigEndian ((short) (i + 1));
        body.writeIntBigEndian (0);
        body.writeShortBigEndian (0); // an empty name and its pad byte
    }
    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + 2 * frames);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        body.writeShortBigEndian (0);

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out.write (body.getData(), body.getDataSize());
    return out.getMemoryBlock();
}

/** The sample the damaged float file holds at frame i: NaN, +inf, +1e20, -1e20, over and over. */
inline float damagedSample (int i, int)
{
    switch (i % 4)
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return 1.0e20f;
        default: return -1.0e20f;
    }
}

/** A sine of 440 Hz at the given level, for frame i. */
inline std::function<float (int, int)> sineAt (double rate, float level = 0.5f)
{
    return [rate, level] (int i, int) { return level * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate); };
}

/** Writes the bytes, the first `keep` of them when keep is not negative. */
inline bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes, juce::int64 keep = -1)
{
    file.getParentDirectory().createDirectory();
    const auto size = keep < 0 ? bytes.getSize() : (size_t) juce::jmin ((juce::int64) bytes.getSize(), keep);
    return file.replaceWithData (bytes.getData(), size);
}

/** Keeps the first `count` bytes of a file. */
inline bool keepFirstBytes (const juce::File& file, juce::int64 count)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && writeBytes (file, bytes, count);
}

/** Keeps the first `fraction` of a file's bytes, as an interrupted copy leaves it. */
inline bool keepFirstPart (const juce::File& file, double fraction)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && writeBytes (file, bytes, (juce::int64) ((double) bytes.getSize() * fraction));
}

/** The largest magnitude in the buffer, infinite when any sample is not a number. */
inline float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float v = audio.getSample (c, i);
            if (! std::isfinite (v))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (v));
        }
    return peak;
}

} // namespace orvel::test
