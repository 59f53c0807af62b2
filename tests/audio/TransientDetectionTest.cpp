/*
 * Feeds generated audio to detectTransients and snapToZeroCrossing and checks the sample positions
 * they return. Noise, decaying bursts and positive pulses each bring out a different property: the
 * minimum length, the accuracy of the onsets, and the order of the results when snapping moves
 * them. Detection is expected to place onsets on zero crossings, which is why the snap is also
 * tested alone on a small buffer with two known crossings. The random signals use fixed seeds so
 * that a failure can be repeated.
 */
#include "audio/TransientDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace transientDetectionTest
{

using namespace orvel;

namespace
{
juce::AudioBuffer<float> noise (int numSamples, unsigned seed, float level = 0.3f)
{
    juce::AudioBuffer<float> b (1, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-level, level);
    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, d (rng));
    return b;
}

/** Silence with 100 ms decaying 440 Hz bursts starting at the given seconds. */
juce::AudioBuffer<float> bursts (double seconds, double rate, std::initializer_list<double> onsets, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
    b.clear();
    for (double onset : onsets)
    {
        // Rounded in the same way as the expected positions in the burst test, so both sides mean
        // the same sample.
        const int start = (int) std::lround (onset * rate);
        const int length = (int) (0.1 * rate);
        // The second condition cuts off a burst that would run past the end of the buffer.
        for (int i = 0; i < length && start + i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // The level falls from 0.8 to about 0.11 over the 100 ms, and the sine starts at zero,
            // so each burst begins at a crossing.
            const auto v = (float) (0.8 * std::exp (-t * 20.0) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
            // Adds instead of overwriting, because bursts closer than 100 ms overlap, as those at
            // 0.5 and 0.53 seconds do.
            for (int c = 0; c < channels; ++c)
                b.addSample (c, start + i, v);
        }
    }
    return b;
}
} // namespace

TEST (TransientDetection, ShortAudioAndSilenceGiveTheirFixedAnswers)
{
    struct Case
    {
        int numSamples;
        bool silent;
        std::vector<std::int64_t> expected;
    };
    // The shortest audio that gets an answer is 2048 samples; at 2047 the result is empty. Ten
    // seconds of silence still gives the single position 0, so a start is reported even without an
    // onset.
    const Case cases[] = {
        { 0, false, {} },       { 1000, false, {} },   { 2047, false, {} }, { 2048, false, { 0 } },
        { 2559, false, { 0 } }, { 441000, true, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numSamples);
        auto audio = noise (c.numSamples, 7);
        if (c.silent)
            audio.clear();
        EXPECT_EQ (detectTransients (audio, 44100.0, 0.5f), c.expected);
    }
    // A rate of zero and a buffer without channels both give an empty list, even though this noise
    // is long enough.
    EXPECT_TRUE (detectTransients (noise (44100, 3), 0.0, 0.5f).empty());
    EXPECT_TRUE (detectTransients (juce::AudioBuffer<float>(), 44100.0, 0.5f).empty());
}

TEST (TransientDetection, BurstsAreFoundNearTheirOnsetsOnZeroCrossings)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto audio = bursts (2.0, rate, { 0.5, 1.0, 1.5 }, 2);
        const auto found = detectTransients (audio, rate, 0.5f);
        // Position 0 comes first in the result, so three bursts make four entries and burst i is
        // found at index i + 1.
        ASSERT_EQ (found.size(), 4u);
        EXPECT_EQ (found[0], 0);
        const double onsets[] = { 0.5, 1.0, 1.5 };
        for (int i = 0; i < 3; ++i)
        {
            const auto expected = (std::int64_t) std::lround (onsets[i] * rate);
            // The allowance of 1024 samples is about 23 ms at 44100 Hz and 21 ms at 48000 Hz.
            EXPECT_LE (std::abs (found[(size_t) i + 1] - expected), 1024) << i;
            const auto k = (int) found[(size_t) i + 1];
            EXPECT_TRUE (isZeroCrossingPair (audio.getSample (0, k), audio.getSample (0, k + 1))) << i;
        }
    }
}

TEST (TransientDetection, OnsetsCloserThan50msGiveOne)
{
    // The onsets are 30 ms apart, 1323 samples, while 50 ms is 2205 samples. The result is
    // position 0 and one onset near sample 22050.
    const auto audio = bursts (1.0, 44100.0, { 0.5, 0.53 });
    const auto found = detectTransients (audio, 44100.0, 0.5f);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_LE (std::abs (found[1] - 22050), 1024);
}

TEST (TransientDetection, PositionsStayAscendingAndInsideTheAudioAtLowRates)
{
    // At 16 kHz the 50 ms gap (800 samples) is shorter than the snap window: positive pulses
    // without crossings move every snap back into the silence before them.
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        juce::AudioBuffer<float> audio (1, 16000 * 3);
        audio.clear();
        std::uniform_int_distribution<int> gap (700, 1400), length (200, 900);
        std::uniform_real_distribution<float> level (0.2f, 1.0f);
        // Pulses start 700 to 1400 samples apart, on both sides of the 800 sample gap. A pulse of
        // up to 900 samples can reach past the next start, where the later one overwrites it.
        for (int at = 1000; at < audio.getNumSamples() - 1000; at += gap (rng))
        {
            const int n = length (rng);
            const float v = level (rng);
            for (int i = 0; i < n && at + i < audio.getNumSamples(); ++i)
                audio.setSample (0, at + i, v);
        }
        for (float sensitivity : { 0.0f, 0.5f, 1.0f })
        {
            const auto found = detectTransients (audio, 16000.0, sensitivity);
            ASSERT_FALSE (found.empty());
            EXPECT_EQ (found.front(), 0);
            // The comparison is strict, so two onsets that snap to the same sample would fail here
            // as well as two in the wrong order.
            for (size_t i = 1; i < found.size(); ++i)
                EXPECT_GT (found[i], found[i - 1]);
            EXPECT_LT (found.back(), audio.getNumSamples());
        }
    }
}

TEST (TransientDetection, SnapFindsTheNearestCrossing)
{
    juce::AudioBuffer<float> audio (1, 40);
    // Positive everywhere except for sign changes after samples 10 and 20 (so pairs 10 and 20 cross).
    for (int i = 0; i < 40; ++i)
        audio.setSample (0, i, (i > 10 && i <= 20) ? -0.5f : 0.5f);
    struct Case
    {
        std::int64_t t, window, expected;
    };
    // From 15 both crossings are 5 away and the earlier one wins. From 17 the crossing at 20 is 3
    // away, while the one at 10 lies outside the window of 5.
    const Case cases[] = {
        { 12, 5, 10 },   // nearest
        { 15, 6, 10 },   // equally near 10 and 20: the earlier
        { 17, 5, 20 },
        { 30, 5, 30 },   // none within the window
        { 100, 5, 100 }, // beyond the audio: no pair in the window
        { 19, 0, 19 },   // an empty window
    };
    // When no crossing is in reach the position comes back unchanged. That holds even for 100,
    // which lies past the end of the 40 samples, so the result is not clamped to the audio.
    for (const auto& c : cases)
        EXPECT_EQ (snapToZeroCrossing (audio, c.t, c.window), c.expected) << c.t << " w " << c.window;
    // With no channels there is no sample to look at, and the position is again returned as it
    // was.
    EXPECT_EQ (snapToZeroCrossing (juce::AudioBuffer<float>(), 5, 1024), 5);
}

} // namespace transientDetectionTest
