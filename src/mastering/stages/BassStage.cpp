#include "mastering/stages/BassStage.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/VectorTanh.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void BassStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    fastCoefficient = static_cast<float> (std::exp (-1.0 / (0.008 * sampleRate)));
    slowCoefficient = static_cast<float> (std::exp (-1.0 / (0.12 * sampleRate)));
    peakHoldLength = std::max (1, static_cast<int> (std::ceil (0.025 * sampleRate)));
    peakHoldCount = 0;
    peakHoldCurrent = peakHoldPrevious = 0.0f;
    for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
        smoother->setTimeConstant (0.01, sampleRate);
    for (auto& shelf : shelves)
        shelf.prepare (sampleRate);

    const double splitHz = std::min (140.0, 0.45 * sampleRate);
    const double q = 1.0 / std::sqrt (2.0);
    const auto lowPass = Biquad::lowPass (sampleRate, splitHz, q);
    const auto highPass = Biquad::highPass (sampleRate, splitHz, q);
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < 2; ++s)
        {
            lowPasses[c][s].coefficients = lowPass;
            highPasses[c][s].coefficients = highPass;
        }
}

void BassStage::applySettings (const MasteringState& state, bool first) noexcept
{
    if (first || state.bass.weight != weightDb)
    {
        weightDb = state.bass.weight;
        const auto coefficients = Biquad::lowShelf (rate, std::min (110.0, 0.45 * rate), weightDb);
        for (auto& shelf : shelves)
            shelf.setCoefficients (coefficients, first);
    }
    punch.target = state.bass.punch;
    sustain.target = state.bass.sustain;
    harmonics.target = state.bass.harmonics;
    const bool shapes = state.bass.punch != 0.0f || state.bass.sustain != 0.0f || state.bass.harmonics != 0.0f;
    shaping.target = shapes ? 1.0f : 0.0f;
    if (first)
        for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
            smoother->snapToTarget();
}

void BassStage::reset() noexcept
{
    for (auto& shelf : shelves)
        shelf.reset();
    for (size_t c = 0; c < 2; ++c)
        for (size_t s = 0; s < 2; ++s)
        {
            lowPasses[c][s].clearState();
            highPasses[c][s].clearState();
        }
    fast = slow = 0.0f;
    peakHoldCount = 0;
    peakHoldCurrent = peakHoldPrevious = 0.0f;
    for (auto* smoother : { &punch, &sustain, &harmonics, &shaping })
        smoother->snapToTarget();
}

float BassStage::followLowBand (float lowLeft, float lowRight) noexcept
{
    // The peak over the current and the previous 25 ms window.
    peakHoldCurrent = std::max ({ peakHoldCurrent, std::abs (lowLeft), std::abs (lowRight) });
    const float v = std::max (peakHoldCurrent, peakHoldPrevious);
    if (++peakHoldCount >= peakHoldLength)
    {
        peakHoldPrevious = peakHoldCurrent;
        peakHoldCurrent = 0.0f;
        peakHoldCount = 0;
    }
    fast = v + (fast - v) * fastCoefficient;
    slow = v + (slow - v) * slowCoefficient;
    return std::clamp (2.0f * (fast - slow) / (slow + 0.001f), 0.0f, 1.0f);
}

float BassStage::processSample (float& left, float& right) noexcept
{
    const double yLeft = shelves[0].process (left);
    const double yRight = shelves[1].process (right);
    const float lowLeft = static_cast<float> (lowPasses[0][1].process (lowPasses[0][0].process (yLeft)));
    const float lowRight = static_cast<float> (lowPasses[1][1].process (lowPasses[1][0].process (yRight)));

    const float t = followLowBand (lowLeft, lowRight);

    const float p = punch.step();
    const float s = sustain.step();
    const float h = harmonics.step();
    const float a = shaping.step();

    if (shaping.isSettledOff())
    {
        // The high band rests from silence, so a later fade-in starts without a stale tail.
        for (auto& channel : highPasses)
            for (auto& section : channel)
                section.clearState();
        left = static_cast<float> (yLeft);
        right = static_cast<float> (yRight);
        return 0.0f;
    }

    const float highLeft = static_cast<float> (highPasses[0][1].process (highPasses[0][0].process (yLeft)));
    const float highRight = static_cast<float> (highPasses[1][1].process (highPasses[1][0].process (yRight)));
    // 10^x as e^(x ln 10), and tanh, without library calls.
    const float g = vectorExp (Floats4 {} + 0.15f * (t * p + (1.0f - t) * s) * 2.30258509299404568f)[0];
    const float shapedLeft = highLeft + g * lowLeft + h * (vectorTanh (3.0f * lowLeft) / 3.0f - lowLeft);
    const float shapedRight = highRight + g * lowRight + h * (vectorTanh (3.0f * lowRight) / 3.0f - lowRight);
    left = static_cast<float> (yLeft) + (shapedLeft - static_cast<float> (yLeft)) * a;
    right = static_cast<float> (yRight) + (shapedRight - static_cast<float> (yRight)) * a;
    return 0.0f;
}

void BassStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    snapshot.bassLevels[0] = fast * scale;
    snapshot.bassLevels[1] = slow * scale;
}

void BassStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    // While no weight fades, no smoother moves and the shaping is on, every sample takes the same
    // settings: the two channels' filters run side by side over a stretch, then the envelopes, then
    // the gain four samples at a time, exactly as processSample would. Otherwise sample by sample.
    const bool steady = shelves[0].isSteady() && shelves[1].isSteady()
                        && shelves[0].getActiveCoefficients() == shelves[1].getActiveCoefficients() && enable.isStill() && punch.isStill()
                        && sustain.isStill() && harmonics.isStill() && shaping.isStill() && ! shaping.isSettledOff();
    if (! steady || numSamples <= 0)
    {
        processStageBlock (*this, left, right, numSamples, enable, reduction);
        return;
    }
    for (int start = 0; start < numSamples; start += steadyRun)
        processSteadyRun (left + start, right + start, std::min (steadyRun, numSamples - start), enable.current);
    reduction = std::min (reduction, enable.current * 0.0f); // the stage never reduces
}

namespace
{
/** The left and right channel's values of one quantity, computed by the same operations a
    channel alone takes. */
using Doubles2 = double __attribute__ ((vector_size (16)));

/** One filter section for both channels at once: the two channels' states side by side under the
    coefficients they share, read from and written back to their own sections. */
struct SectionPair
{
    SectionPair (Biquad& leftSection, Biquad& rightSection) noexcept
        : l (leftSection), r (rightSection), c (leftSection.coefficients), s1 { l.s1, r.s1 }, s2 { l.s2, r.s2 }
    {
    }
    ~SectionPair()
    {
        l.s1 = s1[0];
        r.s1 = s1[1];
        l.s2 = s2[0];
        r.s2 = s2[1];
    }

    Doubles2 process (Doubles2 x) noexcept
    {
        const Doubles2 y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    Biquad& l;
    Biquad& r;
    const Biquad::Coefficients c;
    Doubles2 s1, s2;
};

/** A steady run's two bands, their shaping gains and the settings the run holds. */
struct BassShapeRun
{
    const float* shelved[2];
    const float* low[2];
    const float* high[2];
    const float* gains;
    float harmonics, shaping, enable;
};

/** Each channel's output of a steady run: the high band plus the low band lifted by its gain and
    saturated by the harmonics, crossfaded with the shelved signal by the shaping and with the
    input by the enable, a vector of samples at a time. Every sample takes the operations
    processSample takes, in the same order. */
template <typename FloatVector>
[[gnu::always_inline]] inline void bassShapeKernel (float* const* channels, const BassShapeRun& run, int n) noexcept
{
    constexpr int width = (int) (sizeof (FloatVector) / sizeof (float));
    const float h = run.harmonics, a = run.shaping, e = run.enable;
    const float* gains = run.gains;
    for (int c = 0; c < 2; ++c)
    {
        float* out = channels[c];
        const float* shelved = run.shelved[c];
        const float* low = run.low[c];
        const float* high = run.high[c];
        int k = 0;
        for (; k + width <= n; k += width)
        {
            FloatVector x, y, g, lo, hi;
            __builtin_memcpy (&x, out + k, sizeof (x));
            __builtin_memcpy (&y, shelved + k, sizeof (y));
            __builtin_memcpy (&g, gains + k, sizeof (g));
            __builtin_memcpy (&lo, low + k, sizeof (lo));
            __builtin_memcpy (&hi, high + k, sizeof (hi));
            const FloatVector shaped = hi + g * lo + h * (vectorTanh (3.0f * lo) / 3.0f - lo);
            const FloatVector mixed = y + (shaped - y) * a;
            x = x + (mixed - x) * e;
            __builtin_memcpy (out + k, &x, sizeof (x));
        }
        for (; k < n; ++k)
        {
            const float shaped = high[k] + gains[k] * low[k] + h * (vectorTanh (3.0f * low[k]) / 3.0f - low[k]);
            const float mixed = shelved[k] + (shaped - shelved[k]) * a;
            out[k] = out[k] + (mixed - out[k]) * e;
        }
    }
}

using BassShape = void (*) (float* const*, const BassShapeRun&, int) noexcept;

void bassShapePlain (float* const* channels, const BassShapeRun& run, int n) noexcept
{
    bassShapeKernel<Floats4> (channels, run, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 without fused multiply-adds: each lane rounds as the plain code does, so a block still
// gives exactly the samples processSample gives.
[[gnu::target ("avx2")]] void bassShapeWide (float* const* channels, const BassShapeRun& run, int n) noexcept
{
    bassShapeKernel<Floats8> (channels, run, n);
}
#endif

BassShape bassShapeKernels() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const BassShape kernel = cpuHasAvx2AndFma() ? &bassShapeWide : &bassShapePlain;
#else
    static const BassShape kernel = &bassShapePlain;
#endif
    return kernel;
}
} // namespace

void BassStage::processSteadyRun (float* left, float* right, int n, float e) noexcept
{
    float shelvedLeft[steadyRun], shelvedRight[steadyRun], lowLeft[steadyRun], lowRight[steadyRun];
    float highLeft[steadyRun], highRight[steadyRun], transient[steadyRun + 3] = {};
    {
        SectionPair shelf (shelves[0].getActiveSection(), shelves[1].getActiveSection());
        SectionPair low0 (lowPasses[0][0], lowPasses[1][0]), low1 (lowPasses[0][1], lowPasses[1][1]);
        SectionPair high0 (highPasses[0][0], highPasses[1][0]), high1 (highPasses[0][1], highPasses[1][1]);
        for (int i = 0; i < n; ++i)
        {
            const Doubles2 y = shelf.process (Doubles2 { left[i], right[i] });
            const Doubles2 low = low1.process (low0.process (y));
            const Doubles2 high = high1.process (high0.process (y));
            shelvedLeft[i] = static_cast<float> (y[0]);
            shelvedRight[i] = static_cast<float> (y[1]);
            lowLeft[i] = static_cast<float> (low[0]);
            lowRight[i] = static_cast<float> (low[1]);
            highLeft[i] = static_cast<float> (high[0]);
            highRight[i] = static_cast<float> (high[1]);
        }
    }

    for (int i = 0; i < n; ++i)
        transient[i] = followLowBand (lowLeft[i], lowRight[i]);

    const float p = punch.current, s = sustain.current, h = harmonics.current, a = shaping.current;
    float gains[steadyRun + 3];
    for (int i = 0; i < n; i += 4)
    {
        Floats4 exponent;
        for (int j = 0; j < 4; ++j)
        {
            const float t = transient[i + j];
            exponent[j] = 0.15f * (t * p + (1.0f - t) * s) * 2.30258509299404568f;
        }
        const Floats4 g = vectorExp (exponent);
        __builtin_memcpy (gains + i, &g, sizeof (g));
    }
    const BassShapeRun run { { shelvedLeft, shelvedRight }, { lowLeft, lowRight }, { highLeft, highRight }, gains, h, a, e };
    float* channels[2] = { left, right };
    bassShapeKernels() (channels, run, n);
}

} // namespace orvel::mastering
