/*
 * Finds places in channel 0 where the sound suddenly gets louder, for cutting audio into slices.
 * The detector measures the level of overlapping frames, turns neighbouring levels into rises, and
 * picks local peaks above a threshold taken from the mean and spread of those rises. Picked
 * positions then go through the zero-crossing search. Neither function keeps state between calls.
 */
#include "audio/TransientDetection.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
constexpr int transientFrameLength = 1024;
constexpr int transientFrameHop = 512;
constexpr std::int64_t transientSnapWindow = 1024;
} // namespace

std::int64_t snapToZeroCrossing (const juce::AudioBuffer<float>& audio, std::int64_t position, std::int64_t window)
{
    const std::int64_t numSamples = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    if (numSamples <= 0)
        return position;

    const auto lo = std::max<std::int64_t> (position - window, 0);
    // hi is exclusive and cut at the end of the audio, so that x[k + 1] below stays inside it.
    // With position 1000 and window 10 the range is 990 to 1011 and k runs from 990 to 1009.
    const auto hi = std::min<std::int64_t> (position + window + 1, numSamples);
    if (hi - lo <= 1)
        return position;

    const float* x = audio.getReadPointer (0);
    // One more than the window, so a crossing exactly window samples back still counts as nearer.
    std::int64_t best = window + 1;
    std::int64_t found = position;
    for (auto k = lo; k <= hi - 2; ++k)
    {
        if (! isZeroCrossingPair (x[k], x[k + 1]))
            continue;
        const auto distance = k > position ? k - position : position - k;
        if (distance < best)
        {
            best = distance;
            found = k;
        }
    }
    return found;
}

std::vector<std::int64_t> detectTransients (const juce::AudioBuffer<float>& audio, double sampleRate, float sensitivity)
{
    std::vector<std::int64_t> positions;
    const std::int64_t numSamples = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    if (! (sampleRate > 0.0) || numSamples <= 0)
        return positions;

    const std::int64_t numFrames = numSamples >= transientFrameLength
                                       ? (numSamples - transientFrameLength) / transientFrameHop + 1
                                       : 0;
    if (numFrames < 3)
        return positions;

    // Level of each frame, summed in single precision; then its rise to the next frame.
    const float* x = audio.getReadPointer (0);
    // rise[i] compares frame i with frame i + 1. Three frames give two rises, too few for the peak
    // search, and the result is then just 0.
    std::vector<float> rise ((size_t) numFrames - 1);
    float previousLevel = 0.0f;
    for (std::int64_t f = 0; f < numFrames; ++f)
    {
        const float* frame = x + f * transientFrameHop;
        float sum = 0.0f;
        for (int i = 0; i < transientFrameLength; ++i)
            sum += frame[i] * frame[i];
        const float level = std::sqrt (sum / (float) transientFrameLength);
        if (f > 0)
            rise[(size_t) f - 1] = std::max (0.0f, level - previousLevel);
        previousLevel = level;
    }

    const auto m = (std::int64_t) rise.size();
    if (m >= 3)
    {
        double sum = 0.0;
        for (float r : rise)
            sum += r;
        const double mean = sum / (double) m;
        double squares = 0.0;
        for (float r : rise)
            squares += ((double) r - mean) * ((double) r - mean);
        const double spread = std::sqrt (squares / (double) m);

        // Sensitivity 0 asks for 3 spreads above the mean, 0.5 for 1.75 and 1 for 0.5. In silence
        // the rises equal the threshold of 0, and the strict comparison below finds nothing.
        const auto threshold = (float) ((3.0 - 2.5 * (double) sensitivity) * spread + mean);
        const auto minimumGap = (std::int64_t) (0.05 * sampleRate);

        for (std::int64_t i = 1; i <= m - 2; ++i)
        {
            const float r = rise[(size_t) i];
            if (! (r > threshold && r >= rise[(size_t) i - 1] && r >= rise[(size_t) i + 1]))
                continue;

            // Start of the louder frame: rise 1 leads into frame 2, at sample 1024.
            const std::int64_t candidate = (i + 1) * transientFrameHop;
            if (! positions.empty() && candidate - positions.back() < minimumGap)
                continue;

            const auto snapped = std::clamp<std::int64_t> (snapToZeroCrossing (audio, candidate, transientSnapWindow),
                                                           0, numSamples - 1);
            // The snap can move a position back past the previous one when the gap is shorter
            // than the snap window (low sample rates): such a position is dropped.
            if (! positions.empty() && snapped <= positions.back())
                continue;
            positions.push_back (snapped);
        }
    }

    // A first onset at 1024 can snap back to 0; the test keeps 0 from being listed twice.
    if (positions.empty() || positions.front() != 0)
        positions.insert (positions.begin(), 0);
    return positions;
}

} // namespace orvel
