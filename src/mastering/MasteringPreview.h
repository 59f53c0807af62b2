#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace orvel::mastering
{

/** What the preview player plays in place of the live chain output. */
enum class PreviewMode : std::int32_t
{
    off = 0,
    first = 1,
    second = 2,
    reference = 3,
    difference = 4
};

/** A rendered comparison: immutable once shared (held through shared pointers to const). */
struct MasteringPreview
{
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> first;
    juce::AudioBuffer<float> second;
    juce::AudioBuffer<float> reference;
    /** Linear loudness-match gains for first, second and reference. */
    std::array<float, 3> matchGains { 1.0f, 1.0f, 1.0f };

    static bool isUsable (const juce::AudioBuffer<float>& buffer) noexcept
    {
        return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
    }
};

} // namespace orvel::mastering
