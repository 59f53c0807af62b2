#pragma once

// Source signals, ffmpeg runs and byte-level file helpers for the MP3 codec tests.

#include "mastering/offline/OfflineTestFiles.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <random>

namespace orvel::mastering::test
{

/** Low-passed white noise (two one-pole passes near 4 kHz) at about -12 dBFS RMS: aperiodic, so
    a cross-correlation has one clear peak. Every channel gets its own noise. */
inline Channels lowPassedNoise (int numChannels, double rate, int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    const double a = std::exp (-2.0 * M_PI * 4000.0 / rate);
    Channels channels ((size_t) numChannels, std::vector<float> ((size_t) frames));
    for (auto& channel : channels)
    {
        double s1 = 0.0, s2 = 0.0;
        for (auto& sample : channel)
        {
            s1 = (1.0 - a) * normal (random) + a * s1;
            s2 = (1.0 - a) * s1 + a * s2;
            sample = (float) (s2 * 2.0);
        }
    }
    return channels;
}

/** A square wave of the given amplitude, the same on every channel. */
inline Channels squareWave (int numChannels, double rate, double frequency, float amplitude, int frames)
{
    std::vector<float> one ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        one[(size_t) i] = std::fmod (i * frequency / rate, 1.0) < 0.5 ? amplitude : -amplitude;
    return Channels ((size_t) numChannels, one);
}

inline bool ffmpegAvailable()
{
    int exitCode = -1;
    runTool ({ "ffmpeg", "-hide_banner", "-version" }, &exitCode);
    return exitCode == 0;
}

/** Decodes an MP3 with ffmpeg into a 32-bit float WAV; false when ffmpeg failed. */
inline bool decodeWithFfmpeg (const juce::File& mp3, const juce::File& wav)
{
    int exitCode = -1;
    runTool ({ "ffmpeg", "-hide_banner", "-v", "error", "-y", "-i", mp3.getFullPathName(), "-c:a", "pcm_f32le",
               wav.getFullPathName() },
             &exitCode, true);
    return exitCode == 0 && wav.existsAsFile();
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

} // namespace orvel::mastering::test
