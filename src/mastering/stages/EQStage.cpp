/*
 * Runs a stereo signal in place through a row of filter bands, each adding a level-dependent share
 * of its own band-pass detector's output. prepare() must come first: it sizes the working arrays,
 * picks the gain kernel and stores the rate from which applySettings() computes filters and time
 * coefficients. The block path cuts the input into pieces that fit those arrays, and
 * processBands() takes each piece through the bands in order, grouping fixed bands into one
 * cascade and running the others one at a time. Dynamic bands follow detector, envelope, gain
 * kernel and mix, and leave their gain changes in a shared array that the caller folds into its
 * reduction value.
 */
#include "mastering/stages/EQStage.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"
#include "mastering/stages/BiquadCascade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::mastering
{

namespace
{
// The share of the distance to its target that a one-pole follower keeps per sample, so 1/e of it
// is left after the given time. For 10 ms at 48000 Hz that is 480 samples and exp(-1/480) =
// 0.9979. A time of 0 gives exp(-infinity) = 0, an immediate jump.
float eqTimeCoefficient (float milliseconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (milliseconds * 0.001 * sampleRate)));
}

// Compares just the fields that shape or route the static filter. Threshold, range, attack,
// release and the enable flag are left out, so changing them starts no crossfade.
bool eqFilterChanged (const EQBand& a, const EQBand& b) noexcept
{
    return a.frequency != b.frequency || a.gain != b.gain || a.q != b.q || a.type != b.type || a.channel != b.channel;
}

// The level in dB is 20/ln10 x ln(envelope) and 10^(d/20) = exp(d x ln10/20). A vector at a
// time; a last partial group is padded, so every value takes the same path. (The eight-wide form
// is inlined into the AVX2 build only.)
template <typename FloatVector>
[[gnu::always_inline]] inline void eqDynamicGainKernel (const float* envelope, float* dynamicDb, float* dynamicGain, int n,
                                                        float threshold, float range) noexcept
{
    // Number of float lanes: 4 for Floats4, 8 for Floats8.
    constexpr int width = (int) (sizeof (FloatVector) / sizeof (float));
    const FloatVector lowest = FloatVector {} + 1.0e-8f, zero = FloatVector {}, one = FloatVector {} + 1.0f;
    for (int i = 0; i < n; i += width)
    {
        const int count = n - i < width ? n - i : width;
        // Lanes beyond count keep the value 1, a valid input for the logarithm; their results are
        // not written out.
        FloatVector level = one;
        if (count == width)
            __builtin_memcpy (&level, envelope + i, sizeof (level));
        else
            for (int j = 0; j < count; ++j)
                level[j] = envelope[i + j];
        // The floor of 1e-8 (-160 dB) keeps the logarithm away from 0 when the envelope is silent.
        level = level < lowest ? lowest : level;
        const FloatVector levelDb = 8.68588963806503655f * vectorLog (level);
        // The range is reached linearly over the 12 dB above the threshold. With a threshold of
        // -30 dB, a level of -24 dB and a range of -6 dB, over is 0.5, d is -3 dB and the gain is
        // about 0.708.
        FloatVector over = (levelDb - threshold) / 12.0f;
        over = over < zero ? zero : over;
        over = over > one ? one : over;
        const FloatVector d = over * range;
        const FloatVector gain = vectorExp (d * 0.115129254649702284f);
        if (count == width)
        {
            __builtin_memcpy (dynamicDb + i, &d, sizeof (d));
            __builtin_memcpy (dynamicGain + i, &gain, sizeof (gain));
        }
        else
            for (int j = 0; j < count; ++j)
            {
                dynamicDb[i + j] = d[j];
                dynamicGain[i + j] = gain[j];
            }
    }
}

void eqDynamicGainPlain (const float* envelope, float* dynamicDb, float* dynamicGain, int n, float threshold, float range) noexcept
{
    eqDynamicGainKernel<Floats4> (envelope, dynamicDb, dynamicGain, n, threshold, range);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Compiled for AVX2 and FMA whatever the rest of the build targets, so it may be called only after
// the processor check in prepare().
[[gnu::target ("avx2,fma")]] void eqDynamicGainWide (const float* envelope, float* dynamicDb, float* dynamicGain, int n,
                                                     float threshold, float range) noexcept
{
    eqDynamicGainKernel<Floats8> (envelope, dynamicDb, dynamicGain, n, threshold, range);
}
#endif
} // namespace

// The pass filters ignore the gain and the shelves ignore q. Any type not listed, the bell
// included, becomes a peak filter.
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

void EQStage::prepare (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    // At least 1, because processBlock() advances by this size and would not get past its first
    // step with 0.
    blockSize = std::max (1, maximumBlockSize);
    for (auto* values : { &scratch.envelope, &scratch.dynamicDb, &scratch.dynamicGain, &scratch.changes,
                          &scratch.dryLeft, &scratch.dryRight })
        values->assign ((size_t) blockSize, 0.0f);
    for (auto* values : { &scratch.detectedA, &scratch.detectedB, &scratch.filteredA, &scratch.filteredB })
        values->assign ((size_t) blockSize, 0.0);
    // The four-wide kernel is the fallback; the wide one replaces it only when the processor
    // reports both instruction sets.
    dynamicGain = &eqDynamicGainPlain;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        dynamicGain = &eqDynamicGainWide;
#endif
    // Share of the old filter removed per sample for a 20 ms time constant: at 48000 Hz, 1 -
    // exp(-1/960), or about 0.00104.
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

        // The comparisons here and below need the previous settings, which is why band.settings is
        // overwritten only near the end of the loop body.
        if (first || eqFilterChanged (s, band.settings))
        {
            // Copies coefficients and state, so the old filter goes on from where it was. The main
            // filter takes the new coefficients but keeps its running state.
            band.old = band.main;
            const auto coefficients = designBand (s, rate);
            const auto detector = Biquad::bandPass (rate, s.frequency, s.q);
            for (size_t c = 0; c < 2; ++c)
            {
                band.main[c].coefficients = coefficients;
                band.detector[c].coefficients = detector;
            }
            // A share of 1 starts the output at the old filter. The first application has nothing
            // to fade from and begins settled.
            band.remaining = first ? 0.0f : 1.0f;
        }
        if (first || s.attack != band.settings.attack || s.release != band.settings.release)
        {
            band.attack = eqTimeCoefficient (s.attack, rate);
            band.release = eqTimeCoefficient (s.release, rate);
        }
        if (! first && band.settings.dynamicRange == 0.0f && s.dynamicRange != 0.0f)
        {
            // The detector rested while the range was 0: it starts again from silence.
            for (auto& detector : band.detector)
                detector.clearState();
            band.envelope = 0.0f;
        }
        band.enable.target = s.enabled ? 1.0f : 0.0f;
        // The first settings take effect at once; later switches glide to the target.
        if (first)
            band.enable.snapToTarget();
        // Must come before updateDynamicLevels(), which reads the stored threshold and range.
        band.settings = s;
        band.updateDynamicLevels();
    }
}

// Precomputes the envelope levels between which the logarithm is needed. A threshold of -30 dB
// gives a quiet level just under 0.0316 and a loud level just over 0.1259 (-18 dB); a range of -6
// dB gives a full gain less 1 of about -0.499. For thresholds at or below -150 dB the quiet level
// is -1, which no envelope value reaches, since the envelope follows absolute values.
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

// Clears the signal history and ends running fades, but keeps settings and coefficients, so no new
// applySettings() is needed afterwards.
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
        band.remaining = 0.0f;
        band.enable.snapToTarget();
    }
}

// Only shelves and bells can be neutral, since a pass filter shapes the sound whatever its gain.
// The crossfade must also have ended, as the old filter may still be audible.
bool EQStage::Band::isNeutral() const noexcept
{
    const bool shaping = settings.type == eqLowShelf || settings.type == eqBell || settings.type == eqHighShelf;
    return shaping && std::abs (settings.gain) < 1.0e-7f && std::abs (settings.dynamicRange) < 1.0e-7f
           && remaining == 0.0f;
}

namespace
{
/** The two components of a band side by side: one instruction does both. */
using Doubles2 = double __attribute__ ((vector_size (16)));

struct PairState
{
    Doubles2 b0, b1, b2, a1, a2, s1, s2;

    explicit PairState (const std::array<Biquad, 2>& pair) noexcept
    {
        // Coefficients come from the first filter alone, so both filters of a pair must hold the
        // same ones. applySettings() keeps this by writing them to both.
        const auto& c = pair[0].coefficients;
        b0 = Doubles2 {} + c.b0;
        b1 = Doubles2 {} + c.b1;
        b2 = Doubles2 {} + c.b2;
        a1 = Doubles2 {} + c.a1;
        a2 = Doubles2 {} + c.a2;
        s1 = Doubles2 { pair[0].s1, pair[1].s1 };
        s2 = Doubles2 { pair[0].s2, pair[1].s2 };
    }

    /** What Biquad::process does, for both components. */
    [[gnu::always_inline]] Doubles2 process (Doubles2 x) noexcept
    {
        const Doubles2 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Copies back only the two delay values. Without this call the next block would start from the
    // state before this one.
    void storeInto (std::array<Biquad, 2>& pair) const noexcept
    {
        pair[0].s1 = s1[0];
        pair[1].s1 = s1[1];
        pair[0].s2 = s2[0];
        pair[1].s2 = s2[1];
    }
};

/** The components a band filters: left and right, or mid and side (in single precision, as the
    stage forms them). */
template <int mode>
[[gnu::always_inline]] inline Doubles2 componentsOf (float l, float r) noexcept
{
    // In mid and side form the factor 0.5 makes the way back a plain sum and difference: left 0.8
    // and right 0.4 give mid 0.6 and side 0.2, and 0.6 + 0.2 and 0.6 - 0.2 restore them.
    if constexpr (mode == eqStereo)
        return Doubles2 { (double) l, (double) r };
    else
        return Doubles2 { (double) ((l + r) * 0.5f), (double) ((l - r) * 0.5f) };
}
} // namespace

// Works in two passes. The first, for dynamic bands only, reads the untouched input to fill the
// detector and envelope arrays, from which the kernel computes the gains; the second filters, adds
// the dynamic part and overwrites the samples. The detector therefore follows the band's input,
// not its output.
template <int mode, bool filterAhead>
void EQStage::Band::processBlockOf (float* left, float* right, int n, float fade, Scratch& scratch, DynamicGainKernel kernel,
                                    float* changes) noexcept
{
    const float keep = 1.0f - fade;
    // Without a dynamic range the detector's output is multiplied by a gain of exactly 0 dB less 1,
    // so the detector, the envelope and the gain kernel are skipped.
    const bool dynamic = settings.dynamicRange != 0.0f;
    double* detectedA = scratch.detectedA.data();
    double* detectedB = scratch.detectedB.data();
    float* envelopes = scratch.envelope.data();
    float* dynamicDb = scratch.dynamicDb.data();
    float* dynamicGain = scratch.dynamicGain.data();

    PairState mainPair (main), oldPair (old);
    double* filteredA = scratch.filteredA.data();
    double* filteredB = scratch.filteredB.data();

    if (dynamic)
    {
        // Detector and envelope (a linear level).
        PairState detectors (detector);
        float env = envelope;
        const float attackCoefficient = attack, releaseCoefficient = release;
        for (int i = 0; i < n; ++i)
        {
            const Doubles2 c = componentsOf<mode> (left[i], right[i]);
            const Doubles2 d = detectors.process (c);
            if constexpr (filterAhead)
            {
                // This is the static filter's one step for the sample. The second pass must take
                // the stored result, as filtering again would advance the state twice.
                const Doubles2 y = mainPair.process (c);
                filteredA[i] = y[0];
                filteredB[i] = y[1];
            }
            detectedA[i] = d[0];
            detectedB[i] = d[1];
            double detected;
            // In stereo the louder channel drives one gain for both, so the dynamic part does not
            // shift the balance. In mid or side mode only the treated component counts.
            if constexpr (mode == eqStereo)
                detected = std::max (std::abs (d[0]), std::abs (d[1]));
            else
                detected = std::abs (mode == eqMid ? d[0] : d[1]);
            const float level = static_cast<float> (detected);
            // A rising level uses the attack coefficient, a falling one the release. From an
            // envelope of 0, a level of 0.5 with coefficient 0.998 gives 0.5 - 0.5 x 0.998 =
            // 0.001.
            env = level + (env - level) * (env < level ? attackCoefficient : releaseCoefficient);
            envelopes[i] = env;
        }
        envelope = env;
        detectors.storeInto (detector);

        // The dynamic gain over the whole block. At or below the quiet level it is 0 dB, at or above
        // the loud level the whole range (exact shortcuts for the settled cases).
        kernel (envelopes, dynamicDb, dynamicGain, n, settings.threshold, settings.dynamicRange);
    }

    // The band's values in locals for the block: the samples written could otherwise be the band's
    // own floats, which would be read again for every sample.
    const bool enableStill = enable.isStill();
    float e = enable.current;
    const float loud = loudLevel, quiet = quietLevel, range = settings.dynamicRange;
    float fading = remaining, lastMeter = meter;
    for (int i = 0; i < n; ++i)
    {
        float d = 0.0f;
        double gainLess1 = 0.0, da = 0.0, db = 0.0;
        if (dynamic)
        {
            const float level = envelopes[i];
            if (level >= loud)
            {
                d = range;
                gainLess1 = fullGainLess1;
            }
            else if (level > quiet)
            {
                d = dynamicDb[i];
                gainLess1 = static_cast<double> (dynamicGain[i]) - 1.0;
            }
            da = detectedA[i];
            db = detectedB[i];
        }

        // Static part, crossfaded from the old filter. Once the fade has settled the old filter rests.
        const float l = left[i], r = right[i];
        const Doubles2 c = componentsOf<mode> (l, r);
        Doubles2 y;
        if constexpr (filterAhead)
            y = Doubles2 { filteredA[i], filteredB[i] };
        else
            y = mainPair.process (c);
        // With filterAhead no crossfade is running, so the old filter is not stepped.
        if (! filterAhead && fading > 0.0f)
        {
            // The distance to the end decays geometrically, so it reaches the end test exactly.
            fading *= keep;
            // Decay by a factor alone would linger near 0. The cut at one millionth comes after
            // about 13.8 time constants, some 276 ms.
            if (fading < 1.0e-6f)
                fading = 0.0f;
            const Doubles2 o = oldPair.process (c);
            y = y + (o - y) * (double) fading;
        }

        double outLeft, outRight;
        if constexpr (mode == eqStereo)
        {
            // Adding the detected band times gain less 1 leaves the static output as it is at 0
            // dB. A gain of 0.708 takes away 0.292 of the detected signal.
            outLeft = y[0] + da * gainLess1;
            outRight = y[1] + db * gainLess1;
        }
        else if constexpr (mode == eqMid)
        {
            // Only the mid is replaced; the side goes back in unfiltered, straight from the input
            // components.
            const double mid = y[0] + da * gainLess1;
            outLeft = mid + c[1];
            outRight = mid - c[1];
        }
        else
        {
            // The mirror case: the filtered side is combined with the untouched mid.
            const double side = y[1] + db * gainLess1;
            outLeft = c[0] + side;
            outRight = c[0] - side;
        }

        if (! enableStill)
            e = enable.step();
        // Blends from this band's input to its output, so an enable value of 0 passes the sample
        // through.
        left[i] = l + (static_cast<float> (outLeft) - l) * e;
        right[i] = r + (static_cast<float> (outRight) - r) * e;
        lastMeter = d * e;
        // Keeps the deepest cut of all bands for this sample. The array starts at 0, so a boost
        // does not show here, though it does in the band's own meter.
        changes[i] = std::min (changes[i], lastMeter);
    }
    // Locals go back to the band only here; the meter holds the last sample's value.
    remaining = fading;
    meter = lastMeter;
    mainPair.storeInto (main);
    oldPair.storeInto (old);
}

void EQStage::Band::processBlock (float* left, float* right, int n, float fade, Scratch& scratch, DynamicGainKernel kernel,
                                  float* changes) noexcept
{
    // The static filter may run ahead only if the detector pass takes place and no old filter has
    // to be mixed in.
    const bool ahead = settings.dynamicRange != 0.0f && remaining == 0.0f;
    switch (settings.channel)
    {
        case eqMid:
            ahead ? processBlockOf<eqMid, true> (left, right, n, fade, scratch, kernel, changes)
                  : processBlockOf<eqMid, false> (left, right, n, fade, scratch, kernel, changes);
            break;
        case eqSide:
            ahead ? processBlockOf<eqSide, true> (left, right, n, fade, scratch, kernel, changes)
                  : processBlockOf<eqSide, false> (left, right, n, fade, scratch, kernel, changes);
            break;
        default:
            ahead ? processBlockOf<eqStereo, true> (left, right, n, fade, scratch, kernel, changes)
                  : processBlockOf<eqStereo, false> (left, right, n, fade, scratch, kernel, changes);
            break;
    }
}

bool EQStage::Band::isSteady() const noexcept
{
    return settings.dynamicRange == 0.0f && remaining == 0.0f && enable.isStill();
}

// Keeps the bands in series order although steady ones are deferred: the collected group is
// flushed before any band that runs by itself, and once more at the end.
bool EQStage::processBands (float* left, float* right, int n) noexcept
{
    // The bands' metering values start at 0 once a band that may lower them runs.
    float* changes = scratch.changes.data();
    bool changed = false;

    // Steady bands (a fixed filter at a fixed enable value, no dynamic part, no crossfade) in a row
    // run as one cascade, a sample through all of them at a time; the others band by band.
    std::array<BiquadCascade::Section, numEQBands> steady;
    int steadyCount = 0;
    const auto runSteady = [&]
    {
        BiquadCascade::process (steady.data(), steadyCount, left, right, n);
        steadyCount = 0;
    };

    for (auto& band : bands)
    {
        // A band that is off and settled is skipped entirely, so its filters do not advance.
        if (band.enable.isSettledOff())
        {
            band.meter = 0.0f;
            continue;
        }
        if (band.isNeutral())
        {
            // The signal needs no filtering, but the enable smoother must still move by n samples
            // to stay in time.
            band.enable.advance (n);
            band.meter = 0.0f;
            continue;
        }
        // The section points at the band's own filters, so the cascade can carry on their state.
        if (band.isSteady())
        {
            // Its metering value is its dynamic gain of 0 dB times the enable value.
            steady[(size_t) steadyCount++] = { band.main[0].coefficients, &band.main[0], &band.main[1], band.settings.channel,
                                                 band.enable.current };
            band.meter = 0.0f;
            continue;
        }
        // Earlier steady bands must reach the samples first, since this band's detector listens to
        // their output.
        runSteady();
        // The array is cleared once, before the first band that may lower it; later bands add to
        // the same minimum.
        if (! changed)
            std::fill_n (changes, n, 0.0f);
        changed = true;
        band.processBlock (left, right, n, fadeCoefficient, scratch, dynamicGain, changes);
    }
    runSteady();
    return changed;
}

// A block of one sample. On false the array holds old values, so 0 is returned instead of reading
// it.
float EQStage::processSample (float& left, float& right) noexcept
{
    return processBands (&left, &right, 1) ? scratch.changes[0] : 0.0f;
}

void EQStage::readMeters (MeterSnapshot& snapshot, float scale) const noexcept
{
    for (size_t k = 0; k < bands.size(); ++k)
        snapshot.eqDynamicGainDb[k] = bands[k].meter * scale;
}

void EQStage::processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    // The scratch arrays hold blockSize samples: with 512, a call of 1000 runs as 512 and 488.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        const float* changes = scratch.changes.data();
        // With the module fully on, no dry copy or blend is needed.
        if (enable.isStill() && enable.current == 1.0f)
        {
            // At its whole share the module's output is the bands' own.
            if (processBands (l, r, n))
                for (int i = 0; i < n; ++i)
                    reduction = std::min (reduction, changes[i]);
            continue;
        }

        float* dryLeft = scratch.dryLeft.data();
        float* dryRight = scratch.dryRight.data();
        std::copy_n (l, n, dryLeft);
        std::copy_n (r, n, dryRight);
        // The blends below read the array in any case, so values left from an earlier piece must
        // be cleared.
        if (! processBands (l, r, n))
            std::fill_n (scratch.changes.data(), n, 0.0f);
        if (enable.isStill())
        {
            // The module's enable value holds for the whole block: four samples at a time.
            const float e = enable.current;
            int i = 0;
            // Every lane starts at the incoming reduction, so folding the lanes afterwards can
            // lower it but not raise it.
            Floats4 lowest = Floats4 {} + reduction;
            for (; i + 4 <= n; i += 4)
            {
                Floats4 dl, dr, wl, wr, change;
                __builtin_memcpy (&dl, dryLeft + i, sizeof (dl));
                __builtin_memcpy (&dr, dryRight + i, sizeof (dr));
                __builtin_memcpy (&wl, l + i, sizeof (wl));
                __builtin_memcpy (&wr, r + i, sizeof (wr));
                __builtin_memcpy (&change, changes + i, sizeof (change));
                wl = dl + (wl - dl) * e;
                wr = dr + (wr - dr) * e;
                __builtin_memcpy (l + i, &wl, sizeof (wl));
                __builtin_memcpy (r + i, &wr, sizeof (wr));
                change *= e;
                lowest = change < lowest ? change : lowest;
            }
            for (int j = 0; j < 4; ++j)
                reduction = std::min (reduction, lowest[j]);
            // The zero to three samples left over: with n = 10 the vector loop stops at 8.
            for (; i < n; ++i)
            {
                l[i] = dryLeft[i] + (l[i] - dryLeft[i]) * e;
                r[i] = dryRight[i] + (r[i] - dryRight[i]) * e;
                reduction = std::min (reduction, e * changes[i]);
            }
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            // One step per sample, shared by both channels and the reduction value.
            const float e = enable.step();
            l[i] = dryLeft[i] + (l[i] - dryLeft[i]) * e;
            r[i] = dryRight[i] + (r[i] - dryRight[i]) * e;
            reduction = std::min (reduction, e * changes[i]);
        }
    }
}

} // namespace orvel::mastering
