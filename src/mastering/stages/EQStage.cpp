#include "mastering/stages/EQStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::mastering
{

namespace
{
float eqTimeCoefficient (float milliseconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (milliseconds * 0.001 * sampleRate)));
}

bool eqFilterChanged (const EQBand& a, const EQBand& b) noexcept
{
    return a.frequency != b.frequency || a.gain != b.gain || a.q != b.q || a.type != b.type || a.channel != b.channel;
}
} // namespace

Biquad::Coefficients EQStage::designBand (const EQBand& band, double sampleRate) noexcept
{
    const double f = band.frequency, q = band.q, gain = band.gain;
    switch (band.type)
    {
        case eqHighPass: return Biquad::highPass (sampleRate, f, q);
        case eqLowShelf: return Biquad::lowShelf (sampleRate, f, gain);
        case eqHighShelf: return Biquad::highShelf (sampleRate, f, gain);
        case eqLowPass: return Biquad::lowPass (sampleRate, f, q);
        default: return Biquad::peak (sampleRate, f, q, gain);
    }
}

void EQStage::prepare (double sampleRate, int)
{
    rate = sampleRate;
    fadeCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    for (auto& band : bands)
        band.enable.setTimeConstant (0.01, sampleRate);
}

void EQStage::applySettings (const MasteringState& state, bool first) noexcept
{
    for (size_t k = 0; k < bands.size(); ++k)
    {
        auto& band = bands[k];
        const auto& s = state.eqBands[k];

        if (first || eqFilterChanged (s, band.settings))
        {
            band.old = band.main;
            const auto coefficients = designBand (s, rate);
            const auto detector = Biquad::bandPass (rate, s.frequency, s.q);
            for (size_t c = 0; c < 2; ++c)
            {
                band.main[c].coefficients = coefficients;
                band.detector[c].coefficients = detector;
            }
            band.position = first ? 1.0f : 0.0f;
        }
        if (first || s.attack != band.settings.attack || s.release != band.settings.release)
        {
            band.attack = eqTimeCoefficient (s.attack, rate);
            band.release = eqTimeCoefficient (s.release, rate);
        }
        band.enable.target = s.enabled ? 1.0f : 0.0f;
        if (first)
            band.enable.snapToTarget();
        band.settings = s;
        band.updateDynamicLevels();
    }
}

void EQStage::Band::updateDynamicLevels() noexcept
{
    const double threshold = settings.threshold;
    fullGainLess1 = std::pow (10.0, static_cast<double> (settings.dynamicRange) / 20.0) - 1.0;
    if (settings.dynamicRange == 0.0f)
    {
        quietLevel = std::numeric_limits<float>::infinity(); // no dynamic gain at any level
        loudLevel = std::numeric_limits<float>::infinity();
        return;
    }
    // A margin well beyond the rounding of the logarithm keeps the shortcuts exact; below the
    // envelope floor of -160 dB the computed path runs.
    quietLevel = threshold > -150.0 ? static_cast<float> (std::pow (10.0, threshold / 20.0) * 0.9999) : -1.0f;
    loudLevel = static_cast<float> (std::pow (10.0, (threshold + 12.0) / 20.0) * 1.0001);
}

void EQStage::reset() noexcept
{
    for (auto& band : bands)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            band.main[c].clearState();
            band.old[c].clearState();
            band.detector[c].clearState();
        }
        band.envelope = 0.0f;
        band.meter = 0.0f;
        band.position = 1.0f;
        band.enable.snapToTarget();
    }
}

bool EQStage::Band::isNeutral() const noexcept
{
    const bool shaping = settings.type == eqLowShelf || settings.type == eqBell || settings.type == eqHighShelf;
    return shaping && std::abs (settings.gain) < 1.0e-7f && std::abs (settings.dynamicRange) < 1.0e-7f
           && position > 0.999999f;
}

void EQStage::Band::process (float& left, float& right, float fade) noexcept
{
    const int mode = settings.channel;
    const bool stereo = mode == eqStereo;
    const float a = stereo ? left : (left + right) * 0.5f;
    const float b = stereo ? right : (left - right) * 0.5f;

    // Detector and envelope (a linear level).
    const double da = detector[0].process (a);
    const double db = detector[1].process (b);
    const double detected = stereo ? std::max (std::abs (da), std::abs (db)) : std::abs (mode == eqMid ? da : db);
    const float level = static_cast<float> (detected);
    envelope = level + (envelope - level) * (envelope < level ? attack : release);

    float d = 0.0f;
    double gainLess1 = 0.0;
    if (envelope >= loudLevel)
    {
        d = settings.dynamicRange;
        gainLess1 = fullGainLess1;
    }
    else if (envelope > quietLevel)
    {
        // Natural logarithm and exponential in single precision (the library's fast forms): the
        // level in dB is 20/ln10 * ln(envelope) and 10^(d/20) = exp(d * ln10/20). The gain's
        // rounding (~6e-8) stays far below what the float output can show.
        const float levelDb = 8.68588963806503655f * std::log (std::max (envelope, 1.0e-8f));
        d = std::clamp ((levelDb - settings.threshold) / 12.0f, 0.0f, 1.0f) * settings.dynamicRange;
        gainLess1 = static_cast<double> (std::exp (d * 0.115129254649702284f)) - 1.0;
    }

    // Static part, crossfaded from the old filter. Once the fade has settled the old filter rests.
    double ya = main[0].process (a);
    double yb = main[1].process (b);
    if (position < 1.0f)
    {
        position += (1.0f - position) * fade;
        if (position > 0.999999f)
            position = 1.0f;
        const double oa = old[0].process (a);
        const double ob = old[1].process (b);
        ya = oa + (ya - oa) * position;
        yb = ob + (yb - ob) * position;
    }

    double outLeft, outRight;
    if (stereo)
    {
        outLeft = ya + da * gainLess1;
        outRight = yb + db * gainLess1;
    }
    else if (mode == eqMid)
    {
        const double mid = ya + da * gainLess1;
        outLeft = mid + b;
        outRight = mid - b;
    }
    else
    {
        const double side = yb + db * gainLess1;
        outLeft = a + side;
        outRight = a - side;
    }

    const float e = enable.step();
    left = left + (static_cast<float> (outLeft) - left) * e;
    right = right + (static_cast<float> (outRight) - right) * e;
    meter = d * e;
}

float EQStage::processSample (float& left, float& right) noexcept
{
    float change = 0.0f;
    for (auto& band : bands)
    {
        if (band.enable.isSettledOff())
        {
            band.meter = 0.0f;
            continue;
        }
        if (band.isNeutral())
        {
            band.enable.step();
            band.meter = 0.0f;
            continue;
        }
        band.process (left, right, fadeCoefficient);
        change = std::min (change, band.meter);
    }
    return change;
}

void EQStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    for (size_t k = 0; k < bands.size(); ++k)
        snapshot.eqDynamicGainDb[k] = bands[k].meter * scale;
}

void EQStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    processStageBlock (*this, left, right, numSamples, enable, reduction);
}

} // namespace orvel::mastering
