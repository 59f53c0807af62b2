// A render thread sets flush-to-zero itself: started with FTZ/DAZ off, it renders a decaying
// tail as fast as the loud part before it. The tail comes from a bank of resonators without any
// denormal protection of its own, as a hosted plug-in may be.

#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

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
constexpr int windowBlocks = 32;        // tail windows of 2048 samples
constexpr unsigned int ftzAndDazBits = 0x8040;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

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
    }

    std::array<float, numModes> cr {}, ci {};
    std::array<std::array<std::array<float, numModes>, 2>, 2> state {};
    int samplesDone = 0;
    unsigned int noise = 0;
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

/** CPU seconds per block: the loud part's mean, and the mean of the slowest tail window. */
struct LoadProfile
{
    double loud = 0.0, worstTail = 0.0;
    double ratio() const { return worstTail / loud; }
};

LoadProfile profile (const std::vector<double>& blockSeconds)
{
    const int loudBlocks = loudSamples / blockSize;
    LoadProfile p;
    // The first blocks warm the caches up and are left out.
    for (int b = 8; b < loudBlocks; ++b)
        p.loud += blockSeconds[(size_t) b];
    p.loud /= loudBlocks - 8;
    for (int b = loudBlocks; b + windowBlocks <= (int) blockSeconds.size(); b += windowBlocks / 2)
    {
        double sum = 0.0;
        for (int i = b; i < b + windowBlocks; ++i)
            sum += blockSeconds[(size_t) i];
        p.worstTail = std::max (p.worstTail, sum / windowBlocks);
    }
    return p;
}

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

/** The bank alone on a thread without flush-to-zero: how much slower its tail is. */
double bareBankRatio()
{
    std::vector<double> blockSeconds;
    onThreadWithoutFlushToZero ([&blockSeconds] {
        ResonatorBank bank;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int done = 0; done < loudSamples + tailSamples; done += blockSize)
        {
            buffer.clear();
            const double start = threadCpuSeconds();
            bank.process (buffer.getArrayOfWritePointers(), 2, blockSize);
            blockSeconds.push_back (threadCpuSeconds() - start);
        }
    });
    return profile (blockSeconds).ratio();
}
} // namespace

TEST (RenderDenormals, ARenderThreadWithoutFlushToZeroRendersTheTailAsFastAsTheLoudPart)
{
    SoundTestEngine t;
    t.engine.getPluginManager().createBuiltInType<ResonatorPlugin>();
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    auto bank = insertAtStart<ResonatorPlugin> (*edit, *track, ResonatorPlugin::xmlTypeName);
    ASSERT_NE (bank, nullptr);

    // Repeated, best kept: other work on the machine can only make a window slower.
    double best = std::numeric_limits<double>::infinity();
    for (int attempt = 0; attempt < 3 && best > 2.0; ++attempt)
    {
        OfflineRenderer renderer (*edit, renderOptions ((loudSamples + tailSamples) / rate, rate, blockSize));
        ASSERT_TRUE (renderer.getError().isEmpty());
        std::vector<double> blockSeconds;
        float tailPeak = 0.0f, loudPeak = 0.0f;
        unsigned int flagsAfter = ftzAndDazBits;
        onThreadWithoutFlushToZero ([&] {
            juce::AudioBuffer<float> out (2, blockSize);
            int done = 0;
            while (! renderer.isFinished())
            {
                const double start = threadCpuSeconds();
                const int n = renderer.renderNextBlock (out, 0);
                blockSeconds.push_back (threadCpuSeconds() - start);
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
        EXPECT_EQ (flagsAfter, 0u) << "the render leaves the thread's own flags as they were";
        best = std::min (best, profile (blockSeconds).ratio());
    }

    // The bank alone on such a thread, for comparison: how much its tail slows down here.
    double bare = 0.0;
    for (int attempt = 0; attempt < 3 && bare < 3.0; ++attempt)
        bare = std::max (bare, bareBankRatio());
    EXPECT_LT (best, 2.0) << "the bank alone without flush-to-zero is " << bare << " times slower in its tail";
    if (bare < 2.0)
        std::cout << "[   INFO   ] this processor computes denormals nearly at full speed (bank alone: tail/loud "
                  << bare << "); only the flags show the difference here\n";
}

} // namespace renderDenormalsTest
