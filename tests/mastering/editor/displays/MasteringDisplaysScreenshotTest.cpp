/*
 * Renders four mastering displays from processed audio and saves one picture of each. Every test
 * builds a settings state, runs three seconds of generated noise through a TappedChain and checks
 * the resulting meters and snapshot first, which tells a dull picture apart from a chain that had
 * no effect. The feed helper then hands the same settings, meters and snapshot to the display, and
 * the screenshot is taken at the size given to feed. In each test the look and feel is created
 * before the display and detached from it at the end.
 */
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringDynamicsVisual.h"
#include "mastering/editor/displays/MasteringEQVisual.h"
#include "mastering/editor/displays/MasteringImagerVisual.h"
#include "mastering/editor/displays/MasteringMaximizerVisual.h"
#include "mastering/editor/displays/TappedChainSupport.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <random>

namespace orvel::mastering::masteringDisplaysScreenshotTest
{
namespace
{
using namespace orvel::mastering::test;

/** Pink noise (white noise through a sum of first-order low passes), about -18 dBFS RMS. */
Stereo pinkNoise (double rate, double seconds)
{
    Stereo s ((size_t) (rate * seconds));
    // One generator with a fixed seed serves both channels, left first. The noise repeats from run
    // to run, and the right channel continues the sequence where the left one stopped, so the two
    // are independent. At 48 kHz and three seconds each channel gets 144000 samples.
    std::mt19937 random (17);
    std::normal_distribution<float> white (0.0f, 1.0f);
    for (auto* channel : { &s.left, &s.right })
    {
        // The filter states restart at zero for each channel, so no tail of the left one leaks
        // into the right.
        float b0 = 0, b1 = 0, b2 = 0;
        for (auto& x : *channel)
        {
            const float w = white (random);
            // Each state is a one-pole low pass. At 48 kHz the decay factors put the corners near
            // 18 Hz, 288 Hz and 4.3 kHz, and their staggered sum approximates pink noise's fall of
            // 3 dB per octave.
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            x = 0.04f * (b0 + b1 + b2 + w * 0.1848f);
        }
    }
    return s;
}

/** Sizes the display and shows it the chain's settings, meters and picture. */
template <typename Display>
void feed (Display& display, const MasteringState& settings, const TappedChain& chain, int width, int height)
{
    display.setSize (width, height);
    // The state goes in before the meters because a switch between broadband and multiband form
    // hides the dynamics display's reductions until the next meters arrive. In the opposite order
    // its bars would be missing.
    display.setState (settings);
    display.setMeters (chain.meters);
    display.setSnapshot (chain.visual);
}

int countBinsAbove (const std::array<float, MasteringVisualSnapshot::numBands>& spectrum, float db)
{
    int n = 0;
    // The comparison is strict and false for NaN, so an unusable bin is not counted.
    for (const float v : spectrum)
        n += v > db ? 1 : 0;
    return n;
}

TEST (MasteringDisplaysScreenshot, EQDisplayFedByTheChainAndTap)
{
    auto settings = defaultState();
    settings.eqBands[0].enabled = true;
    settings.eqBands[0].frequency = 35.0f;
    settings.eqBands[1].gain = 4.0f;
    settings.eqBands[2].gain = -5.0f;
    settings.eqBands[2].q = 1.4f;
    settings.eqBands[3].gain = 3.0f;
    settings.eqBands[3].frequency = 1800.0f;
    settings.eqBands[3].q = 2.0f;
    settings.eqBands[3].dynamicRange = -6.0f;
    settings.eqBands[3].threshold = -40.0f;
    settings.eqBands[4].channel = eqSide;
    settings.eqBands[4].gain = -4.0f;
    settings.eqBands[5].gain = 2.5f;
    settings.eqBands[6].gain = -3.0f;
    settings.eqBands[6].channel = eqMid;
    // The chain and the display both receive this sanitized copy, so the picture matches the
    // settings handed to the chain.
    settings = sanitize (settings);
    TappedChain chain (settings, pinkNoise (48000.0, 3.0));
    ASSERT_TRUE (chain.visual.valid);
    EXPECT_GT (countBinsAbove (chain.visual.inputSpectrumDb, -80.0f), 60);
    EXPECT_GT (countBinsAbove (chain.visual.outputSpectrumDb, -80.0f), 60);
    // Band 3 was given a dynamic range of -6 dB, so its dynamic gain reads below zero once the
    // noise passes the -40 dB threshold.
    EXPECT_LT (chain.meters.eqDynamicGainDb[3], -0.5f) << "the dynamic band acts on the noise";

    OrvelLookAndFeel lf;
    MasteringEQVisual display;
    display.setLookAndFeel (&lf);
    feed (display, settings, chain, 1000, 420);
    display.setSelectedBand (3);
    EXPECT_TRUE (savesScreenshotOfSize (display, "mastering-eq-display", 1000, 420));
    // The look is declared before the display and therefore destroyed after it. Detaching here
    // ends the display's use of it before either goes.
    display.setLookAndFeel (nullptr);
}

TEST (MasteringDisplaysScreenshot, MaximizerDisplayFedByTheChainAndTap)
{
    auto settings = defaultState();
    settings.maximizer.drive = 8.0f;
    settings.maximizer.ceiling = -1.0f;
    settings.maximizer.release = 220.0f;
    settings.maximizer.stereoLink = 0.8f;
    TappedChain chain (settings, pinkNoise (48000.0, 3.0));
    ASSERT_TRUE (chain.visual.valid);
    EXPECT_LT (chain.meters.moduleGainReductionDb[moduleMaximizer], -0.5f) << "the drive pushes the noise into the ceiling";
    float louder = 0.0f;
    // Keeps the largest rise of output peak over input peak within the same history slot. Starting
    // from zero, one louder slot is enough to pass.
    for (size_t k = 0; k < chain.visual.outputPeakHistory.size(); ++k)
        louder = std::max (louder, chain.visual.outputPeakHistory[k] - chain.visual.inputPeakHistory[k]);
    EXPECT_GT (louder, 0.0f) << "the output peaks stand above the input's";

    OrvelLookAndFeel lf;
    MasteringMaximizerVisual display;
    display.setLookAndFeel (&lf);
    feed (display, settings, chain, 900, 360);
    EXPECT_TRUE (savesScreenshotOfSize (display, "mastering-maximizer-display", 900, 360));
    display.setLookAndFeel (nullptr);
}

TEST (MasteringDisplaysScreenshot, DynamicsDisplayFedByTheChainAndTap)
{
    auto settings = defaultState();
    settings.multiband = true;
    const float thresholds[] = { -30.0f, -34.0f, -38.0f, -42.0f }, ratios[] = { 2.0f, 3.0f, 4.0f, 2.5f };
    for (size_t k = 0; k < 4; ++k)
    {
        settings.dynamicsBands[k].threshold = thresholds[k];
        settings.dynamicsBands[k].ratio = ratios[k];
        settings.dynamicsBands[k].range = 6.0f;
    }
    settings.dynamicsBands[2].attack = 10.0f;
    settings.dynamicsBands[2].release = 120.0f;
    settings = sanitize (settings);
    TappedChain chain (settings, pinkNoise (48000.0, 3.0));
    ASSERT_TRUE (chain.visual.valid);
    EXPECT_GT (countBinsAbove (chain.visual.inputSpectrumDb, -80.0f), 60);
    float deepest = 0.0f;
    // Reductions are negative decibels, so the minimum is the strongest one, and a single band
    // past half a decibel satisfies the check.
    for (const float gr : chain.meters.dynamicsGainReductionDb)
        deepest = std::min (deepest, gr);
    EXPECT_LT (deepest, -0.5f) << "the band compressors act on the noise";

    OrvelLookAndFeel lf;
    MasteringDynamicsVisual display;
    display.setLookAndFeel (&lf);
    feed (display, settings, chain, 900, 420);
    display.setFocusedBand (2);
    EXPECT_TRUE (savesScreenshotOfSize (display, "mastering-dynamics-display", 900, 420));
    display.setLookAndFeel (nullptr);
}

TEST (MasteringDisplaysScreenshot, ImagerDisplayFedByTheChainAndTap)
{
    auto settings = defaultState();
    settings.width = { 0.3f, 0.9f, 1.3f, 1.7f };
    settings.imagerCrossover = { 180.0f, 1400.0f, 7000.0f };
    settings = sanitize (settings);
    TappedChain chain (settings, pinkNoise (48000.0, 3.0));
    ASSERT_TRUE (chain.visual.valid);
    EXPECT_GT (countBinsAbove (chain.visual.outputSpectrumDb, -80.0f), 60);
    EXPECT_LT (chain.meters.correlation, 0.5f) << "independent noise on both channels is barely correlated";

    OrvelLookAndFeel lf;
    MasteringImagerVisual display;
    display.setLookAndFeel (&lf);
    feed (display, settings, chain, 1000, 420);
    EXPECT_EQ (display.getScopeCount(), 256);
    EXPECT_TRUE (savesScreenshotOfSize (display, "mastering-imager-display", 1000, 420));
    display.setLookAndFeel (nullptr);
}

} // namespace
} // namespace orvel::mastering::masteringDisplaysScreenshotTest
