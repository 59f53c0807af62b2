// The mastering chain's output kept as reference audio, module by module: each case runs one
// fixed stereo programme through a fresh chain with one module at work (or all of them), changes
// the settings half-way so that crossfades, smoothers and envelopes move, and feeds the audio in
// calls of many lengths. The render must stay within -100 dBFS of the stored one on every sample
// of both channels. The references are FLAC files in tests/mastering/resources/mastering-golden; a
// run with ORVEL_WRITE_MASTERING_GOLDEN=1 in the environment writes them anew from the code as it
// stands (do that only for an intended change of sound).

#include "mastering/MasteringChainEngine.h"
#include "support/GoldenAudio.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace masteringGoldenRenderTest
{

using namespace orvel::mastering;
namespace golden = orvel::test::golden;

constexpr double tolerance = 1.0e-5; // -100 dBFS

/** Call lengths the render cycles through, from a single frame to more than a block. */
constexpr std::array<int, 7> callPattern { 512, 61, 1, 256, 7, 700, 128 };

struct GoldenCase
{
    const char* name;
    double rate;
    int quality;
    std::function<void (MasteringState&)> before, after;
};

void onlyModule (MasteringState& s, int module)
{
    s.enabled.fill (false);
    s.enabled[(size_t) module] = true;
}

void busyEq (MasteringState& s)
{
    const std::int32_t types[] = { eqHighPass, eqLowShelf, eqBell, eqBell, eqBell, eqBell, eqHighShelf, eqLowPass };
    for (int k = 0; k < numEQBands; ++k)
    {
        auto& b = s.eqBands[(size_t) k];
        b.enabled = true;
        b.type = types[k];
        b.frequency = 30.0f * std::pow (600.0f, (float) k / 7.0f);
        b.gain = (k % 2 == 0) ? 4.0f : -3.0f;
        b.q = 0.5f + 0.2f * (float) k;
        b.channel = k % 3;
        b.dynamicRange = (k % 2 == 0) ? -5.0f : 0.0f;
        b.threshold = -30.0f;
        b.attack = 5.0f;
        b.release = 60.0f;
    }
}

void eightBells (MasteringState& s)
{
    for (int k = 0; k < numEQBands; ++k)
    {
        auto& b = s.eqBands[(size_t) k];
        b.enabled = true;
        b.type = eqBell;
        b.frequency = 30.0f * std::pow (600.0f, (float) k / 7.0f);
        b.gain = (k % 2 == 0) ? 3.0f : -3.0f;
    }
}

void busyDynamics (MasteringState& s)
{
    s.multiband = true;
    s.glue = { -20.0f, 2.0f, 10.0f, 80.0f, 6.0f, 1.0f, 1.0f };
    for (auto& band : s.dynamicsBands)
        band = { -24.0f, 3.0f, 5.0f, 60.0f, 6.0f, 2.0f, 1.0f };
}

void everyModule (MasteringState& s)
{
    s.enabled.fill (true);
    busyEq (s);
    busyDynamics (s);
    s.clean.amount = 0.6f;
    s.bass = { 2.0f, 0.5f, 0.3f, 0.2f };
    s.color = { 6.0f, 0.4f, 1.0f, true };
    s.width = { 0.8f, 1.1f, 1.3f, 1.2f };
    s.maximizer.drive = 9.0f;
}

const std::vector<GoldenCase>& goldenCases()
{
    static const std::vector<GoldenCase> cases {
        { "eq", 48000.0, qualityPerformance, [] (MasteringState& s) { onlyModule (s, moduleEQ); busyEq (s); },
          [] (MasteringState& s) {
              s.eqBands[2].gain = -6.0f;
              s.eqBands[3].enabled = false;
              s.eqBands[5].frequency = 4000.0f;
              s.eqBands[6].dynamicRange = 4.0f;
          } },
        { "eq-bells-96k", 96000.0, qualityPerformance, [] (MasteringState& s) { onlyModule (s, moduleEQ); eightBells (s); },
          [] (MasteringState& s) { s.eqBands[1].gain = 5.0f; } },
        { "clean", 48000.0, qualityPerformance, [] (MasteringState& s) { onlyModule (s, moduleClean); s.clean.amount = 0.8f; },
          [] (MasteringState& s) { s.clean.maxCut = 6.0f; } },
        { "bass", 48000.0, qualityPerformance,
          [] (MasteringState& s) { onlyModule (s, moduleBass); s.bass = { 3.0f, 0.6f, 0.4f, 0.5f }; },
          [] (MasteringState& s) { s.bass.weight = -2.0f; } },
        { "dynamics", 48000.0, qualityPerformance, [] (MasteringState& s) { onlyModule (s, moduleDynamics); busyDynamics (s); },
          [] (MasteringState& s) { s.dynamicsCrossover = { 150.0f, 1200.0f, 6000.0f }; s.glue.ratio = 4.0f; } },
        { "color", 48000.0, qualityFinalize,
          [] (MasteringState& s) { onlyModule (s, moduleColor); s.color = { 8.0f, 0.5f, 2.0f, true }; },
          [] (MasteringState& s) { s.color.mix = 0.2f; } },
        { "imager", 48000.0, qualityPerformance,
          [] (MasteringState& s) { onlyModule (s, moduleImager); s.width = { 0.5f, 1.2f, 1.5f, 0.8f }; },
          [] (MasteringState& s) { s.imagerCrossover = { 300.0f, 2000.0f, 9000.0f }; } },
        { "maximizer", 48000.0, qualityPerformance,
          [] (MasteringState& s) { onlyModule (s, moduleMaximizer); s.maximizer.drive = 12.0f; },
          [] (MasteringState& s) { s.maximizer.stereoLink = 0.3f; s.maximizer.release = 40.0f; } },
        { "maximizer-8x-96k", 96000.0, qualityFinalize,
          [] (MasteringState& s) { onlyModule (s, moduleMaximizer); s.maximizer.drive = 12.0f; },
          [] (MasteringState& s) { s.maximizer.ceiling = -3.0f; } },
        { "every-module-96k", 96000.0, qualityFinalize, [] (MasteringState& s) { everyModule (s); },
          [] (MasteringState& s) { s.eqBands[4].gain = 6.0f; s.enabled[moduleClean] = false; s.maximizer.drive = 6.0f; } },
    };
    return cases;
}

/** A tenth of a second of programme: two tones, noise from a fixed generator and a loud burst,
    different on the two sides. */
juce::AudioBuffer<float> programme (double rate)
{
    const int frames = (int) (0.1 * rate);
    juce::AudioBuffer<float> audio (2, frames);
    std::uint32_t noise = 12345u;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        noise = noise * 1664525u + 1013904223u;
        const float n1 = (float) (noise >> 8) / 16777216.0f - 0.5f;
        noise = noise * 1664525u + 1013904223u;
        const float n2 = (float) (noise >> 8) / 16777216.0f - 0.5f;
        const float burst = (t > 0.03 && t < 0.045) ? 0.5f : 0.1f;
        audio.setSample (0, i, (float) (0.2 * std::sin (2.0 * M_PI * 70.0 * t)) + burst * n1 + (float) (0.05 * std::sin (2.0 * M_PI * 3100.0 * t)));
        audio.setSample (1, i, (float) (0.2 * std::sin (2.0 * M_PI * 70.0 * t + 0.3)) + burst * (0.6f * n1 + 0.4f * n2));
    }
    return audio;
}

juce::AudioBuffer<float> renderCase (const GoldenCase& c)
{
    auto before = defaultState();
    before.quality = c.quality;
    c.before (before);
    auto after = before;
    c.after (after);

    MasteringChainEngine chain;
    chain.prepare ({ c.rate, 512, 2, c.quality }, before);
    auto audio = programme (c.rate);
    const int frames = audio.getNumSamples();
    bool changed = false;
    size_t call = 0;
    for (int start = 0; start < frames;)
    {
        if (! changed && start >= frames / 2)
        {
            chain.setState (after);
            changed = true;
        }
        const int n = juce::jmin (callPattern[call++ % callPattern.size()], frames - start);
        float* channels[2] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
        chain.process (channels, 2, n);
        start += n;
    }
    return audio;
}

juce::File goldenFile (const GoldenCase& c)
{
    return juce::File (ORVEL_SOURCE_DIR "/tests/mastering/resources/mastering-golden").getChildFile (juce::String (c.name) + ".flac");
}

class MasteringGoldenRender : public ::testing::TestWithParam<size_t>
{
};

TEST_P (MasteringGoldenRender, StaysWithinMinus100dBOfTheStoredRender)
{
    const auto& c = goldenCases()[GetParam()];
    const auto rendered = renderCase (c);

    // The stored form holds samples up to +-1; a louder render could not be kept faithfully.
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_LT (rendered.getMagnitude (ch, 0, rendered.getNumSamples()), 1.0f) << c.name;

    const auto file = goldenFile (c);
    if (golden::rewriteRequested ("ORVEL_WRITE_MASTERING_GOLDEN"))
    {
        ASSERT_TRUE (golden::write (file, rendered, c.rate)) << file.getFullPathName();
    }

    const auto stored = golden::read (file, 2, rendered.getNumSamples());
    ASSERT_EQ (stored.getNumSamples(), rendered.getNumSamples()) << "missing or malformed: " << file.getFullPathName();

    // The case must make sound on both channels, or the comparison would prove little.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (stored.getRMSLevel (ch, 0, stored.getNumSamples()), 1.0e-3f) << c.name << " channel " << ch;

    const auto difference = golden::compare (rendered, stored);
    EXPECT_LE (difference.worst, tolerance) << c.name << ": " << difference.decibels() << " dBFS at channel "
                                            << difference.channel << ", frame " << difference.frame;
}

INSTANTIATE_TEST_SUITE_P (EveryModuleAndTheWholeChain, MasteringGoldenRender, ::testing::Range ((size_t) 0, goldenCases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& param) {
                              return juce::String (goldenCases()[param.param].name).replace ("-", "_").toStdString();
                          });

} // namespace masteringGoldenRenderTest
