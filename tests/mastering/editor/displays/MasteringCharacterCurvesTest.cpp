/*
 * Holds the curves of the character display against the audio of the stages they picture, and
 * saves one screenshot for each of its three views. For the curves, a display is given the same
 * settings as the chain, a sine is rendered through one module, and the output is compared with
 * weightCurveDb by fitted amplitude or with colorTransfer sample by sample. For the screenshots, a
 * synthetic programme runs through a tapped chain that feeds meters to the display while it
 * renders and the visual snapshot at the end.
 */
#include "mastering/ChainTestSupport.h"
#include "mastering/MasteringChainEngine.h"
#include "mastering/StageTestSupport.h"
#include "mastering/VisualAnalysisTap.h"
#include "mastering/editor/displays/DisplayTestSupport.h"
#include "mastering/editor/displays/MasteringCharacterVisual.h"
#include "mastering/editor/displays/TappedChainSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvel::mastering::masteringCharacterCurvesTest
{
namespace
{
using namespace orvel::mastering::test;

// The display learns the sample rate from a snapshot, and the weight curve depends on it. Spectrum
// and histories stay at their defaults, which this curve does not need.
MasteringVisualSnapshot atRate (double rate)
{
    MasteringVisualSnapshot visual;
    visual.valid = true;
    visual.sampleRate = rate;
    return visual;
}

// The weight curve drawn by the low-end view is the gain the Bass stage gives a sine.
TEST (MasteringCharacterCurves, WeightCurveMatchesTheBassStage)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const float weight : { -6.0f, 6.0f })
        {
            auto settings = onlyModule (moduleBass);
            settings.bass.weight = weight;
            MasteringCharacterVisual display (1);
            display.setState (settings);
            display.setSnapshot (atRate (rate));
            for (const double f : logSpaced (20.0, 2000.0, 20))
            {
                constexpr float amplitude = 0.25f;
                // Only the last 0.5 s of the 1.5 s tone is fitted. That leaves the stage a full
                // second to settle and still holds ten cycles of the lowest tone, 20 Hz.
                const auto out = renderAligned (settings, rate, tone (rate, f, 1.5, amplitude));
                const double measured = dbOf (toneAmplitude (out.left, f, rate, (size_t) (1.0 * rate), out.size()) / amplitude);
                EXPECT_NEAR (display.weightCurveDb (f), measured, 0.05) << rate << " Hz rate, " << weight << " dB, " << f << " Hz";
            }
        }
}

// The transfer curve drawn by the color view is the static shaping of the Color stage.
TEST (MasteringCharacterCurves, TransferCurveMatchesTheColorStage)
{
    constexpr double rate = 48000.0;
    for (const float drive : { 3.0f, 24.0f })
        for (const float mix : { 0.2f, 1.0f })
            for (const bool clip : { false, true })
            {
                auto settings = onlyModule (moduleColor);
                settings.color = { drive, mix, clip ? 6.0f : 0.0f, clip };
                MasteringCharacterVisual display (2);
                display.setState (settings);
                // The tone is slow, so the output follows the input as a static curve would, and
                // its peak of 1.25 sweeps the whole input range the view draws. Samples are
                // compared by index, which works only because renderAligned keeps output and input
                // in step.
                const auto in = tone (rate, 20.0, 1.0, 1.25f);
                const auto out = renderAligned (settings, rate, in);
                double worst = 0.0;
                for (size_t i = (size_t) (0.5 * rate); i < out.size(); ++i)
                    worst = std::max (worst, (double) std::abs (out.left[i] - display.colorTransfer (in.left[i])));
                // Keeping the worst sample gives one verdict for a case instead of one for each of
                // its 24000 compared samples.
                EXPECT_LT (worst, 0.01) << drive << " dB drive, mix " << mix << ", clip " << clip;
            }
}

/** Pink-ish noise with a low-frequency pulse, so the bass levels and the clean cuts move. */
Stereo programme (double rate, double seconds)
{
    Stereo s ((size_t) (rate * seconds));
    // The fixed seed makes each run produce the same noise.
    std::mt19937 random (23);
    std::normal_distribution<float> white (0.0f, 1.0f);
    float b0 = 0, b1 = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const float w = white (random);
        b0 = 0.997f * b0 + 0.03f * w;
        b1 = 0.6f * b1 + 0.3f * w;
        const double t = (double) i / rate;
        // The pulse restarts every 0.5 s, when its envelope has fallen to exp(-6), about 0.0025.
        // At 55 Hz that is 27.5 cycles, so the sine is at zero there and the restart makes no
        // step.
        const float kick = (float) (std::exp (-std::fmod (t, 0.5) * 12.0) * std::sin (2.0 * M_PI * 55.0 * t));
        const float ring = 0.08f * (float) std::sin (2.0 * M_PI * 2500.0 * t);
        s.left[i] = 0.5f * kick + 0.3f * b0 + 0.05f * b1 + ring;
        // Drawing fresh noise for the right channel makes the channels differ, while pulse, low
        // noise and ring stay common to both.
        s.right[i] = 0.5f * kick + 0.3f * b0 + 0.05f * white (random) * 0.3f + ring;
    }
    return s;
}

TEST (MasteringCharacterCurves, ScreenshotsFedByTheChainAndTap)
{
    struct Case
    {
        const char* name;
        int module, hovered;
        std::function<void (MasteringState&)> edit;
    };
    const std::vector<Case> cases {
        { "mastering-character-clean", moduleClean, 4, [] (MasteringState& s) { s.clean = { 0.6f, 6.0f, 150.0f, 9000.0f }; } },
        { "mastering-character-bass", moduleBass, 5, [] (MasteringState& s) { s.bass = { 3.5f, 0.6f, -0.4f, 0.45f }; } },
        { "mastering-character-color", moduleColor, 9, [] (MasteringState& s) { s.color = { 9.0f, 0.6f, 4.0f, true }; } },
    };
    for (const auto& c : cases)
    {
        auto settings = defaultState();
        settings.enabled[(size_t) c.module] = true;
        c.edit (settings);
        settings = sanitize (settings);
        DisplayHost<MasteringCharacterVisual> host (900, 380);
        auto& display = *host.display;
        display.setModule (c.module);
        display.setState (settings);
        // The callback refreshes the meters on every fourth block, which also fills the bass level
        // history along the way. The final setMeters below covers blocks rendered after the last
        // refresh.
        const TappedChain chain (settings, programme (48000.0, 3.0),
                                 [&display] (size_t block, const MasteringChainEngine& engine)
                                 {
                                     if (block % 4 == 0)
                                         display.setMeters (engine.getMeterSnapshot()); // the editor's refresh
                                 });
        display.setMeters (chain.meters);
        display.setSnapshot (chain.visual);
        ASSERT_TRUE (chain.visual.valid) << c.name;
        // The first move parks the pointer near the corner, so the second is a real movement onto
        // the handle. The screenshot is thus taken with that handle hovered.
        host.release ({ 2.0f, 2.0f });
        host.release (display.handlePosition (c.hovered));
        ASSERT_EQ (display.getHoverHandle(), c.hovered) << c.name;
        EXPECT_EQ (display.isCleanLive(), c.module == moduleClean) << c.name;
        // A negative fraction means that there is no live dot to draw.
        EXPECT_EQ (display.liveDotFraction() >= 0.0f, c.module == moduleBass) << c.name;
        EXPECT_TRUE (savesScreenshotOfSize (display, c.name, 900, 380));
    }
}

} // namespace
} // namespace orvel::mastering::masteringCharacterCurvesTest
