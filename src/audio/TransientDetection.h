#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace orvel
{

/** True when the samples a and b (neighbours) cross zero: a sign change between them, or an a
    that is practically zero. */
inline bool isZeroCrossingPair (float a, float b) noexcept
{
    return (a >= 0.0f && b < 0.0f) || (a < 0.0f && b >= 0.0f) || std::abs (a) < 0.000001f;
}

/** The position of the zero crossing of channel 0 nearest to `position` within `window` samples
    on either side (the earlier one of two equally near), or `position` itself when there is
    none. The result is not clamped. */
std::int64_t snapToZeroCrossing (const juce::AudioBuffer<float>& audio, std::int64_t position, std::int64_t window);

/** Onsets of channel 0 for slicing, in ascending order and beginning with 0: rises of the level
    of 1024-sample frames (512 apart) that stand out by a threshold set by the sensitivity (0 to
    1; higher finds more), at least 50 ms apart and moved to a zero crossing within 1024
    samples. Empty for audio of fewer than three frames or a sample rate of 0 or less. */
std::vector<std::int64_t> detectTransients (const juce::AudioBuffer<float>& audio, double sampleRate, float sensitivity);

} // namespace orvel
