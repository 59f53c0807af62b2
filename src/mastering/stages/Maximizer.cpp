/*
 * Limits a stereo block in place with two limiters in a row. The signal is driven and divided by
 * the ceiling, so both work against fixed targets just under 1, and the ceiling is multiplied back
 * at the output. Both compute their gains from the undelayed signal and apply them to a delayed
 * one, so the gain is already down when a peak arrives. prepare() has to run first: it sizes the
 * delays and scratch buffers, and process() returns 0 without it. The vector kernels at the top do
 * the per-sample work at the oversampled rate, in a version picked once for the processor.
 */
#include "mastering/stages/Maximizer.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
/** The oversampled limiters' requests of count samples for a stereo link k, and the gains times
    the delayed signal with the smallest gain, a vector of samples at a time. */
template <typename FloatVector>
[[gnu::always_inline]] inline void maximizerRequests (const float* u, const float* v, float k, float target, float* ru, float* rv,
                                                      int count) noexcept
{
    constexpr int width = (int) (sizeof (FloatVector) / sizeof (float));
    // The floor keeps silence from dividing by zero: target / 1e-12 is huge and is then cut to a
    // request of 1.
    const FloatVector tiny = FloatVector {} + 1.0e-12f, one = FloatVector {} + 1.0f;
    int j = 0;
    for (; j + width <= count; j += width)
    {
        FloatVector a, b;
        __builtin_memcpy (&a, u + j, sizeof (a));
        __builtin_memcpy (&b, v + j, sizeof (b));
        a = a < 0.0f ? -a : a;
        b = b < 0.0f ? -b : b;
        a = a > tiny ? a : tiny;
        b = b > tiny ? b : tiny;
        FloatVector gu = target / a, gv = target / b;
        gu = gu < one ? gu : one;
        gv = gv < one ? gv : one;
        const FloatVector gm = gu < gv ? gu : gv;
        // Moves each channel's request the share k towards the lower one. With gu = 0.5, gv = 1
        // and k = 0.5, left stays 0.5 and right becomes 0.75; k = 1 gives both 0.5.
        const FloatVector left = gu + (gm - gu) * k, right = gv + (gm - gv) * k;
        __builtin_memcpy (ru + j, &left, sizeof (left));
        __builtin_memcpy (rv + j, &right, sizeof (right));
    }
    // Takes what does not fill a vector. With eight lanes and a factor of 4, the calls made while
    // the link moves pass only 4 samples and run entirely here.
    for (; j < count; ++j)
    {
        const float gu = std::min (target / std::max (std::abs (u[j]), 1.0e-12f), 1.0f);
        const float gv = std::min (target / std::max (std::abs (v[j]), 1.0e-12f), 1.0f);
        const float gm = std::min (gu, gv);
        ru[j] = gu + (gm - gu) * k;
        rv[j] = gv + (gm - gv) * k;
    }
}

// Multiplies both channels by their gains in place and returns the lowest gain of either, at most
// 1. The minimum is kept per lane and folded into one value after the vector loop.
template <typename FloatVector>
[[gnu::always_inline]] inline float maximizerApplyGains (float* u, float* v, const float* gu, const float* gv, int count) noexcept
{
    constexpr int width = (int) (sizeof (FloatVector) / sizeof (float));
    FloatVector lowest = FloatVector {} + 1.0f;
    int j = 0;
    for (; j + width <= count; j += width)
    {
        FloatVector a, b, ga, gb;
        __builtin_memcpy (&a, u + j, sizeof (a));
        __builtin_memcpy (&b, v + j, sizeof (b));
        __builtin_memcpy (&ga, gu + j, sizeof (ga));
        __builtin_memcpy (&gb, gv + j, sizeof (gb));
        a *= ga;
        b *= gb;
        __builtin_memcpy (u + j, &a, sizeof (a));
        __builtin_memcpy (v + j, &b, sizeof (b));
        const FloatVector g = ga < gb ? ga : gb;
        lowest = g < lowest ? g : lowest;
    }
    float smallest = 1.0f;
    for (int i = 0; i < width; ++i)
        smallest = std::min (smallest, lowest[i]);
    for (; j < count; ++j)
    {
        u[j] *= gu[j];
        v[j] *= gv[j];
        smallest = std::min (smallest, std::min (gu[j], gv[j]));
    }
    return smallest;
}

struct MaximizerKernels
{
    void (*requests) (const float*, const float*, float, float, float*, float*, int) noexcept;
    float (*applyGains) (float*, float*, const float*, const float*, int) noexcept;
};

void requestsPlain (const float* u, const float* v, float k, float target, float* ru, float* rv, int count) noexcept
{
    maximizerRequests<Floats4> (u, v, k, target, ru, rv, count);
}

float applyGainsPlain (float* u, float* v, const float* gu, const float* gv, int count) noexcept
{
    return maximizerApplyGains<Floats4> (u, v, gu, gv, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The kernel is forced inline, so its body is compiled with this function's instruction set. Call
// it only after the processor check in maximizerKernels().
[[gnu::target ("avx2,fma")]] void requestsWide (const float* u, const float* v, float k, float target, float* ru, float* rv,
                                                int count) noexcept
{
    maximizerRequests<Floats8> (u, v, k, target, ru, rv, count);
}

[[gnu::target ("avx2,fma")]] float applyGainsWide (float* u, float* v, const float* gu, const float* gv, int count) noexcept
{
    return maximizerApplyGains<Floats8> (u, v, gu, gv, count);
}
#endif

const MaximizerKernels& maximizerKernels() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const MaximizerKernels kernels = cpuHasAvx2AndFma() ? MaximizerKernels { &requestsWide, &applyGainsWide }
                                                               : MaximizerKernels { &requestsPlain, &applyGainsPlain };
#else
    static const MaximizerKernels kernels { &requestsPlain, &applyGainsPlain };
#endif
    return kernels;
}
} // namespace

Maximizer::Maximizer() = default;
Maximizer::~Maximizer() = default;

void Maximizer::prepare (double rate, int oversamplingFactor, int maximumBlockSize)
{
    sampleRate = rate;
    // Anything but 8 falls back to 4, and the oversampler's exponent must match: 2^3 = 8, 2^2 = 4.
    factor = oversamplingFactor == 8 ? 8 : 4;
    blockSize = std::max (1, maximumBlockSize);

    oversampler = std::make_unique<HalfBandOversampler>();
    oversampler->prepare (2, factor == 8 ? 3 : 2, blockSize);
    oversamplerLatency = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));

    // Rounded up to whole samples: 3 ms is 144 samples at 48 kHz and 133 at 44.1 kHz.
    lookahead = static_cast<int> (std::ceil (0.003 * sampleRate));
    guard = static_cast<int> (std::ceil (0.001 * sampleRate));
    for (auto& interpolator : interpolators)
        interpolator.prepare (factor, true, blockSize);
    const int interpolatorDelay = interpolators[0].getDelay();
    latency = lookahead + guard + interpolatorDelay + oversamplerLatency;

    const int oversampledWindow = factor * lookahead;
    // The average may not exceed the window plus one. A request holds the window minimum down for
    // that many samples, so when its peak leaves the delay the whole average lies at or below the
    // request. At 48 kHz and factor 4 the window is 576 and the average 192.
    const int oversampledAverage = std::min (oversampledWindow + 1, std::max (1, factor * static_cast<int> (0.001 * sampleRate)));
    const int guardAverage = std::min (guard + 1, std::max (1, guard / 2));
    for (int c = 0; c < 2; ++c)
    {
        oversampledLimiters[(size_t) c].prepare (oversampledWindow, oversampledAverage);
        guardLimiters[(size_t) c].prepare (guard, guardAverage);
        dryDelays[(size_t) c].prepare (latency);
        oversampledDelays[(size_t) c].prepare (oversampledWindow);
        // The estimates lag their input by the interpolator's delay, so the signal waits that much
        // longer than the guard window to meet its gain.
        guardDelays[(size_t) c].prepare (guard + interpolatorDelay);
        dry[(size_t) c].assign ((size_t) blockSize, 0.0f);
        requests[(size_t) c].assign ((size_t) (blockSize * factor), 1.0f);
        gains[(size_t) c].assign ((size_t) (blockSize * factor), 1.0f);
        estimates[(size_t) c].assign ((size_t) blockSize, 0.0f);
    }
    ceilings.assign ((size_t) blockSize, 1.0f);
    // Comes last because the coefficients depend on the new rate and factor, and the limiters' own
    // prepare() leaves them alone.
    updateReleaseCoefficients();
}

void Maximizer::updateReleaseCoefficients() noexcept
{
    // One-pole coefficient for a time constant in samples: 150 ms at 48 kHz and factor 4 is 28800
    // samples, giving about 0.999965. The guard runs at the base rate and never releases faster
    // than 50 ms.
    const double oversampledCoefficient = std::exp (-1.0 / (release * 0.001 * factor * sampleRate));
    const double guardCoefficient = std::exp (-1.0 / (std::max (release, 50.0f) * 0.001 * sampleRate));
    for (int c = 0; c < 2; ++c)
    {
        oversampledLimiters[(size_t) c].setReleaseCoefficient (oversampledCoefficient);
        guardLimiters[(size_t) c].setReleaseCoefficient (guardCoefficient);
    }
}

void Maximizer::applySettings (const MasteringState& state, bool firstApplication) noexcept
{
    if (firstApplication || state.maximizer.release != release)
    {
        release = state.maximizer.release;
        updateReleaseCoefficients();
    }
}

void Maximizer::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
    for (int c = 0; c < 2; ++c)
    {
        oversampledLimiters[(size_t) c].reset();
        guardLimiters[(size_t) c].reset();
        interpolators[(size_t) c].reset();
        dryDelays[(size_t) c].clear();
        oversampledDelays[(size_t) c].clear();
        guardDelays[(size_t) c].clear();
    }
}

float Maximizer::process (float* left, float* right, int numSamples, Controls controls) noexcept
{
    if (oversampler == nullptr || numSamples <= 0)
        return 0.0f;
    // The scratch buffers hold blockSize samples, so samples past that are left untouched.
    const int n = std::min (numSamples, blockSize);
    float* wet[2] = { left, right };

    if (controls.enable.isSettledOff())
    {
        // Even when off, the output passes through the full latency and the dry delays stay
        // filled, so switching on causes no jump in time. The other smoothers advance by the block
        // to keep pace.
        dryDelays[0].processBlock (left, n);
        dryDelays[1].processBlock (right, n);
        controls.drive.advance (n);
        controls.ceiling.advance (n);
        controls.stereoLink.advance (n);
        return 0.0f;
    }

    // Dry path, drive, and normalising so that the ceiling sits at 1.0.
    std::copy_n (left, n, dry[0].data());
    std::copy_n (right, n, dry[1].data());
    dryDelays[0].processBlock (dry[0].data(), n);
    dryDelays[1].processBlock (dry[1].data(), n);
    // With both smoothers still, one factor serves the block. Drive 2 and ceiling 0.8 give 2.5, so
    // an input of 0.4 lands at 1.0, the ceiling.
    if (controls.ceiling.isStill() && controls.drive.isStill())
    {
        const float c = controls.ceiling.current;
        const float g = controls.drive.current / c;
        std::fill_n (ceilings.data(), n, c);
        for (int i = 0; i < n; ++i)
        {
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const float c = controls.ceiling.step();
            // Kept per sample because the output loop multiplies the ceiling back in after both
            // limiters.
            ceilings[(size_t) i] = c;
            const float g = controls.drive.step() / c;
            left[i] *= g;
            right[i] *= g;
        }

    juce::dsp::AudioBlock<float> block (wet, 2, static_cast<size_t> (n));
    auto up = oversampler->processSamplesUp (block);
    // The gains are applied in place to these oversampled channels, which processSamplesDown()
    // then folds back into left and right.
    float* upLeft = up.getChannelPointer (0);
    float* upRight = up.getChannelPointer (1);

    // Requests of every oversampled sample, each channel's limiter over the whole block, then the
    // delayed signal times the gains.
    const int oversampledCount = n * factor;
    float* requestLeft = requests[0].data();
    float* requestRight = requests[1].data();
    const auto& kernels = maximizerKernels();
    if (controls.stereoLink.isStill())
        kernels.requests (upLeft, upRight, controls.stereoLink.current, oversampledTarget, requestLeft, requestRight, oversampledCount);
    else
        for (int i = 0; i < n; ++i)
        {
            // The link steps once per base-rate sample, and its factor oversampled samples share
            // the value: with factor 4, i = 3 covers 12 to 15.
            const int j = i * factor;
            kernels.requests (upLeft + j, upRight + j, controls.stereoLink.step(), oversampledTarget, requestLeft + j,
                              requestRight + j, factor);
        }
    float* gainLeft = gains[0].data();
    float* gainRight = gains[1].data();
    LookaheadLimiter::processPair (oversampledLimiters[0], oversampledLimiters[1], requestLeft, requestRight, gainLeft, gainRight,
                                   oversampledCount);

    // Delayed only after the requests were taken from the same buffers; the other way round, the
    // gains would come too late for their peaks.
    oversampledDelays[0].processBlock (upLeft, oversampledCount);
    oversampledDelays[1].processBlock (upRight, oversampledCount);
    float smallest = kernels.applyGains (upLeft, upRight, gainLeft, gainRight, oversampledCount);

    // The downsampling filter can push peaks above what the limiter held, so the guard measures
    // its result.
    oversampler->processSamplesDown (block);

    // The guard: both channels' true-peak estimates give one request, which both guard limiters
    // take (the guard is always linked), over the whole block.
    float* estimateLeft = estimates[0].data();
    float* estimateRight = estimates[1].data();
    interpolators[0].processBlock (left, estimateLeft, n);
    interpolators[1].processBlock (right, estimateRight, n);
    // The oversampled requests and gains are used up by now, so the guard takes over the first n
    // entries of their buffers.
    float* guardRequests = requests[0].data();
    for (int i = 0; i < n; ++i)
    {
        const float estimate = std::max (estimateLeft[i], estimateRight[i]);
        // An estimate of 1.2 asks for about 0.819; one below the target asks for 1.
        guardRequests[i] = std::min (guardTarget / std::max (estimate, 1.0e-12f), 1.0f);
    }
    float* guardLeft = gains[0].data();
    float* guardRight = gains[1].data();
    LookaheadLimiter::processPair (guardLimiters[0], guardLimiters[1], guardRequests, guardRequests, guardLeft, guardRight, n);
    guardDelays[0].processBlock (left, n);
    guardDelays[1].processBlock (right, n);

    float e = controls.enable.current;
    const bool enableStill = controls.enable.isStill();
    for (int i = 0; i < n; ++i)
    {
        const float c = ceilings[(size_t) i];
        // Uses the ceiling of the output moment, so the bound follows a moving ceiling although
        // the sample was normalised by an earlier value.
        const float outLeft = left[i] * guardLeft[i] * c;
        const float outRight = right[i] * guardRight[i] * c;
        if (! enableStill)
            e = controls.enable.step();
        const float dryLeft = dry[0][(size_t) i], dryRight = dry[1][(size_t) i];
        // Linear crossfade: e = 0 is dry, e = 1 is limited. It relies on the dry delay matching
        // the whole latency, since a mismatch would comb-filter the mix.
        left[i] = dryLeft + (outLeft - dryLeft) * e;
        right[i] = dryRight + (outRight - dryRight) * e;
        smallest = std::min (smallest, std::min (guardLeft[i], guardRight[i]));
    }

    // Reports the lowest single gain of either limiter, not their product, scaled by the block's
    // last enable value: 0.5 reads -6.02 dB at e = 1 and -3.01 dB at e = 0.5. The floor stops at
    // -160 dB and avoids the logarithm of zero.
    return 20.0f * std::log10 (std::max (smallest, 1.0e-8f)) * e;
}

} // namespace orvel::mastering
