#include "mastering/stages/LookaheadLimiter.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <limits>

namespace orvel::mastering
{

void LookaheadLimiter::prepare (int windowLength, int averageLength)
{
    window = std::max (windowLength, 0);
    segment.assign (static_cast<size_t> (window) + 1, 1.0f);
    previousSuffix.assign (static_cast<size_t> (window) + 1, 1.0f);
    ring.assign (static_cast<size_t> (std::max (averageLength, 1)), 1.0);
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    std::fill (previousSuffix.begin(), previousSuffix.end(), std::numeric_limits<float>::infinity());
    filled = 0;
    prefix = 1.0f;
    released = 1.0;
    std::fill (ring.begin(), ring.end(), 1.0);
    sum = static_cast<double> (ring.size());
    position = 0;
}

float LookaheadLimiter::process (float request) noexcept
{
    float gain = 1.0f;
    processBlock (&request, &gain, 1);
    return gain;
}

void LookaheadLimiter::processBlock (const float* requests, float* gains, int n) noexcept
{
    if (segment.empty())
        return; // not prepared
    windowMinima (requests, gains, n);
    releaseAndAverage (gains, n);
}

void LookaheadLimiter::processPair (LookaheadLimiter& first, LookaheadLimiter& second, const float* firstRequests,
                                    const float* secondRequests, float* firstGains, float* secondGains, int n) noexcept
{
    if (first.segment.empty() || second.segment.empty() || first.ring.size() != second.ring.size())
    {
        first.processBlock (firstRequests, firstGains, n);
        second.processBlock (secondRequests, secondGains, n);
        return;
    }
    first.windowMinima (firstRequests, firstGains, n);
    second.windowMinima (secondRequests, secondGains, n);
    releasePair (first, second, firstGains, secondGains, n);
}

namespace
{
constexpr float noLimit = std::numeric_limits<float>::infinity();

/** out[j] = the minimum of lowest and in[0..j], for j < count; returns the last. Four at a time:
    each vector's own running minima by two shifted minima, then the minimum carried in. */
float runningMinima (const float* in, float* out, int count, float lowest) noexcept
{
    const Floats4 none = Floats4 {} + noLimit;
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        Floats4 v;
        __builtin_memcpy (&v, in + j, sizeof (v));
        Floats4 shifted = __builtin_shufflevector (none, v, 0, 4, 5, 6);
        v = shifted < v ? shifted : v;
        shifted = __builtin_shufflevector (none, v, 0, 1, 4, 5);
        v = shifted < v ? shifted : v;
        const Floats4 carried = Floats4 {} + lowest;
        v = carried < v ? carried : v;
        __builtin_memcpy (out + j, &v, sizeof (v));
        lowest = v[3];
    }
    for (; j < count; ++j)
    {
        lowest = std::min (lowest, in[j]);
        out[j] = lowest;
    }
    return lowest;
}

/** suffix[k] = the minimum of values[k..count - 1], for k < count, four at a time from the end. */
void suffixMinima (const float* values, float* suffix, int count) noexcept
{
    const Floats4 none = Floats4 {} + noLimit;
    float m = noLimit;
    int k = count;
    for (; k >= 4; k -= 4)
    {
        Floats4 v;
        __builtin_memcpy (&v, values + k - 4, sizeof (v));
        Floats4 shifted = __builtin_shufflevector (v, none, 1, 2, 3, 4);
        v = shifted < v ? shifted : v;
        shifted = __builtin_shufflevector (v, none, 2, 3, 4, 5);
        v = shifted < v ? shifted : v;
        const Floats4 carried = Floats4 {} + m;
        v = carried < v ? carried : v;
        __builtin_memcpy (suffix + k - 4, &v, sizeof (v));
        m = v[0];
    }
    for (; k > 0; --k)
    {
        m = std::min (m, values[k - 1]);
        suffix[k - 1] = m;
    }
}
} // namespace

void LookaheadLimiter::windowMinima (const float* requests, float* gains, int n) noexcept
{
    // The window minimum of every request, into gains. The window of the sample at position p of
    // its segment starts at position p + 1 of the segment before (or is the whole segment when p
    // is its last position). A run of requests within one segment takes its running minima, then
    // the suffix minima of the segment before, four at a time. A minimum is the same in any order.
    const int length = window + 1;
    float* current = segment.data();
    float* suffix = previousSuffix.data();
    int at = filled;
    float lowest = prefix;
    for (int i = 0; i < n;)
    {
        const int run = std::min (n - i, length - at);
        const float* in = requests + i;
        float* out = gains + i;
        std::copy_n (in, run, current + at);
        if (at == 0)
            lowest = in[0];
        lowest = runningMinima (in, out, run, lowest);
        // The last position of a segment takes the segment's own minimum alone.
        const int withSuffix = at + run == length ? run - 1 : run;
        const float* before = suffix + at + 1;
        int j = 0;
        for (; j + 4 <= withSuffix; j += 4)
        {
            Floats4 g, b;
            __builtin_memcpy (&g, out + j, sizeof (g));
            __builtin_memcpy (&b, before + j, sizeof (b));
            g = g < b ? g : b; // std::min (before, running)
            __builtin_memcpy (out + j, &g, sizeof (g));
        }
        for (; j < withSuffix; ++j)
            out[j] = std::min (before[j], out[j]);
        at += run;
        i += run;
        if (at == length)
        {
            // The segment is complete: its suffix minima serve the next one.
            suffixMinima (current, suffix, length);
            at = 0;
        }
    }
    filled = at;
    prefix = lowest;
}

namespace
{
struct ReleaseState
{
    double released, total;
    double* average;
    size_t length, slot;
    double coefficient;
};

/** A lower gain is taken at once; otherwise the released gain moves the coefficient's share of the
    way up to it: m + (r - m) c = (1 - c) m + c r, which lies below m exactly then. The moving
    average of the released gains follows. The state lives in locals for the run. */
[[gnu::always_inline]] inline void releaseKernel (ReleaseState& state, float* gains, int n) noexcept
{
    double releasedGain = state.released, total = state.total;
    const double coefficient = state.coefficient, rest = 1.0 - state.coefficient;
    double* average = state.average;
    const size_t averageLength = state.length;
    const double averageScale = 1.0 / static_cast<double> (averageLength);
    size_t slotInAverage = state.slot;
    for (int i = 0; i < n; ++i)
    {
        const double m = gains[i];
        releasedGain = std::min (m, rest * m + coefficient * releasedGain);

        total += releasedGain - average[slotInAverage];
        average[slotInAverage] = releasedGain;
        if (++slotInAverage == averageLength)
            slotInAverage = 0;

        gains[i] = std::clamp (static_cast<float> (total * averageScale), 0.0f, 1.0f);
    }
    state.released = releasedGain;
    state.total = total;
    state.slot = slotInAverage;
}

/** Two limiters' releases and averages in one loop: their chains, each waiting on its own previous
    sample, overlap. Both averages have the same length. */
[[gnu::always_inline]] inline void releasePairKernel (ReleaseState& a, ReleaseState& b, float* gainsA, float* gainsB, int n) noexcept
{
    double releasedA = a.released, releasedB = b.released, totalA = a.total, totalB = b.total;
    const double coefficientA = a.coefficient, restA = 1.0 - a.coefficient;
    const double coefficientB = b.coefficient, restB = 1.0 - b.coefficient;
    double* averageA = a.average;
    double* averageB = b.average;
    const size_t averageLength = a.length;
    const double averageScale = 1.0 / static_cast<double> (averageLength);
    size_t slotA = a.slot, slotB = b.slot;
    for (int i = 0; i < n; ++i)
    {
        const double mA = gainsA[i], mB = gainsB[i];
        releasedA = std::min (mA, restA * mA + coefficientA * releasedA);
        releasedB = std::min (mB, restB * mB + coefficientB * releasedB);

        totalA += releasedA - averageA[slotA];
        averageA[slotA] = releasedA;
        if (++slotA == averageLength)
            slotA = 0;
        totalB += releasedB - averageB[slotB];
        averageB[slotB] = releasedB;
        if (++slotB == averageLength)
            slotB = 0;

        gainsA[i] = std::clamp (static_cast<float> (totalA * averageScale), 0.0f, 1.0f);
        gainsB[i] = std::clamp (static_cast<float> (totalB * averageScale), 0.0f, 1.0f);
    }
    a.released = releasedA;
    a.total = totalA;
    a.slot = slotA;
    b.released = releasedB;
    b.total = totalB;
    b.slot = slotB;
}

void releasePairPlain (ReleaseState& a, ReleaseState& b, float* gainsA, float* gainsB, int n) noexcept
{
    releasePairKernel (a, b, gainsA, gainsB, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] void releasePairWide (ReleaseState& a, ReleaseState& b, float* gainsA, float* gainsB, int n) noexcept
{
    releasePairKernel (a, b, gainsA, gainsB, n);
}
#endif

void releasePlain (ReleaseState& state, float* gains, int n) noexcept
{
    releaseKernel (state, gains, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] void releaseWide (ReleaseState& state, float* gains, int n) noexcept
{
    releaseKernel (state, gains, n);
}
#endif
} // namespace

void LookaheadLimiter::releaseAndAverage (float* gains, int n) noexcept
{
    ReleaseState state { released, sum, ring.data(), ring.size(), position, releaseCoefficient };
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        releaseWide (state, gains, n);
    else
#endif
        releasePlain (state, gains, n);
    released = state.released;
    sum = state.total;
    position = state.slot;
}

void LookaheadLimiter::releasePair (LookaheadLimiter& first, LookaheadLimiter& second, float* firstGains, float* secondGains,
                                    int n) noexcept
{
    ReleaseState a { first.released, first.sum, first.ring.data(), first.ring.size(), first.position, first.releaseCoefficient };
    ReleaseState b { second.released, second.sum, second.ring.data(), second.ring.size(), second.position, second.releaseCoefficient };
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        releasePairWide (a, b, firstGains, secondGains, n);
    else
#endif
        releasePairPlain (a, b, firstGains, secondGains, n);
    first.released = a.released;
    first.sum = a.total;
    first.position = a.slot;
    second.released = b.released;
    second.sum = b.total;
    second.position = b.slot;
}

} // namespace orvel::mastering
