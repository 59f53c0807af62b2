/*
 * Compresses stereo audio in place in two passes over each short run: the first follows the
 * input's power sample by sample, the second turns that envelope into a gain change and multiplies
 * both channels by it. The single-sample, block and four-compressor entry points share the second
 * pass. Envelope, detector and makeup state carry over from run to run, so runs must arrive in
 * time order. A first setParameters() has to come before audio, as it supplies the time constants
 * and the curve.
 */
#include "mastering/stages/BandCompressor.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void BandCompressor::prepare (double sampleRate) noexcept
{
    makeup.setTimeConstant (0.01, sampleRate);
}

void BandCompressor::setParameters (const DynamicsBand& band, bool first, double sampleRate, float detectorFrequency) noexcept
{
    if (first || ! (band == parameters))
    {
        // One-pole coefficients from times in milliseconds: 10 ms at 48 kHz is 480 samples, so
        // exp(-1/480) is about 0.9979, and the envelope covers about 63 % of a step in that time.
        attack = static_cast<float> (std::exp (-1.0 / (band.attack * 0.001 * sampleRate)));
        release = static_cast<float> (std::exp (-1.0 / (band.release * 0.001 * sampleRate)));
        makeup.target = static_cast<float> (std::pow (10.0, band.makeup * 0.05));
    }
    if (first || detectorFrequency != detectorHz)
    {
        const auto highPass = Biquad::highPass (sampleRate, detectorFrequency, 1.0 / std::sqrt (2.0));
        // Both channels get the same coefficients, which processBlock() relies on when it reads
        // only the first detector's. The filter states are kept, so a frequency change does not
        // restart the detector.
        for (auto& detector : detectors)
            detector.coefficients = highPass;
        detectorHz = detectorFrequency;
    }
    // Stored after the comparison above, which needs the previous settings to notice a change.
    parameters = band;
    if (first)
        makeup.snapToTarget();
}

void BandCompressor::reset() noexcept
{
    for (auto& detector : detectors)
        detector.clearState();
    envelope = 0.0f;
    lastChange = 0.0f;
    makeup.snapToTarget();
}

// With threshold -20, ratio 4 and knee 6 the slope is 1/4 - 1 = -0.75. A level of -10 is 10 dB
// over and gives -7.5 dB; a level of -20 lies mid-knee and gives -0.75 x 3 x 3 / 12 = -0.5625 dB.
// At the knee's upper edge, 3 dB over, both formulas give -2.25 dB, so the curve has no jump.
float BandCompressor::gainChangeDb (const DynamicsBand& band, float levelDb) noexcept
{
    const float over = levelDb - band.threshold;
    const float k = band.knee;
    const float slope = 1.0f / band.ratio - 1.0f;
    float change = 0.0f;
    if (over > k * 0.5f)
        change = over * slope;
    else if (k > 0.0f && over > -k * 0.5f)
        change = slope * (over + k * 0.5f) * (over + k * 0.5f) / (2.0f * k);
    // The range is a positive number of dB that limits the reduction: with a range of 6, a change
    // of -7.5 becomes -6.
    return std::max (change, -band.range);
}

float BandCompressor::process (float& left, float& right) noexcept
{
    float change = 0.0f;
    processBlock (&left, &right, 1, &change);
    return change;
}

void BandCompressor::processBlock (float* left, float* right, int n, float* changes) noexcept
{
    // Samples past the limit are left untouched and get no change value, so a caller with more
    // audio must split it into runs.
    n = std::min (n, maximumRun);
    alignas (16) float envelopes[maximumRun + 3];

    // Power envelope of the louder (detector-filtered) channel, sample by sample.
    float env = envelope;
    if (detectorHz > 0.0f)
    {
        // Both detectors side by side; the power is computed in double as the squares of the
        // filtered samples are.
        using Doubles2 = double __attribute__ ((vector_size (16)));
        const auto& c = detectors[0].coefficients;
        const Doubles2 b0 = Doubles2 {} + c.b0, b1 = Doubles2 {} + c.b1, b2 = Doubles2 {} + c.b2;
        const Doubles2 a1 = Doubles2 {} + c.a1, a2 = Doubles2 {} + c.a2;
        Doubles2 s1 { detectors[0].s1, detectors[1].s1 }, s2 { detectors[0].s2, detectors[1].s2 };
        for (int i = 0; i < n; ++i)
        {
            const Doubles2 x { (double) left[i], (double) right[i] };
            const Doubles2 y = b0 * x + s1;
            // s1 needs the s2 of the previous sample, so it must be updated before s2 is
            // overwritten on the next line.
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            const Doubles2 squares = y * y;
            const auto p = static_cast<float> (std::max (squares[0], squares[1]));
            // Moves the envelope towards the power p. A coefficient near 1 keeps more of the old
            // value and so reacts more slowly; a rising power uses the attack, a falling one the
            // release.
            env = p + (env - p) * (p > env ? attack : release);
            envelopes[i] = env;
        }
        detectors[0].s1 = s1[0];
        detectors[1].s1 = s1[1];
        detectors[0].s2 = s2[0];
        detectors[1].s2 = s2[1];
    }
    else
    {
        // A float's square is exact in double, so squaring in float rounds it as the cast would.
        for (int i = 0; i < n; ++i)
        {
            const float p = std::max (left[i] * left[i], right[i] * right[i]);
            env = p + (env - p) * (p > env ? attack : release);
            envelopes[i] = env;
        }
    }
    envelope = env;
    applyGains (envelopes, left, right, n, changes);
}

void BandCompressor::processFour (std::array<BandCompressor, 4>& compressors, float* const* lefts, float* const* rights, int n,
                                  float* const* changes) noexcept
{
    n = std::min (n, maximumRun);
    // The side-by-side path has no detector filter, so a single compressor with one sends all four
    // through their own processBlock().
    for (const auto& c : compressors)
        if (c.detectorHz > 0.0f)
        {
            for (size_t k = 0; k < compressors.size(); ++k)
                compressors[k].processBlock (lefts[k], rights[k], n, changes[k]);
            return;
        }

    // The four power envelopes side by side, one lane per compressor, then each one's gains.
    alignas (16) float envelopes[4][maximumRun + 3];
    Floats4 env { compressors[0].envelope, compressors[1].envelope, compressors[2].envelope, compressors[3].envelope };
    const Floats4 attacks { compressors[0].attack, compressors[1].attack, compressors[2].attack, compressors[3].attack };
    const Floats4 releases { compressors[0].release, compressors[1].release, compressors[2].release, compressors[3].release };
    for (int i = 0; i < n; ++i)
    {
        const Floats4 l { lefts[0][i], lefts[1][i], lefts[2][i], lefts[3][i] };
        const Floats4 r { rights[0][i], rights[1][i], rights[2][i], rights[3][i] };
        const Floats4 ll = l * l, rr = r * r;
        const Floats4 p = ll > rr ? ll : rr;
        // The comparison works per lane, so one compressor can be in its attack while another is
        // in its release.
        env = p + (env - p) * (p > env ? attacks : releases);
        for (int k = 0; k < 4; ++k)
            envelopes[k][i] = env[k];
    }
    for (size_t k = 0; k < compressors.size(); ++k)
    {
        compressors[k].envelope = env[(int) k];
        compressors[k].applyGains (envelopes[k], lefts[k], rights[k], n, changes[k]);
    }
}

// Shared body of the four- and eight-lane versions. It is forced inline so that it is compiled
// with the instruction set of the function that calls it.
template <typename FloatVector>
[[gnu::always_inline]] inline void BandCompressor::applyGainsOf (const float* envelopes, float* left, float* right, int n,
                                                                 float* changes) noexcept
{
    // Level in dB (10/ln10 x ln of the power), the static curve with its knee and range, and the
    // gain 10^(change/20) = exp(change x ln10/20), a vector of samples at a time.
    constexpr int width = (int) (sizeof (FloatVector) / sizeof (float));
    const float threshold = parameters.threshold, knee = parameters.knee, slope = 1.0f / parameters.ratio - 1.0f;
    // The smallest power, 1e-16, stands for -160 dB and keeps the logarithm finite on digital
    // silence.
    const FloatVector zero {}, smallest = zero + 1.0e-16f, halfKnee = zero + knee * 0.5f, deepest = zero - parameters.range;
    // The knee formula is evaluated in vector form even for lanes that do not use it; a
    // denominator of 1 avoids dividing by zero when there is no knee.
    const FloatVector kneeDenominator = zero + (knee > 0.0f ? 2.0f * knee : 1.0f);
    const bool hasKnee = knee > 0.0f;
    const bool makeupStill = makeup.isStill();
    for (int i = 0; i < n; i += width)
    {
        FloatVector power = smallest;
        const int count = std::min (width, n - i);
        // At the end of a run only the remaining samples are loaded, so nothing past n is read.
        // The spare lanes keep the smallest power and their results are never stored.
        if (count == width)
            __builtin_memcpy (&power, envelopes + i, sizeof (power));
        else
            for (int j = 0; j < count; ++j)
                power[j] = envelopes[i + j];
        power = power < smallest ? smallest : power;
        const FloatVector over = 4.34294481903251828f * vectorLog (power) - threshold;
        const FloatVector shifted = over + halfKnee;
        const FloatVector inKnee = hasKnee ? slope * shifted * shifted / kneeDenominator : zero;
        FloatVector change = over > halfKnee ? over * slope : (over > -halfKnee ? inKnee : zero);
        change = change < deepest ? deepest : change;
        const FloatVector gain = vectorExp (change * 0.115129254649702284f);
        if (count == width && makeupStill)
        {
            // The makeup gain holds: the whole vector at once.
            const FloatVector g = makeup.current * gain;
            FloatVector l, r;
            __builtin_memcpy (&l, left + i, sizeof (l));
            __builtin_memcpy (&r, right + i, sizeof (r));
            l *= g;
            r *= g;
            __builtin_memcpy (left + i, &l, sizeof (l));
            __builtin_memcpy (right + i, &r, sizeof (r));
            __builtin_memcpy (changes + i, &change, sizeof (change));
            continue;
        }
        // Taken while the makeup gain moves, and for a shorter last vector. The smoother steps
        // once per sample and that value scales both channels, which keeps the stereo balance.
        for (int j = 0; j < count; ++j)
        {
            const float g = makeup.step() * gain[j];
            left[i + j] *= g;
            right[i + j] *= g;
            changes[i + j] = change[j];
        }
    }
    // An empty run keeps the previous reading, as there is no last element to take.
    if (n > 0)
        lastChange = changes[n - 1];
}

void BandCompressor::applyGains (const float* envelopes, float* left, float* right, int n, float* changes) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    // The wide version contains AVX2 and FMA instructions, so it may run only after this check;
    // other processors take the four-lane version below.
    if (cpuHasAvx2AndFma())
    {
        applyGainsWide (envelopes, left, right, n, changes);
        return;
    }
#endif
    applyGainsOf<Floats4> (envelopes, left, right, n, changes);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] void BandCompressor::applyGainsWide (const float* envelopes, float* left, float* right, int n,
                                                                 float* changes) noexcept
{
    applyGainsOf<Floats8> (envelopes, left, right, n, changes);
}
#endif

} // namespace orvel::mastering
