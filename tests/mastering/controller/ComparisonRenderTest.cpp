#include "TestSupport.h"
#include "mastering/controller/ComparisonRender.h"
#include "mastering/offline/OfflineTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace comparisonRenderTest
{

using namespace orvel::mastering;
using orvel::mastering::test::fadedSine;
using orvel::mastering::test::writeWav;

namespace
{
MasteringTake sineTake (const juce::File& file, double rate, double seconds, double frequency = 1000.0)
{
    EXPECT_TRUE (writeWav (file, fadedSine (2, rate, frequency, -6.0, seconds), rate, 32));
    MasteringTake take;
    EXPECT_TRUE (probeTakeFile (file, take).isEmpty());
    return take;
}

/** Where the cosine of the given frequency in the buffer's first channel starts, in samples
    of the buffer's rate (0 when it starts at the buffer's first sample). */
double cosineLagSamples (const juce::AudioBuffer<float>& buffer, double frequency, double rate)
{
    const double w = 2.0 * M_PI * frequency / rate;
    double in = 0.0, quad = 0.0;
    const int skip = (int) (0.05 * rate); // past the fade-in
    const int count = (int) (std::floor ((buffer.getNumSamples() - 2 * skip) * frequency / rate) * rate / frequency);
    for (int j = skip; j < skip + count; ++j)
    {
        in += buffer.getSample (0, j) * std::cos (w * j);
        quad += buffer.getSample (0, j) * std::sin (w * j);
    }
    return std::atan2 (quad, in) / w;
}
} // namespace

// A 44.1 kHz take in a 48 kHz host: the region has n x 48000 / 44100 samples, and with the
// interpolator's 109 late outputs dropped the sine starts where it should (one output more or
// less would move it by a whole sample).
TEST (ComparisonRender, ResampledRegionLinesUpWithTheSource)
{
    orvel::test::TempFolder folder;
    const auto take = sineTake (folder / "take.wav", 44100.0, 3.0);

    juce::AudioBuffer<float> region;
    ASSERT_TRUE (readPreviewRegion (take, region, 0.0, 48000.0).wasOk());
    ASSERT_EQ (region.getNumChannels(), 2);
    EXPECT_EQ (region.getNumSamples(), (int) (132300.0 * 48000.0 / 44100.0));
    EXPECT_NEAR (cosineLagSamples (region, 1000.0, 48000.0), 0.0, 0.3);
    EXPECT_NEAR (region.getMagnitude (0, 24000, 48000), std::pow (10.0, -6.0 / 20.0), 0.01);

    // Without conversion the samples are copied.
    ASSERT_TRUE (readPreviewRegion (take, region, 0.0, 44100.0).wasOk());
    EXPECT_EQ (region.getNumSamples(), 132300);
    EXPECT_NEAR (cosineLagSamples (region, 1000.0, 44100.0), 0.0, 0.01);
}

TEST (ComparisonRender, RegionStartsAndLengths)
{
    orvel::test::TempFolder folder;
    auto take = sineTake (folder / "Eight.wav", 48000.0, 8.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double start;
        int samples; // 0: refused
    };
    const Case cases[] = { { 7.0, 48000 }, { 0.0, 8 * 48000 }, { nan, 8 * 48000 }, { -3.0, 8 * 48000 }, { 10.0, 0 }, { 8.0, 0 } };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> region;
        const auto result = readPreviewRegion (take, region, c.start, 48000.0);
        if (c.samples == 0)
            EXPECT_EQ (result.getErrorMessage(), "Preview start is beyond the end of Eight. Choose an earlier time.") << c.start;
        else
            EXPECT_EQ (region.getNumSamples(), c.samples) << c.start;
    }

    // At most twelve seconds, mono made two-channel.
    const auto longFile = folder / "long.wav";
    ASSERT_TRUE (writeWav (longFile, fadedSine (1, 32000.0, 200.0, -6.0, 15.0), 32000.0, 16));
    ASSERT_TRUE (probeTakeFile (longFile, take).isEmpty());
    juce::AudioBuffer<float> region;
    ASSERT_TRUE (readPreviewRegion (take, region, 1.0, 32000.0).wasOk());
    EXPECT_EQ (region.getNumSamples(), 12 * 32000);
    EXPECT_EQ (region.getNumChannels(), 2);
    EXPECT_GT (region.getMagnitude (1, 0, region.getNumSamples()), 0.4f);

    take.file = folder / "gone.wav";
    EXPECT_EQ (readPreviewRegion (take, region, 0.0, 48000.0).getErrorMessage(), "Could not open preview audio.");
}

TEST (ComparisonRender, MatchGainsFollowTheQuietestUsableSignal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::array<float, 3> loudness;
        std::array<float, 3> gains;
    };
    const float minus5dB = std::pow (10.0f, -5.0f / 20.0f), minus36dB = std::pow (10.0f, -36.0f / 20.0f);
    const Case cases[] = {
        { { -14.0f, -9.0f, -100.0f }, { 1.0f, minus5dB, 1.0f } },     // a louder master is brought down
        { { -50.0f, 0.0f, -100.0f }, { 1.0f, minus36dB, 1.0f } },     // by at most 36 dB
        { { nan, -9.0f, -14.0f }, { 1.0f, minus5dB, 1.0f } },         // a silent take does not set the target
        { { -100.0f, -90.0f, -100.0f }, { 1.0f, 1.0f, 1.0f } },       // nothing usable: nothing changes
        { { 3.0f, 5.0f, -100.0f }, { std::pow (10.0f, -3.0f / 20.0f), std::pow (10.0f, -5.0f / 20.0f), 1.0f } }, // target at most 0
    };
    for (const auto& c : cases)
    {
        const auto gains = previewMatchGains (c.loudness);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (gains[i], c.gains[i], 1e-4f) << c.loudness[0] << " " << c.loudness[1] << " #" << i;
    }
    EXPECT_NEAR (minus5dB, 0.562f, 0.001f);
}

TEST (ComparisonRender, LoudnessOfAnEmptyBufferIsMinus100)
{
    EXPECT_EQ (measurePreviewLoudness (juce::AudioBuffer<float>(), 48000.0), -100.0f);
    juce::AudioBuffer<float> tone (2, 48000 * 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.5f * (float) std::sin (2.0 * M_PI * 997.0 * i / 48000.0));
    // A 997 Hz sine at -6 dBFS on both channels measures about -6 - 3 + 3 LUFS.
    EXPECT_NEAR (measurePreviewLoudness (tone, 48000.0), -6.0f, 0.3f);
}

} // namespace comparisonRenderTest
