#include "audio/instruments/TidwelVoice.h"

#include "audio/instruments/TidwelFilterKernel.h"
#include "audio/instruments/TidwelPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{

/** A design frequency kept below half the sample rate, so the filter's tangent stays positive. */
double usableCutoff (double hz, double sampleRate) noexcept
{
    return juce::jlimit (20.0, juce::jmin (20000.0, 0.49 * sampleRate), hz);
}

float finiteOr (float x, float fallback) noexcept
{
    return std::isfinite (x) ? x : fallback;
}

/** sin (2 pi phi) for a phase phi in 0..1: folded into a quarter turn, then the sine's Taylor
    series to the 15th power, whose error there stays below 1e-11 (the LFO keeps a float). */
inline double tidwelLfoSine (double phi) noexcept
{
    double x = phi - 0.5; // sin (2 pi phi) = -sin (2 pi x)
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    const double t = juce::MathConstants<double>::twoPi * x, t2 = t * t;
    const double series = 1.0 - t2 * (1.0 / 6.0) * (1.0 - t2 * (1.0 / 20.0) * (1.0 - t2 * (1.0 / 42.0) * (1.0 - t2 * (1.0 / 72.0) * (1.0 - t2 * (1.0 / 110.0) * (1.0 - t2 * (1.0 / 156.0) * (1.0 - t2 * (1.0 / 210.0)))))));
    return -t * series;
}

/** tan x for 0 < x <= 0.49 pi, the filter's whole design range: Lambert's continued fraction
    taken to depth 8 and written as one ratio of polynomials in x^2. Its relative error stays
    below 5e-12 there, far finer than the filter can show, at the price of one division. */
inline double tidwelFilterTan (double x) noexcept
{
    const double y = x * x;
    const double num = 34459425.0 + y * (-4729725.0 + y * (135135.0 + y * (-990.0 + y)));
    const double den = 34459425.0 + y * (-16216200.0 + y * (945945.0 + y * (-13860.0 + y * 45.0)));
    return x * num / den;
}
// Four floats as one vector value (the compiler's vector extension): the block loops below take
// four samples per instruction whatever the optimisation level; a last partial group runs alone.
using Floats4 = float __attribute__ ((vector_size (16)));

inline Floats4 load4 (const float* p) noexcept
{
    Floats4 v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Floats4 v) noexcept
{
    __builtin_memcpy (p, &v, sizeof (v));
}

/** left = a c1 + b c2 and right = a s1 + b s2 with a = one x level1 and b = two x level2. */
void panTwo (const float* one, const float* two, float level1, float level2, float c1, float s1, float c2, float s2,
             float* left, float* right, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Floats4 a = load4 (one + i) * level1, b = load4 (two + i) * level2;
        store4 (left + i, a * c1 + b * c2);
        store4 (right + i, a * s1 + b * s2);
    }
    for (; i < n; ++i)
    {
        const float a = one[i] * level1, b = two[i] * level2;
        left[i] = a * c1 + b * c2;
        right[i] = a * s1 + b * s2;
    }
}

/** left = a c1 and right = a s1 with a = one x level1 (the second oscillator silent). */
void panOne (const float* one, float level1, float c1, float s1, float* left, float* right, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Floats4 a = load4 (one + i) * level1;
        store4 (left + i, a * c1);
        store4 (right + i, a * s1);
    }
    for (; i < n; ++i)
    {
        const float a = one[i] * level1;
        left[i] = a * c1;
        right[i] = a * s1;
    }
}

/** out += in x gain, one gain for all samples. */
void addScaled (float* out, const float* in, float gain, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store4 (out + i, load4 (out + i) + load4 (in + i) * gain);
    for (; i < n; ++i)
        out[i] += in[i] * gain;
}

/** out += in x gain, a gain per sample. */
void addScaled (float* out, const float* in, const float* gains, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store4 (out + i, load4 (out + i) + load4 (in + i) * load4 (gains + i));
    for (; i < n; ++i)
        out[i] += in[i] * gains[i];
}
} // namespace

void TidwelVoice::Envelope::start (float a, float d, float s, float r, double rate) noexcept
{
    const auto seconds = [] (float t) { return std::isfinite (t) ? juce::jmax (0.001f, t) : 0.001f; };
    attackIncrement = (float) (1.0 / (seconds (a) * rate));
    decayDecrement = (float) (1.0 / (seconds (d) * rate));
    releaseDecrement = (float) (1.0 / (seconds (r) * rate));
    sustainLevel = std::isfinite (s) ? juce::jlimit (0.0f, 1.0f, s) : 1.0f;
    stage = attack;
}

void TidwelVoice::Envelope::render (float* out, int n) noexcept
{
    int k = 0;
    while (k < n)
    {
        switch (stage)
        {
            case attack:
                while (k < n)
                {
                    level += attackIncrement;
                    if (level >= 1.0f)
                    {
                        level = 1.0f;
                        stage = decay;
                        out[k++] = level;
                        break;
                    }
                    out[k++] = level;
                }
                break;
            case decay:
                while (k < n)
                {
                    level -= decayDecrement;
                    if (level <= sustainLevel)
                    {
                        level = sustainLevel;
                        stage = sustain;
                        out[k++] = level;
                        break;
                    }
                    out[k++] = level;
                }
                break;
            case sustain:
                std::fill (out + k, out + n, level);
                k = n;
                break;
            case release:
                while (k < n)
                {
                    level -= releaseDecrement;
                    if (level <= 0.0f)
                    {
                        level = 0.0f;
                        stage = idle;
                        out[k++] = level;
                        break;
                    }
                    out[k++] = level;
                }
                break;
            default:
                level = 0.0f;
                std::fill (out + k, out + n, 0.0f);
                k = n;
                break;
        }
    }
}

TidwelVoice::TidwelVoice (TidwelPlugin& owner) : plugin (owner) {}

namespace
{
/** The two frames a morph position falls between, and the weight of the second. */
struct TidwelMorphPoint
{
    int frame;
    float weight;
};

inline TidwelMorphPoint tidwelMorphPoint (float morph) noexcept
{
    const float m = (std::isfinite (morph) ? juce::jlimit (0.0f, 1.0f, morph) : 0.0f) * 4.0f;
    const int f = juce::jlimit (0, 3, (int) std::floor (m));
    return { f, m - (float) f };
}

/** The morph of every sample: one per sample, or one for the whole block (reading one frame
    alone when it falls exactly on it, which is what the mix of two gives there). */
struct TidwelMorphPerSample
{
    const int* frames;
    const float* weights;
    static constexpr bool oneFrame = false;
    int frame (int k) const noexcept { return frames[k]; }
    float weight (int k) const noexcept { return weights[k]; }
};

struct TidwelMorphFixed
{
    int frameIndex;
    float weightValue;
    static constexpr bool oneFrame = false;
    int frame (int) const noexcept { return frameIndex; }
    float weight (int) const noexcept { return weightValue; }
};

struct TidwelMorphOnFrame
{
    int frameIndex;
    static constexpr bool oneFrame = true;
    int frame (int) const noexcept { return frameIndex; }
    float weight (int) const noexcept { return 0.0f; }
};

/** One copy's sample at a table position: the two frames read by linear interpolation and mixed
    by the morph weight. */
template <typename Morph>
[[gnu::always_inline]] inline float tidwelCopySample (const WavetableBank::Frame* frames, const Morph& morph, int k, int j, int j1,
                                                     float u) noexcept
{
    const float* a = frames[morph.frame (k)].data();
    const float va = a[j] + (a[j1] - a[j]) * u;
    if constexpr (Morph::oneFrame)
        return va;
    else
    {
        const float* b = frames[morph.frame (k) + 1].data();
        const float vb = b[j] + (b[j1] - b[j]) * u;
        return va + (vb - va) * morph.weight (k);
    }
}

/** The unison copies of one oscillator over a block, all copies inside each sample so that
    their phase chains run side by side; each sample is their mean. */
template <int numCopies, typename Morph>
void tidwelUnisonBlock (TidwelVoice::OscState& s, const WavetableBank& bank, double hz, double rate, const Morph& morph,
                        float* out, int num) noexcept
{
    constexpr int mask = WavetableBank::frameSize - 1;
    std::array<const WavetableBank::Frame*, numCopies> frames;
    std::array<double, numCopies> phases, increments;
    bool fixedPointFits = true;
    for (int i = 0; i < numCopies; ++i)
    {
        frames[(size_t) i] = bank.copies[(size_t) s.tableCopies[(size_t) i]].data();
        phases[(size_t) i] = s.phases[(size_t) i];
        increments[(size_t) i] = s.ratios[(size_t) i] * hz / rate;
        fixedPointFits = fixedPointFits && increments[(size_t) i] >= 0.0 && increments[(size_t) i] < 1.0
                         && phases[(size_t) i] >= 0.0 && phases[(size_t) i] < 1.0;
    }

    if (fixedPointFits)
    {
        // Phases as 64-bit fractions of a cycle: the sum wraps by itself, the top 11 bits are
        // the table position and the next 32 its fraction. Their rounding (2^-64 of a cycle per
        // step) stays far finer than the double sums they stand for.
        constexpr double cycle = 18446744073709551616.0; // 2^64
        constexpr float fractionScale = 1.0f / 4294967296.0f;
        constexpr int positionShift = 64 - 11;
        static_assert (WavetableBank::frameSize == 1 << 11, "the table position takes 11 bits");
        std::array<std::uint64_t, numCopies> fixedPhases, fixedIncrements;
        for (int i = 0; i < numCopies; ++i)
        {
            fixedPhases[(size_t) i] = (std::uint64_t) (phases[(size_t) i] * cycle);
            fixedIncrements[(size_t) i] = (std::uint64_t) (increments[(size_t) i] * cycle);
        }

        for (int k = 0; k < num; ++k)
        {
            float sum = 0.0f;
            for (int i = 0; i < numCopies; ++i)
            {
                const std::uint64_t phase = fixedPhases[(size_t) i];
                const int j = (int) (phase >> positionShift);
                const int j1 = (j + 1) & mask;
                const float u = (float) (std::int64_t) ((phase >> (positionShift - 32)) & 0xffffffffu) * fractionScale;
                sum += tidwelCopySample (frames[(size_t) i], morph, k, j, j1, u);
                fixedPhases[(size_t) i] = phase + fixedIncrements[(size_t) i];
            }
            out[k] = sum / (float) numCopies;
        }

        for (int i = 0; i < numCopies; ++i)
        {
            // The last 2^-53 of a cycle rounds up to a whole one, which is the cycle's start.
            const double back = (double) fixedPhases[(size_t) i] / cycle;
            s.phases[(size_t) i] = back < 1.0 ? back : 0.0;
        }
        return;
    }

    for (int k = 0; k < num; ++k)
    {
        float sum = 0.0f;
        for (int i = 0; i < numCopies; ++i)
        {
            // Phases stay in 0..1, so the table position needs no further wrapping.
            const double phase = phases[(size_t) i];
            const double p = phase * WavetableBank::frameSize;
            const int whole = (int) p;
            const int j = whole & mask;
            const int j1 = (j + 1) & mask;
            const float u = (float) (p - whole);
            sum += tidwelCopySample (frames[(size_t) i], morph, k, j, j1, u);

            double next = phase + increments[(size_t) i];
            if (next >= 1.0)
                next -= next < 2.0 ? 1.0 : std::floor (next);
            phases[(size_t) i] = next >= 0.0 && next < 1.0 ? next : 0.0; // also catches NaN
        }
        out[k] = sum / (float) numCopies;
    }

    for (int i = 0; i < numCopies; ++i)
        s.phases[(size_t) i] = phases[(size_t) i];
}

template <typename Morph>
void tidwelUnisonBlockOf (int copies, TidwelVoice::OscState& s, const WavetableBank& bank, double hz, double rate,
                          const Morph& morph, float* out, int num) noexcept
{
    switch (copies)
    {
        case 1: tidwelUnisonBlock<1> (s, bank, hz, rate, morph, out, num); break;
        case 2: tidwelUnisonBlock<2> (s, bank, hz, rate, morph, out, num); break;
        case 3: tidwelUnisonBlock<3> (s, bank, hz, rate, morph, out, num); break;
        default: tidwelUnisonBlock<4> (s, bank, hz, rate, morph, out, num); break;
    }
}
} // namespace

float TidwelVoice::renderOscillator (OscState& s, int bankIndex, int unison, float morph, double hz, double rate,
                                     float detune) noexcept
{
    float out = 0.0f;
    renderOscillatorBlock (s, bankIndex, unison, &morph, false, hz, rate, detune, &out, 1);
    return out;
}

void TidwelVoice::renderOscillatorBlock (OscState& s, int bankIndex, int unison, const float* morphs, bool morphPerSample,
                                         double hz, double rate, float detune, float* out, int numSamples) noexcept
{
    const int num = juce::jlimit (0, maxOscillatorBlock, numSamples);
    const int n = juce::jlimit (1, 4, unison);
    if (n != s.cachedUnison || detune != s.cachedDetune)
    {
        s.cachedUnison = n;
        s.cachedDetune = detune;
        for (int i = 0; i < 4; ++i)
            s.ratios[(size_t) i] = n == 1 || i >= n
                                       ? 1.0
                                       : std::pow (2.0, (((double) i / (n - 1)) * 2.0 - 1.0) * detune * 0.5 / 12.0);
        s.cachedHz = -1.0;
    }
    if (hz != s.cachedHz || rate != s.cachedRate)
    {
        s.cachedHz = hz;
        s.cachedRate = rate;
        for (int i = 0; i < n; ++i)
            s.tableCopies[(size_t) i] = WavetableBank::copyForFrequency (s.ratios[(size_t) i] * hz, rate);
    }

    const auto& bank = getWavetableBanks()[(size_t) juce::jlimit (0, numWavetableBanks - 1, bankIndex)];
    if (morphPerSample)
    {
        // The morph position of every sample, shared by the unison copies.
        std::array<int, maxOscillatorBlock> frameOf;
        std::array<float, maxOscillatorBlock> weightOf;
        for (int k = 0; k < num; ++k)
        {
            const auto point = tidwelMorphPoint (morphs[k]);
            frameOf[(size_t) k] = point.frame;
            weightOf[(size_t) k] = point.weight;
        }
        tidwelUnisonBlockOf (n, s, bank, hz, rate, TidwelMorphPerSample { frameOf.data(), weightOf.data() }, out, num);
        return;
    }

    const auto point = tidwelMorphPoint (morphs[0]);
    if (point.weight == 0.0f)
        tidwelUnisonBlockOf (n, s, bank, hz, rate, TidwelMorphOnFrame { point.frame }, out, num);
    else
        tidwelUnisonBlockOf (n, s, bank, hz, rate, TidwelMorphFixed { point.frame, point.weight }, out, num);
}

void TidwelVoice::noteStarted()
{
    velocity = juce::jlimit (0.0f, 1.0f, currentlyPlayingNote.noteOnVelocity.asUnsignedFloat());
    for (auto& o : osc)
        o.phases.fill (0.0);
    for (auto& fl : filters)
        fl.s1 = fl.s2 = 0.0;
    lfoPhase = 0.0;
    lfoHeld = 0.0f;

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : plugin.getSampleRate();
    const auto setting = [this] (TidwelSetting which) { return plugin.getModulated (which); };
    ampEnv.start (setting (TidwelSetting::ampAttack), setting (TidwelSetting::ampDecay), setting (TidwelSetting::ampSustain),
                  setting (TidwelSetting::ampRelease), rate);
    filterEnv.start (setting (TidwelSetting::filtAttack), setting (TidwelSetting::filtDecay), setting (TidwelSetting::filtSustain),
                     setting (TidwelSetting::filtRelease), rate);
}

void TidwelVoice::noteStopped (bool allowTailOff)
{
    if (allowTailOff)
    {
        if (ampEnv.stage != idle)
            ampEnv.stage = release;
        if (filterEnv.stage != idle)
            filterEnv.stage = release;
        return;
    }
    ampEnv = {};
    filterEnv = {};
    clearCurrentNote();
}

void TidwelVoice::renderLfoBlock (float* out, int numSamples, int wave, double lfoRate, float lfoDepth, double rate) noexcept
{
    // The phase and the sample-and-hold sequence advance first, one sample at a time as they
    // depend on the sample before; the shape then takes the whole block in one loop.
    const int num = juce::jlimit (0, maxOscillatorBlock, numSamples);
    const double increment = lfoRate / rate;
    std::array<double, maxOscillatorBlock> phases;
    double phase = lfoPhase;
    for (int n = 0; n < num; ++n)
    {
        phase += increment;
        if (phase >= 1.0)
        {
            phase -= std::floor (phase);
            lfoHeld = (float) (randomState % 65536u) / 32768.0f - 1.0f;
            randomState = randomState * 1664525u + 1013904223u;
        }
        phases[(size_t) n] = phase;
        if (wave == 4)
            out[n] = lfoHeld * lfoDepth;
    }
    lfoPhase = phase;

    switch (wave)
    {
        case 0:
            for (int n = 0; n < num; ++n)
                out[n] = (float) tidwelLfoSine (phases[(size_t) n]) * lfoDepth;
            break;
        case 1:
            for (int n = 0; n < num; ++n)
            {
                const double phi = phases[(size_t) n];
                out[n] = (float) (phi < 0.5 ? 4.0 * phi - 1.0 : 3.0 - 4.0 * phi) * lfoDepth;
            }
            break;
        case 2:
            for (int n = 0; n < num; ++n)
                out[n] = (float) (2.0 * phases[(size_t) n] - 1.0) * lfoDepth;
            break;
        case 3:
            for (int n = 0; n < num; ++n)
                out[n] = (phases[(size_t) n] < 0.5 ? 1.0f : -1.0f) * lfoDepth;
            break;
        case 4:
            break; // the held values are written above
        default:
            for (int n = 0; n < num; ++n)
                out[n] = 0.0f;
            break;
    }
}

void TidwelVoice::advanceSilently (int numSamples, double lfoRate, float lfoDepth, double rate) noexcept
{
    // The LFO's clock and its sample-and-hold sequence run on through silence, as they would
    // while sounding; a retriggered note starts its filter envelope from where it stands.
    // Nothing reads the phase until the voice sounds again, so it moves a whole run of samples at
    // a time: from one wrap (where the sample-and-hold draws) to the next.
    if (std::abs (lfoDepth) > 1.0e-6f)
    {
        const double increment = lfoRate / rate;
        int left = numSamples;
        while (left > 0)
        {
            // The samples up to and including the next wrap; a phase that never rises never wraps.
            const double toWrap = increment > 0.0 ? std::ceil ((1.0 - lfoPhase) / increment) : (double) left;
            const int run = toWrap >= (double) left ? left : juce::jmax (1, (int) toWrap);
            lfoPhase += increment * (double) run;
            left -= run;
            if (lfoPhase >= 1.0)
            {
                lfoPhase -= std::floor (lfoPhase);
                lfoHeld = (float) (randomState % 65536u) / 32768.0f - 1.0f;
                randomState = randomState * 1664525u + 1013904223u;
            }
        }
    }
    for (int k = 0; k < numSamples && filterEnv.stage != sustain && filterEnv.stage != idle; ++k)
        filterEnv.step();
    if (filterEnv.stage == idle)
        filterEnv.level = 0.0f;
}

void TidwelVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (ampEnv.stage == idle)
    {
        clearCurrentNote();
        return;
    }

    const auto& s = plugin.settings;
    const auto setting = [this] (TidwelSetting which) { return plugin.getModulated (which); };
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : plugin.getSampleRate();

    const int lfoWave = s.lfoWave.load (std::memory_order_relaxed), lfoDest = s.lfoDest.load (std::memory_order_relaxed);
    const double lfoRate = finiteOr (setting (TidwelSetting::lfoRate), 0.0f);
    const float lfoDepth = finiteOr (setting (TidwelSetting::lfoDepth), 0.0f);

    // An envelope sustaining at exactly 0 makes no sound until the note ends (its release then
    // ends at once), so the voice keeps only its clocks going.
    if (ampEnv.stage == sustain && ampEnv.level == 0.0f)
    {
        advanceSilently (numSamples, lfoRate, lfoDepth, rate);
        return;
    }

    const int bank1 = s.osc1Wavetable.load (std::memory_order_relaxed), bank2 = s.osc2Wavetable.load (std::memory_order_relaxed);
    const int unison1 = s.osc1Unison.load (std::memory_order_relaxed), unison2 = s.osc2Unison.load (std::memory_order_relaxed);
    const float morph1 = finiteOr (setting (TidwelSetting::osc1Morph), 0.0f), morph2 = finiteOr (setting (TidwelSetting::osc2Morph), 0.0f);
    const float detune1 = finiteOr (setting (TidwelSetting::osc1Detune), 0.0f), detune2 = finiteOr (setting (TidwelSetting::osc2Detune), 0.0f);
    const float level1 = finiteOr (setting (TidwelSetting::osc1Level), 0.0f), level2 = finiteOr (setting (TidwelSetting::osc2Level), 0.0f);
    const int filterType = s.filterType.load (std::memory_order_relaxed);
    const double filterFreq = finiteOr (setting (TidwelSetting::filterFreq), 8000.0f);
    const double reso = juce::jlimit (0.0f, 1.0f, finiteOr (setting (TidwelSetting::filterReso), 0.0f));
    const double envAmount = finiteOr (setting (TidwelSetting::filterEnvAmount), 0.0f);
    const float outGain = velocity * finiteOr (setting (TidwelSetting::masterLevel), 0.0f) * finiteOr (setting (TidwelSetting::outputTrim), 0.0f);

    const double noteHz = currentlyPlayingNote.getFrequencyInHertz();
    const double hz1 = noteHz * std::pow (2.0, (finiteOr (setting (TidwelSetting::osc1Fine), 0.0f) * 0.01 + finiteOr (setting (TidwelSetting::osc1Tune), 0.0f)) / 12.0);
    const double hz2 = noteHz * std::pow (2.0, (finiteOr (setting (TidwelSetting::osc2Fine), 0.0f) * 0.01 + finiteOr (setting (TidwelSetting::osc2Tune), 0.0f)) / 12.0);

    const auto angle = [] (float pan) { return (juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f)) + 1.0f) * juce::MathConstants<float>::pi / 4.0f; };
    const float th1 = angle (setting (TidwelSetting::osc1Pan)), th2 = angle (setting (TidwelSetting::osc2Pan));
    const float c1 = std::cos (th1), s1 = std::sin (th1), c2 = std::cos (th2), s2 = std::sin (th2);

    const bool filtered = filterType >= 1 && filterType <= 3;
    const double k = 2.0 - 2.0 * reso;
    const bool lfoOn = std::abs (lfoDepth) > 1.0e-6f;
    const bool morph1Moves = lfoOn && lfoDest == 0, morph2Moves = lfoOn && lfoDest == 1;
    const bool pitchMoves = lfoOn && lfoDest == 2, filterMoves = lfoOn && lfoDest == 3;
    const bool osc2Sounds = level2 != 0.0f;

    double lastCutoff = -1.0e9, lastExponent = std::numeric_limits<double>::quiet_NaN(), cutoff = 0.0, designCutoff = 0.0;
    int sinceRefresh = 0;
    bool firstOfSubBlock = true;

    // Both channels share the coefficients; the states run in the kernel a run at a time.
    double a1 = filters[0].a1, a2 = filters[0].a2, a3 = filters[0].a3, fk = filters[0].k;
    TidwelFilterKernel::State leftState { filters[0].s1, filters[0].s2 }, rightState { filters[1].s1, filters[1].s2 };

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    std::array<float, maxOscillatorBlock> lfo {}, morphs1, morphs2, out1, out2, mixLeft, mixRight, filterLevels, ampLevels;
    std::array<float, maxOscillatorBlock> filteredLeft, filteredRight;

    for (int chunkStart = startSample; chunkStart < startSample + numSamples; chunkStart += maxOscillatorBlock)
    {
        const int num = juce::jmin (maxOscillatorBlock, startSample + numSamples - chunkStart);

        if (lfoOn)
            renderLfoBlock (lfo.data(), num, lfoWave, lfoRate, lfoDepth, rate);

        if (pitchMoves)
        {
            // The frequency moves every sample: one sample at a time, each at its own pitch.
            for (int n = 0; n < num; ++n)
            {
                const double r = std::exp2 (2.0 * lfo[(size_t) n] / 12.0);
                renderOscillatorBlock (osc[0], bank1, unison1, &morph1, false, hz1 * r, rate, detune1, &out1[(size_t) n], 1);
                if (osc2Sounds)
                    renderOscillatorBlock (osc[1], bank2, unison2, &morph2, false, hz2 * r, rate, detune2, &out2[(size_t) n], 1);
            }
        }
        else
        {
            if (morph1Moves)
                for (int n = 0; n < num; ++n)
                    morphs1[(size_t) n] = juce::jlimit (0.0f, 1.0f, morph1 + lfo[(size_t) n]);
            if (morph2Moves)
                for (int n = 0; n < num; ++n)
                    morphs2[(size_t) n] = juce::jlimit (0.0f, 1.0f, morph2 + lfo[(size_t) n]);
            renderOscillatorBlock (osc[0], bank1, unison1, morph1Moves ? morphs1.data() : &morph1, morph1Moves, hz1, rate,
                                   detune1, out1.data(), num);
            if (osc2Sounds)
                renderOscillatorBlock (osc[1], bank2, unison2, morph2Moves ? morphs2.data() : &morph2, morph2Moves, hz2, rate,
                                       detune2, out2.data(), num);
        }

        // The two oscillators panned into the stereo pair.
        if (osc2Sounds)
            panTwo (out1.data(), out2.data(), level1, level2, c1, s1, c2, s2, mixLeft.data(), mixRight.data(), num);
        else
            panOne (out1.data(), level1, c1, s1, mixLeft.data(), mixRight.data(), num);

        float heldFilterLevel = 0.0f;
        const bool filterEnvelopeStill = filterEnv.renderOrHold (filterLevels.data(), num, heldFilterLevel);

        const float* outLeft = mixLeft.data();
        const float* outRight = mixRight.data();
        if (filtered)
        {
            const auto exponentAt = [&] (int n)
            {
                const double filterMod = filterMoves ? (double) lfo[(size_t) n] : 0.0;
                const float level = filterEnvelopeStill ? heldFilterLevel : filterLevels[(size_t) n];
                return ((double) level * envAmount + filterMod) * 4.0;
            };

            if (filterEnvelopeStill && ! filterMoves && ! firstOfSubBlock && exponentAt (0) == lastExponent && cutoff == lastCutoff)
            {
                // Nothing moves the cutoff: each refresh keeps the coefficients, so the whole
                // chunk is one run; only the refresh count goes on.
                TidwelFilterKernel::run (leftState, rightState, a1, a2, a3, fk, filterType, mixLeft.data(), mixRight.data(),
                                         filteredLeft.data(), filteredRight.data(), num);
                sinceRefresh = (sinceRefresh - 1 + num) % 8 + 1;
            }
            else
            {
                // The refresh rule sample by sample; the filter runs over each stretch of
                // unchanged coefficients at once.
                int runStart = 0;
                for (int n = 0; n < num; ++n)
                {
                    // The exponent only moves while the filter envelope or the LFO does.
                    const double exponent = exponentAt (n);
                    const bool refreshDue = firstOfSubBlock || sinceRefresh >= 8;
                    if (exponent != lastExponent)
                    {
                        // Between refreshes the cutoff only matters once it has moved more than
                        // 16 Hz. The design frequency moves by at most its value times |d| for an
                        // exponent step d up to 1 (and the clamp moves it no further), so while
                        // that bound stays below 16 Hz the exponent needs no power of two.
                        const double d = std::abs (exponent - lastExponent);
                        if (refreshDue || ! (d <= 1.0 && std::abs (cutoff - lastCutoff) + designCutoff * d < 15.99))
                        {
                            lastExponent = exponent;
                            designCutoff = std::exp2 (exponent) * filterFreq;
                            cutoff = usableCutoff (designCutoff, rate);
                        }
                    }
                    if (refreshDue || std::abs (cutoff - lastCutoff) > 16.0)
                    {
                        // The coefficients depend on nothing else: the same values keep them.
                        if (cutoff != coefficientCutoff || k != coefficientK || rate != coefficientRate)
                        {
                            if (n > runStart)
                                TidwelFilterKernel::run (leftState, rightState, a1, a2, a3, fk, filterType, mixLeft.data() + runStart,
                                                         mixRight.data() + runStart, filteredLeft.data() + runStart,
                                                         filteredRight.data() + runStart, n - runStart);
                            runStart = n;
                            const double g = tidwelFilterTan (juce::MathConstants<double>::pi * cutoff / rate);
                            a1 = 1.0 / (1.0 + g * (g + k));
                            a2 = g * a1;
                            a3 = g * a2;
                            fk = k;
                            coefficientCutoff = cutoff;
                            coefficientK = k;
                            coefficientRate = rate;
                        }
                        lastCutoff = cutoff;
                        sinceRefresh = 0;
                        firstOfSubBlock = false;
                    }
                    ++sinceRefresh;
                }
                TidwelFilterKernel::run (leftState, rightState, a1, a2, a3, fk, filterType, mixLeft.data() + runStart,
                                         mixRight.data() + runStart, filteredLeft.data() + runStart,
                                         filteredRight.data() + runStart, num - runStart);
            }
            outLeft = filteredLeft.data();
            outRight = filteredRight.data();
        }

        float heldAmpLevel = 0.0f;
        if (ampEnv.renderOrHold (ampLevels.data(), num, heldAmpLevel))
        {
            addScaled (left + chunkStart, outLeft, heldAmpLevel * outGain, num);
            if (right != nullptr)
                addScaled (right + chunkStart, outRight, heldAmpLevel * outGain, num);
        }
        else
        {
            for (int n = 0; n < num; ++n)
                ampLevels[(size_t) n] *= outGain;
            addScaled (left + chunkStart, outLeft, ampLevels.data(), num);
            if (right != nullptr)
                addScaled (right + chunkStart, outRight, ampLevels.data(), num);
        }
    }

    for (auto& fl : filters)
    {
        fl.a1 = a1;
        fl.a2 = a2;
        fl.a3 = a3;
        fl.k = fk;
    }
    filters[0].s1 = leftState.s1;
    filters[0].s2 = leftState.s2;
    filters[1].s1 = rightState.s1;
    filters[1].s2 = rightState.s2;

    if (ampEnv.stage == idle)
        clearCurrentNote();
}

} // namespace orvel
