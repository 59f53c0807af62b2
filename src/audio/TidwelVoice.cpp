/*
 * Renders one note: two wavetable oscillators, an LFO, a filter and two envelopes, summed into a
 * buffer that the voices share. noteStarted resets the running state and fixes the envelope times,
 * renderNextBlock works through the samples, and noteStopped either starts the release or ends the
 * note at once. The amplitude envelope decides how long the voice lives: once it is idle,
 * renderNextBlock clears the note. Settings are read from the plug-in at the start of each render
 * call and hold until its end.
 */
#include "audio/TidwelVoice.h"

#include "audio/TidwelPlugin.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{

/** A design frequency kept below half the sample rate, so the filter's tangent stays positive. */
double usableCutoff (double hz, double sampleRate) noexcept
{
    // At a sample rate of 32000 the upper limit is 15680 Hz; at 44100 it is 20000 Hz.
    return juce::jlimit (20.0, juce::jmin (20000.0, 0.49 * sampleRate), hz);
}

float finiteOr (float x, float fallback) noexcept
{
    return std::isfinite (x) ? x : fallback;
}
} // namespace

// Times become linear steps per sample, with 1 ms as the shortest. The steps cover the full range
// of 1, so a decay of 0.1 s down to a sustain of 0.8 takes only 0.02 s. The level is not touched,
// so an attack climbs from wherever the envelope stands.
void TidwelVoice::Envelope::start (float a, float d, float s, float r, double rate) noexcept
{
    const auto seconds = [] (float t) { return std::isfinite (t) ? juce::jmax (0.001f, t) : 0.001f; };
    attackIncrement = (float) (1.0 / (seconds (a) * rate));
    decayDecrement = (float) (1.0 / (seconds (d) * rate));
    releaseDecrement = (float) (1.0 / (seconds (r) * rate));
    sustainLevel = std::isfinite (s) ? juce::jlimit (0.0f, 1.0f, s) : 1.0f;
    stage = attack;
}

// Advances by one sample and returns the new level; callers must call it exactly once per sample
// to keep the times right.
float TidwelVoice::Envelope::step() noexcept
{
    switch (stage)
    {
        case attack:
            level += attackIncrement;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            break;
        case decay:
            level -= decayDecrement;
            // A sustain of 1 passes through here after a single step. A sustain of 0 still waits
            // in the sustain stage, so the voice stays in use until the note is released.
            if (level <= sustainLevel)
            {
                level = sustainLevel;
                stage = sustain;
            }
            break;
        case sustain:
            break;
        case release:
            level -= releaseDecrement;
            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = idle;
            }
            break;
        default:
            level = 0.0f;
            break;
    }
    return level;
}

TidwelVoice::TidwelVoice (TidwelPlugin& owner) : plugin (owner) {}

// Returns one sample, the average of 1 to 4 detuned copies, and advances their phases. Ratios and
// table choices are cached in the state, because the power function and the table lookup would
// otherwise run for every sample.
float TidwelVoice::renderOscillator (OscState& s, int bankIndex, int unison, float morph, double hz, double rate,
                                     float detune) noexcept
{
    const int n = juce::jlimit (1, 4, unison);
    if (n != s.cachedUnison || detune != s.cachedDetune)
    {
        s.cachedUnison = n;
        s.cachedDetune = detune;
        // Spreads the copies evenly over detune semitones, half to each side: three copies at
        // detune 1 sit at -0.5, 0 and +0.5 semitones. A single copy stays at the exact pitch.
        for (int i = 0; i < 4; ++i)
            s.ratios[(size_t) i] = n == 1 || i >= n
                                       ? 1.0
                                       : std::pow (2.0, (((double) i / (n - 1)) * 2.0 - 1.0) * detune * 0.5 / 12.0);
        // New ratios change the copies' frequencies, so the table choice below is forced to run
        // again even at the same pitch.
        s.cachedHz = -1.0;
    }
    if (hz != s.cachedHz || rate != s.cachedRate)
    {
        s.cachedHz = hz;
        s.cachedRate = rate;
        for (int i = 0; i < n; ++i)
            s.tableCopies[(size_t) i] = WavetableBank::copyForFrequency (s.ratios[(size_t) i] * hz, rate);
    }

    // Morph 0..1 spans five frames. At 0.6, m is 2.4: frame 2 blended 0.4 of the way to frame 3.
    // At 1 the index stays at 3 with t = 1, so f + 1 never passes the last frame.
    const float m = (std::isfinite (morph) ? juce::jlimit (0.0f, 1.0f, morph) : 0.0f) * 4.0f;
    const int f = juce::jlimit (0, 3, (int) std::floor (m));
    const float t = m - (float) f;
    const auto& bank = getWavetableBanks()[(size_t) juce::jlimit (0, numWavetableBanks - 1, bankIndex)];

    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double copyHz = s.ratios[(size_t) i] * hz;
        const auto& frames = bank.copies[(size_t) s.tableCopies[(size_t) i]];
        const auto& a = frames[(size_t) f];
        const auto& b = frames[(size_t) f + 1];

        // Phases stay in 0..1, so the table position needs no further wrapping.
        const double phase = s.phases[(size_t) i];
        const double p = phase * WavetableBank::frameSize;
        const int whole = (int) p;
        const int j = whole & (WavetableBank::frameSize - 1);
        // The mask wraps the neighbour of the last sample to the first; it needs a frame size that
        // is a power of two.
        const int j1 = (j + 1) & (WavetableBank::frameSize - 1);
        const float u = (float) (p - whole);
        const float va = a[(size_t) j] + (a[(size_t) j1] - a[(size_t) j]) * u;
        const float vb = b[(size_t) j] + (b[(size_t) j1] - b[(size_t) j]) * u;
        sum += va + (vb - va) * t;

        double next = phase + copyHz / rate;
        // One subtraction covers the usual step; floor handles a copy running faster than the
        // sample rate.
        if (next >= 1.0)
            next -= next < 2.0 ? 1.0 : std::floor (next);
        s.phases[(size_t) i] = next >= 0.0 && next < 1.0 ? next : 0.0; // also catches NaN
    }
    // Dividing by the number of copies keeps the level from growing with unison.
    return sum / (float) n;
}

// Oscillators, filters and LFO restart from zero so that notes begin alike; the random state runs
// on. Envelope settings are read only here, so changing them affects the next note and not this
// one.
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
        // An idle envelope stays idle, so a voice that has already finished is not woken by a late
        // release.
        if (ampEnv.stage != idle)
            ampEnv.stage = release;
        if (filterEnv.stage != idle)
            filterEnv.stage = release;
        return;
    }
    // Without a tail the envelopes are reset and the note is cleared here, since no further
    // rendering is to follow.
    ampEnv = {};
    filterEnv = {};
    clearCurrentNote();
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

    const int bank1 = s.osc1Wavetable.load (std::memory_order_relaxed), bank2 = s.osc2Wavetable.load (std::memory_order_relaxed);
    const int unison1 = s.osc1Unison.load (std::memory_order_relaxed), unison2 = s.osc2Unison.load (std::memory_order_relaxed);
    const float morph1 = finiteOr (setting (TidwelSetting::osc1Morph), 0.0f), morph2 = finiteOr (setting (TidwelSetting::osc2Morph), 0.0f);
    const float detune1 = finiteOr (setting (TidwelSetting::osc1Detune), 0.0f), detune2 = finiteOr (setting (TidwelSetting::osc2Detune), 0.0f);
    const float level1 = finiteOr (setting (TidwelSetting::osc1Level), 0.0f), level2 = finiteOr (setting (TidwelSetting::osc2Level), 0.0f);
    const int filterType = s.filterType.load (std::memory_order_relaxed);
    const double filterFreq = finiteOr (setting (TidwelSetting::filterFreq), 8000.0f);
    const double reso = juce::jlimit (0.0f, 1.0f, finiteOr (setting (TidwelSetting::filterReso), 0.0f));
    const double envAmount = finiteOr (setting (TidwelSetting::filterEnvAmount), 0.0f);
    const int lfoWave = s.lfoWave.load (std::memory_order_relaxed), lfoDest = s.lfoDest.load (std::memory_order_relaxed);
    const double lfoRate = finiteOr (setting (TidwelSetting::lfoRate), 0.0f);
    const float lfoDepth = finiteOr (setting (TidwelSetting::lfoDepth), 0.0f);
    const float outGain = velocity * finiteOr (setting (TidwelSetting::masterLevel), 0.0f) * finiteOr (setting (TidwelSetting::outputTrim), 0.0f);

    const double noteHz = currentlyPlayingNote.getFrequencyInHertz();
    // Tune counts semitones and fine counts hundredths of one: tune 12 doubles the frequency, and
    // fine 100 equals tune 1.
    const double hz1 = noteHz * std::pow (2.0, (finiteOr (setting (TidwelSetting::osc1Fine), 0.0f) * 0.01 + finiteOr (setting (TidwelSetting::osc1Tune), 0.0f)) / 12.0);
    const double hz2 = noteHz * std::pow (2.0, (finiteOr (setting (TidwelSetting::osc2Fine), 0.0f) * 0.01 + finiteOr (setting (TidwelSetting::osc2Tune), 0.0f)) / 12.0);

    // Equal-power panning: -1 gives angle 0 and left only, 0 gives a quarter of pi with both sides
    // at about 0.707, and 1 gives right only.
    const auto angle = [] (float pan) { return (juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f)) + 1.0f) * juce::MathConstants<float>::pi / 4.0f; };
    const float th1 = angle (setting (TidwelSetting::osc1Pan)), th2 = angle (setting (TidwelSetting::osc2Pan));
    const float c1 = std::cos (th1), s1 = std::sin (th1), c2 = std::cos (th2), s2 = std::sin (th2);

    const bool filtered = filterType >= 1 && filterType <= 3;
    // Damping falls as resonance rises: 2 at a resonance of 0, 1 at 0.5 and 0 at 1.
    const double k = 2.0 - 2.0 * reso;
    // NaN compares unequal to everything, so the first sample always computes a cutoff.
    double lastCutoff = -1.0e9, lastExponent = std::numeric_limits<double>::quiet_NaN(), cutoff = 0.0;
    int sinceRefresh = 0;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        float lfo = 0.0f;
        // With practically no depth the LFO stands still, and its phase resumes from there when
        // the depth returns.
        if (std::abs (lfoDepth) > 1.0e-6f)
        {
            lfoPhase += lfoRate / rate;
            if (lfoPhase >= 1.0)
            {
                lfoPhase -= std::floor (lfoPhase);
                // The held value changes once per LFO cycle. The low 16 bits map to -1 up to just
                // below 1, so 49152 gives 0.5.
                lfoHeld = (float) (randomState % 65536u) / 32768.0f - 1.0f;
                randomState = randomState * 1664525u + 1013904223u;
            }
            const double phi = lfoPhase;
            float shape = 0.0f;
            switch (lfoWave)
            {
                case 0: shape = (float) std::sin (juce::MathConstants<double>::twoPi * phi); break;
                case 1: shape = (float) (phi < 0.5 ? 4.0 * phi - 1.0 : 3.0 - 4.0 * phi); break;
                case 2: shape = (float) (2.0 * phi - 1.0); break;
                case 3: shape = phi < 0.5 ? 1.0f : -1.0f; break;
                case 4: shape = lfoHeld; break;
                default: break;
            }
            lfo = shape * lfoDepth;
        }

        float m1 = morph1, m2 = morph2;
        double f1 = hz1, f2 = hz2, filterMod = 0.0;
        switch (lfoDest)
        {
            case 0: m1 = juce::jlimit (0.0f, 1.0f, morph1 + lfo); break;
            case 1: m2 = juce::jlimit (0.0f, 1.0f, morph2 + lfo); break;
            case 2:
            {
                // The full swing is two semitones either way, a factor of about 1.122 at +1,
                // applied to both oscillators.
                const double r = std::exp2 (2.0 * lfo / 12.0);
                f1 *= r;
                f2 *= r;
                break;
            }
            case 3: filterMod = lfo; break;
            default: break;
        }

        const float o1 = renderOscillator (osc[0], bank1, unison1, m1, f1, rate, detune1);
        // A silent second oscillator is skipped altogether, so its phases stand still until its
        // level is raised.
        const float o2 = level2 != 0.0f ? renderOscillator (osc[1], bank2, unison2, m2, f2, rate, detune2) : 0.0f;
        const float a = o1 * level1, b = o2 * level2;
        double l = a * c1 + b * c2;
        double r = a * s1 + b * s2;

        // Stepped even with the filter off, so the envelope is at the right point if the filter is
        // switched on during the note.
        const float fenv = filterEnv.step();
        if (filtered)
        {
            // The exponent only moves while the filter envelope or the LFO does.
            const double exponent = (fenv * envAmount + filterMod) * 4.0;
            // The exponent counts octaves above the base frequency, four at full swing. An
            // envelope at 1 with amount 0.3 gives 1.2 octaves, moving 1000 Hz to about 2297 Hz
            // before the limit.
            if (exponent != lastExponent)
            {
                lastExponent = exponent;
                cutoff = usableCutoff (std::exp2 (exponent) * filterFreq, rate);
            }
            // The tangent is costly, so coefficients are renewed on the first sample, then every
            // eighth, or sooner when the cutoff has moved more than 16 Hz.
            if (i == startSample || sinceRefresh >= 8 || std::abs (cutoff - lastCutoff) > 16.0)
            {
                const double g = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
                const double a1 = 1.0 / (1.0 + g * (g + k));
                for (auto& fl : filters)
                {
                    fl.a1 = a1;
                    fl.a2 = g * a1;
                    fl.a3 = g * fl.a2;
                    fl.k = k;
                }
                lastCutoff = cutoff;
                sinceRefresh = 0;
            }
            ++sinceRefresh;

            double* io[2] = { &l, &r };
            for (size_t ch = 0; ch < 2; ++ch)
            {
                // Both channels share coefficients but keep their own two integrator states,
                // updated before the output is chosen. Type 1 yields the low-pass, 2 the high-pass
                // left after removing the other parts from the input, and 3 the band-pass.
                auto& fl = filters[ch];
                const double x = *io[ch];
                const double d = x - fl.s2;
                const double band = fl.a1 * fl.s1 + fl.a2 * d;
                const double low = fl.s2 + fl.a2 * fl.s1 + fl.a3 * d;
                fl.s1 = 2.0 * band - fl.s1;
                fl.s2 = 2.0 * low - fl.s2;
                *io[ch] = filterType == 1 ? low : filterType == 2 ? x - fl.k * band - low : band;
            }
        }

        const float gain = ampEnv.step() * outGain;
        // Added rather than assigned, as other voices write to the same buffer. With a single
        // channel only the left sum is heard.
        left[i] += (float) l * gain;
        if (right != nullptr)
            right[i] += (float) r * gain;
    }

    // Clears the note in the same call in which the release ends, so the voice is free without
    // waiting for another block.
    if (ampEnv.stage == idle)
        clearCurrentNote();
}

} // namespace orvel
