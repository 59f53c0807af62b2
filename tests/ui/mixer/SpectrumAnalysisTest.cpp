// The mixer's spectrum analysis: band edges, the decay of levels and peaks, where the capture
// plug-in goes on a track, and a sine rendered offline through a track measured against a
// direct Fourier transform of the same windowed block.

#include "audio/OwnPluginTestSupport.h"
#include "audio/SpectrumCapturePlugin.h"
#include "engine/model/PluginList.h"
#include "engine/playback/OfflineRenderer.h"
#include "ui/mixer/SpectrumAnalysis.h"
#include "ui/mixer/MixerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace orvel::test::spectrumAnalysisTest
{

namespace
{
constexpr int n = SpectrumAnalysis::blockSize;

/** Band values the way the analysis defines them, from a plain DFT in double precision of the
    block weighted by the Hann window scaled to a mean of 1. */
SpectrumAnalysis::Bands directBands (const float* block, double sampleRate)
{
    // The Hann weights are summed first because each sample is scaled by n / sum. That brings the
    // mean weight to 1, so windowing does not lower the measured level of a steady tone.
    std::vector<double> windowed ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
    for (int i = 0; i < n; ++i)
        windowed[(size_t) i] = block[i] * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1))) * n / sum;

    // Only bins 0 to n / 2 - 1 are kept. The bin at exactly half the sample rate is left out,
    // which is why the band limits below are clamped to n / 2 - 1.
    std::vector<double> magnitude ((size_t) n / 2);
    for (int k = 0; k < n / 2; ++k)
    {
        std::complex<double> acc;
        for (int i = 0; i < n; ++i)
            acc += windowed[(size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * i / n);
        magnitude[(size_t) k] = std::abs (acc);
    }

    SpectrumAnalysis::Bands bands {};
    const double binWidth = sampleRate / n;
    for (int b = 0; b < SpectrumAnalysis::numBands; ++b)
    {
        // 96 steps cover a ratio of 450, so edge (0) is 40 Hz, edge (96) is 18000 Hz and each band
        // is about 6.6 % wider in frequency than the one below.
        const auto edge = [] (int i) { return 40.0 * std::pow (450.0, i / 96.0); };
        int lo = juce::jlimit (0, n / 2 - 1, (int) (edge (b) / binWidth));
        int hi = juce::jlimit (0, n / 2 - 1, (int) (edge (b + 1) / binWidth));
        // A low band can be narrower than one bin, and both its edges then truncate to the same
        // index. Taking one bin avoids a division by zero below. At the upper clamp this gives hi
        // = n / 2, still a valid exclusive end.
        if (hi <= lo)
            hi = lo + 1;
        double mean = 0.0;
        for (int k = lo; k < hi; ++k)
            mean += magnitude[(size_t) k];
        // A full-scale sine centred on a bin has a magnitude of n / 2 there, so this division
        // makes it 1.0, or 0 dB.
        mean = mean / (hi - lo) / (n / 2);
        // The logarithm of zero is minus infinity, so silence is given the -90 dB floor directly.
        const double db = mean > 0.0 ? juce::jmax (-90.0, 20.0 * std::log10 (mean)) : -90.0;
        // Maps -90..0 dB onto 0..1 and cuts off anything louder. For example, -60 dB becomes 30 /
        // 90 = 0.333.
        bands[(size_t) b] = (float) ((juce::jmin (db, 0.0) + 90.0) / 90.0);
    }
    return bands;
}

struct SpectrumFixture : ::testing::Test
{
    // The tests insert TonePlugin by its type name, so the type is registered before any test body
    // runs.
    SpectrumFixture() { t.engine.getPluginManager().createBuiltInType<TonePlugin>(); }

    OwnPluginTestEngine t;
    // Declared after the engine it is made from, so it is destroyed before that engine.
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};
} // namespace

TEST (SpectrumBands, RunLogarithmicallyFrom40HzTo18kHzAndNeverAverageNoBins)
{
    EXPECT_FLOAT_EQ (SpectrumAnalysis::bandEdgeHz (0), 40.0f);
    EXPECT_NEAR (SpectrumAnalysis::bandEdgeHz (SpectrumAnalysis::numBands), 18000.0f, 0.5f);

    const double binWidth = 44100.0 / n;   // about 43.07 Hz
    struct Case
    {
        int band, lo, hi;
    };
    // The limits are edge / binWidth, truncated. For band 50, 963.7 / 43.07 = 22.4 gives 22 and
    // 1027 / 43.07 = 23.8 gives 23, with the upper limit exclusive.
    for (const auto c : { Case { 0, 0, 1 },        // 40..42.6 Hz: bin 0 only, hi forced to lo + 1
                          Case { 50, 22, 23 },     // 964..1027 Hz
                          Case { 95, 392, 417 } }) // 16.9..18 kHz
    {
        SCOPED_TRACE (c.band);
        const auto [lo, hi] = SpectrumAnalysis::bandBins (c.band, binWidth);
        EXPECT_EQ (lo, c.lo);
        EXPECT_EQ (hi, c.hi);
    }
    // Bins are only 7.8 Hz wide here, so 16.9 kHz would be bin 2162. Both limits clamp to 511, and
    // the one-bin minimum then moves the upper one to 512.
    const auto top = SpectrumAnalysis::bandBins (95, 8000.0 / n);   // above Nyquist at 8 kHz
    EXPECT_EQ (top.first, n / 2 - 1);
    EXPECT_EQ (top.second, n / 2);

    EXPECT_FLOAT_EQ (SpectrumAnalysis::magnitudeToValue (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (SpectrumAnalysis::magnitudeToValue (2.0f), 1.0f);
    EXPECT_NEAR (SpectrumAnalysis::magnitudeToValue (0.001f), 0.3333f, 1.0e-4f);   // -60 dB
    EXPECT_EQ (SpectrumAnalysis::magnitudeToValue (0.0f), 0.0f);
    // NaN is unequal to everything, itself included, so this passes only if the result is a real
    // zero.
    EXPECT_EQ (SpectrumAnalysis::magnitudeToValue (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (SpectrumBands, SilenceLetsLevelsFallBy07AndPeaksBy098PerBlock)
{
    SpectrumAnalysis analysis;
    std::vector<float> tone ((size_t) n), silence ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
        tone[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0);
    analysis.analyseBlock (tone.data(), 44100.0);
    // Plain auto makes copies, so these stay the values after the tone while the blocks below
    // change the analysis.
    const auto levels = analysis.getLevels();
    const auto peaks = analysis.getPeaks();
    ASSERT_GT (levels[51], 0.9f);
    EXPECT_EQ (levels, peaks) << "the first block lifts both";

    for (int block = 1; block <= 3; ++block)
    {
        analysis.analyseBlock (silence.data(), 44100.0);
        // The two outermost bands and the one holding the tone: 1000 Hz lies at bin 23.2, and band
        // 51 covers bins 23 and 24. After three silent blocks a level is at 0.343 of its start and
        // a peak at 0.941.
        for (int b : { 0, 51, 95 })
        {
            EXPECT_NEAR (analysis.getLevels()[(size_t) b], levels[(size_t) b] * std::pow (0.7f, (float) block), 1.0e-6f) << b;
            EXPECT_NEAR (analysis.getPeaks()[(size_t) b], peaks[(size_t) b] * std::pow (0.98f, (float) block), 1.0e-6f) << b;
        }
    }
    EXPECT_TRUE (analysis.isActive());
    // After three blocks of decay there is still something to show. Clearing drops the held peaks
    // at once instead of letting them fade.
    analysis.clear();
    EXPECT_FALSE (analysis.isActive());
    EXPECT_EQ (analysis.getPeaks()[51], 0.0f);
}

TEST_F (SpectrumFixture, TheCapturePluginGoesBeforeTheLastPluginAndIsReused)
{
    auto* track = edit->insertNewAudioTrack();
    auto& list = track->getPluginList();
    // A new track already has plug-ins of its own, so they are taken off from the front until the
    // list is empty.
    while (list.size() > 0)
        list.removePlugin (engine::Plugin::Ptr (list[0]));

    // An empty list takes it at 0.
    auto* first = SpectrumAnalysis::ensureCapture (*edit, *track);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (list.indexOf (first), 0);
    EXPECT_EQ (SpectrumAnalysis::ensureCapture (*edit, *track), first) << "found again, not made again";
    EXPECT_EQ (list.size(), 1);

    // With three plug-ins it goes at index 2.
    auto* other = edit->insertNewAudioTrack();   // the volume stage and the meter
    // The tone goes in front of the volume stage and the meter, so the capture plug-in lands
    // behind the volume stage and ahead of the meter.
    engine::test::insertAtStart<TonePlugin> (*edit, *other, TonePlugin::xmlTypeName);
    ASSERT_EQ (other->getPluginList().size(), 3);
    auto* capture = SpectrumAnalysis::ensureCapture (*edit, *other);
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (other->getPluginList().indexOf (capture), 2);
    EXPECT_FALSE (capture->isActive());
}

TEST_F (SpectrumFixture, ASineRenderedThroughATrackLiftsItsBandsLikeADirectTransform)
{
    auto* track = edit->insertNewAudioTrack();
    engine::test::insertAtStart<TonePlugin> (*edit, *track, TonePlugin::xmlTypeName);
    auto* capture = SpectrumAnalysis::ensureCapture (*edit, *track);
    ASSERT_NE (capture, nullptr);
    // A capture plug-in starts out inactive, as the test above checks, so it is switched on before
    // the first block is rendered.
    capture->setActive (true);

    SpectrumAnalysis analysis;
    engine::OfflineRenderer renderer (*edit, engine::test::renderOptions (0.2, 44100.0, 256));
    ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
    // Holds the whole render, with each block written at its own offset. The first n samples of it
    // can then be compared with the first analysed block.
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int analysed = 0;
    // Stops at the first analysed block, so no decay has been mixed into the levels. The
    // isFinished() check ends the loop even if the capture never delivers a block.
    while (analysed == 0 && ! renderer.isFinished())
    {
        const int before = (int) renderer.getSamplesRendered();
        renderer.renderNextBlock (out, before);
        const int blocks = analysis.feedFrom (*capture, 44100.0);
        EXPECT_TRUE (blocks == 0 || renderer.getSamplesRendered() >= n) << "under 1024 frames nothing is analysed";
        analysed += blocks;
    }
    ASSERT_EQ (analysed, 1);
    EXPECT_EQ (renderer.getSamplesRendered(), n) << "the first block is analysed as soon as it is complete";
    ASSERT_NEAR (out.getMagnitude (0, 0, n), 1.0f, 1.0e-3f) << "the track plays the sine at full scale";

    const auto expected = directBands (out.getReadPointer (0), 44100.0);
    const auto& levels = analysis.getLevels();
    float loudest = 0.0f;
    for (size_t b = 0; b < levels.size(); ++b)
    {
        // A difference of 0.01 on the 0..1 scale is 0.9 dB.
        EXPECT_NEAR (levels[b], expected[b], 0.01f) << "band " << b;
        loudest = juce::jmax (loudest, levels[b]);
    }
    EXPECT_GT (loudest, 0.95f) << "the bands at 1 kHz reach about 0 dB";
    EXPECT_GT (levels[51], 0.95f);
    EXPECT_LT (levels[20], 0.5f) << "far from the tone the window keeps the bands low";
    EXPECT_EQ (analysis.getPeaks(), levels);
}

} // namespace orvel::test::spectrumAnalysisTest
