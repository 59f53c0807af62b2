// A render thread sets flush-to-zero itself: started with FTZ/DAZ off, it renders a decaying
// tail without ever holding a denormal number (the numbers that make a processor slow). The
// tail comes from a bank of resonators without any denormal protection of its own, as a hosted
// plug-in may be. How fast such a tail renders is a matter for the benchmarks.

#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace renderDenormalsTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int loudSamples = 12000;      // 0.25 s of noise into the bank
constexpr int tailSamples = 48000;      // then 1 s of silence
constexpr unsigned int ftzAndDazBits = 0x8040;

/** A modal reverb: 128 resonators per channel with one decay, fed noise for loudSamples and
    silence afterwards. They all sink into the denormal range together about 0.55 s into the
    tail and stay there for about 0.1 s. */
struct ResonatorBank
{
    static constexpr int numModes = 128;
    static constexpr double nepersPerSample = 16.0 / 4800.0;

    ResonatorBank()
    {
        const double r = std::exp (-nepersPerSample);
        for (int k = 0; k < numModes; ++k)
        {
            const double w = juce::MathConstants<double>::twoPi * (80.0 + 37.3 * k) / rate;
            cr[(size_t) k] = (float) (r * std::cos (w));
            ci[(size_t) k] = (float) (r * std::sin (w));
        }
        reset();
    }

    void reset()
    {
        for (auto& channel : state)
            for (auto& v : channel)
                v.fill (0.0f);
        samplesDone = 0;
        noise = 12345u;
        blocksHoldingDenormals = 0;
    }

    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i, ++samplesDone)
        {
            noise = noise * 1664525u + 1013904223u;
            const float x = samplesDone < loudSamples ? ((float) (noise >> 8) / 16777216.0f - 0.5f) : 0.0f;
            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                auto& re = state[(size_t) ch][0];
                auto& im = state[(size_t) ch][1];
                float sum = 0.0f;
                for (size_t k = 0; k < (size_t) numModes; ++k)
                {
                    const float nr = re[k] * cr[k] - im[k] * ci[k] + x;
                    const float ni = re[k] * ci[k] + im[k] * cr[k];
                    re[k] = nr;
                    im[k] = ni;
                    sum += nr;
                }
                channels[ch][i] += sum * 0.01f;
            }
        }
        if (holdsDenormals())
            ++blocksHoldingDenormals;
    }

    bool holdsDenormals() const noexcept
    {
        for (const auto& channel : state)
            for (const auto& part : channel)
                for (const auto v : part)
                    if (std::fpclassify (v) == FP_SUBNORMAL)
                        return true;
        return false;
    }

    std::array<float, numModes> cr {}, ci {};
    std::array<std::array<std::array<float, numModes>, 2>, 2> state {};
    int samplesDone = 0;
    unsigned int noise = 0;
    int blocksHoldingDenormals = 0;   // blocks after which a resonator's state was denormal
};

class ResonatorPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_resonators";

    explicit ResonatorPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Resonators"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
    void initialise (const PluginInitialisationInfo&) override
    {
        bank.reset();
        flagsInEveryBlock = ftzAndDazBits;
        numBlocks = 0;
    }
    void deinitialise() override {}

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        flagsInEveryBlock &= _mm_getcsr();
        ++numBlocks;
        if (rc.destBuffer != nullptr)
        {
            float* channels[2] = { rc.destBuffer->getWritePointer (0, rc.bufferStartSample),
                                   rc.destBuffer->getWritePointer (juce::jmin (1, rc.destBuffer->getNumChannels() - 1),
                                                                   rc.bufferStartSample) };
            bank.process (channels, juce::jmin (2, rc.destBuffer->getNumChannels()), rc.bufferNumSamples);
        }
    }

    ResonatorBank bank;
    unsigned int flagsInEveryBlock = 0; // the FTZ and DAZ bits that were set in every block
    int numBlocks = 0;
};

/** Runs `work` on a new thread whose FTZ and DAZ flags are switched off first. */
template <typename Work>
void onThreadWithoutFlushToZero (Work&& work)
{
    std::thread thread ([&work] {
        _mm_setcsr (_mm_getcsr() & ~ftzAndDazBits);
        ASSERT_EQ (_mm_getcsr() & ftzAndDazBits, 0u);
        work();
    });
    thread.join();
}

/** The bank alone on a thread without flush-to-zero, through the loud part and the tail: the
    number of blocks after which it held denormals. */
int bareBankBlocksHoldingDenormals()
{
    int blocks = 0;
    onThreadWithoutFlushToZero ([&blocks] {
        ResonatorBank bank;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int done = 0; done < loudSamples + tailSamples; done += blockSize)
        {
            buffer.clear();
            bank.process (buffer.getArrayOfWritePointers(), 2, blockSize);
        }
        blocks = bank.blocksHoldingDenormals;
    });
    return blocks;
}
} // namespace

TEST (RenderDenormals, ARenderThreadWithoutFlushToZeroRendersTheTailWithoutDenormals)
{
    // The bank does sink into the denormal range when nothing flushes its state.
    ASSERT_GT (bareBankBlocksHoldingDenormals(), 0);

    SoundTestEngine t;
    t.engine.getPluginManager().createBuiltInType<ResonatorPlugin>();
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    auto bank = insertAtStart<ResonatorPlugin> (*edit, *track, ResonatorPlugin::xmlTypeName);
    ASSERT_NE (bank, nullptr);

    OfflineRenderer renderer (*edit, renderOptions ((loudSamples + tailSamples) / rate, rate, blockSize));
    ASSERT_TRUE (renderer.getError().isEmpty());
    float tailPeak = 0.0f, loudPeak = 0.0f;
    unsigned int flagsAfter = ftzAndDazBits;
    onThreadWithoutFlushToZero ([&] {
        juce::AudioBuffer<float> out (2, blockSize);
        int done = 0;
        while (! renderer.isFinished())
        {
            const int n = renderer.renderNextBlock (out, 0);
            if (n <= 0)
                break;
            auto& peak = done < loudSamples ? loudPeak : tailPeak;
            peak = std::max (peak, out.getMagnitude (0, n));
            done += n;
        }
        flagsAfter = _mm_getcsr() & ftzAndDazBits;
    });

    EXPECT_GT (loudPeak, 0.1f) << "the bank is heard";
    EXPECT_GT (tailPeak, 0.01f) << "and rings on after its input stops";
    EXPECT_GE (bank->numBlocks, (loudSamples + tailSamples) / blockSize);
    EXPECT_EQ (bank->flagsInEveryBlock, ftzAndDazBits) << "every block ran with FTZ and DAZ set";
    EXPECT_EQ (bank->bank.blocksHoldingDenormals, 0) << "the tail decayed to zero without passing through denormals";
    EXPECT_EQ (flagsAfter, 0u) << "the render leaves the thread's own flags as they were";
}

} // namespace renderDenormalsTest
