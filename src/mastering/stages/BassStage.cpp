#include "mastering/stages/BassStage.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/VectorTanh.h"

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
    for (int i = 0; i < n; i += 4)
    {
        Floats4 exponent;
        for (int j = 0; j < 4; ++j)
        {
            const float t = transient[i + j];
            exponent[j] = 0.15f * (t * p + (1.0f - t) * s) * 2.30258509299404568f;
        }
        const Floats4 gains = vectorExp (exponent);
        for (int j = 0; j < 4 && i + j < n; ++j)
        {
            const int k = i + j;
            const float g = gains[j];
            const float shapedLeft = highLeft[k] + g * lowLeft[k] + h * (vectorTanh (3.0f * lowLeft[k]) / 3.0f - lowLeft[k]);
            const float shapedRight = highRight[k] + g * lowRight[k] + h * (vectorTanh (3.0f * lowRight[k]) / 3.0f - lowRight[k]);
            const float outLeft = shelvedLeft[k] + (shapedLeft - shelvedLeft[k]) * a;
            const float outRight = shelvedRight[k] + (shapedRight - shelvedRight[k]) * a;
            left[k] = left[k] + (outLeft - left[k]) * e;
            right[k] = right[k] + (outRight - right[k]) * e;
        }
    }
}

} // namespace orvel::mastering
