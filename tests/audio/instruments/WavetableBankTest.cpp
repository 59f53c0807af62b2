/*
 * Checks the wavetable data and the oscillator that plays it. The table tests measure single-cycle
 * frames with a one-bin Fourier sum, comparing harmonic levels with known waveforms and
 * band-limited copies with the full copy 0. The copy-choice test ties pitch and sample rate to
 * those copies through their harmonic limits. The oscillator tests then call renderOscillator
 * sample by sample on a fresh OscState, which carries the position and cached unison ratios from
 * one call to the next.
 */
#include "audio/instruments/TidwelVoice.h"
#include "audio/instruments/WavetableBank.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wavetableBankTest
{

using namespace orvel;

namespace
{
constexpr int N = WavetableBank::frameSize;

/** Amplitude of harmonic k in a single-cycle frame. */
double harmonicAmplitude (const WavetableBank::Frame& f, int k)
{
    // Correlating with both cosine and sine makes the result independent of phase, and 2/N scales
    // a pure sine of amplitude A to A. This holds for k from 1 to below N/2; above that, bin k
    // mirrors bin N - k.
    double re = 0.0, im = 0.0;
    for (int n = 0; n < N; ++n)
    {
        const double a = juce::MathConstants<double>::twoPi * k * n / N;
        re += f[(size_t) n] * std::cos (a);
        im += f[(size_t) n] * std::sin (a);
    }
    return 2.0 * std::sqrt (re * re + im * im) / N;
}
} // namespace

TEST (WavetableBank, NamesAndFramesPeakAtOne)
{
    const auto& banks = getWavetableBanks();
    // Both lists are indexed by bank number, so they need one entry per bank, in bank order.
    const char* bankNames[] = { "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal" };
    const char* lastFrames[] = { "Pulse", "PW 90%", "High", "1-bit", "Noise", "Crush", "Shimmer", "Uh" };
    for (size_t b = 0; b < banks.size(); ++b)
    {
        EXPECT_EQ (banks[b].name, bankNames[b]);
        EXPECT_EQ (banks[b].frameNames[4], lastFrames[b]);
        for (int f = 0; f < WavetableBank::numFrames; ++f)
        {
            float peak = 0.0f;
            for (float x : banks[b].frame (f))
                peak = juce::jmax (peak, std::abs (x));
            EXPECT_FLOAT_EQ (peak, 1.0f) << bankNames[b] << " frame " << f;
        }
    }
    EXPECT_EQ (&getWavetableBanks(), &banks) << "built once per process";
}

TEST (WavetableBank, BasicFramesHoldTheirHarmonics)
{
    const auto& basic = getWavetableBanks()[0];
    for (int n = 0; n < N; n += 97)
        EXPECT_NEAR (basic.frame (0)[(size_t) n], std::sin (juce::MathConstants<double>::twoPi * n / N), 1.0e-5);

    // Saw: 1/k; square: odd harmonics only; pulse: no fundamental.
    const auto& saw = basic.frame (2);
    // Ratios to the fundamental are compared because scaling a frame to peak 1 changes its
    // absolute harmonic levels.
    EXPECT_NEAR (harmonicAmplitude (saw, 2) / harmonicAmplitude (saw, 1), 0.5, 1.0e-4);
    EXPECT_NEAR (harmonicAmplitude (saw, 7) / harmonicAmplitude (saw, 1), 1.0 / 7.0, 1.0e-4);
    EXPECT_LT (harmonicAmplitude (basic.frame (3), 2), 1.0e-5);
    EXPECT_LT (harmonicAmplitude (basic.frame (4), 1), 1.0e-5);
    // Without this lower bound, a silent frame would also pass the missing-fundamental check.
    EXPECT_GT (harmonicAmplitude (basic.frame (4), 3), 0.1);
}

TEST (WavetableBank, BandLimitedCopiesStopAtTheirLimitAndKeepTheLowHarmonics)
{
    const auto& banks = getWavetableBanks();
    struct Case
    {
        int bank, frame, copy;
    };
    // Saw, 1-bit digital (a hard square made in the time domain) and a metallic frame whose
    // partials do not complete whole cycles: all carry energy far above harmonic 64.
    const Case cases[] = { { 0, 2, 1 }, { 0, 2, 6 }, { 3, 4, 3 }, { 4, 2, 4 }, { 5, 4, 11 } };
    for (const auto& c : cases)
    {
        const auto& full = banks[(size_t) c.bank].copies[0][(size_t) c.frame];
        const auto& copy = banks[(size_t) c.bank].copies[(size_t) c.copy][(size_t) c.frame];
        const int limit = WavetableBank::copyHarmonicLimits[(size_t) c.copy];
        // Levels must match copy 0 directly, so a copy may not be rescaled to peak 1 after its
        // upper harmonics are removed.
        for (int k = 1; k <= limit; ++k)
            EXPECT_NEAR (harmonicAmplitude (copy, k), harmonicAmplitude (full, k), 1.0e-4) << "bank " << c.bank << " k " << k;
        for (int k = limit + 1; k <= limit + 20; ++k)
            EXPECT_LT (harmonicAmplitude (copy, k), 1.0e-5) << "bank " << c.bank << " copy " << c.copy << " k " << k;
    }
}

TEST (WavetableBank, CopyChoiceKeepsTheTopHarmonicBelowNyquist)
{
    struct Case
    {
        double hz, rate;
        int copy;
    };
    // At 440 Hz and 44100 Hz, 22050 / 440 is about 50.1, so copy 9 may hold at most 50 harmonics
    // and copy 8 must hold more.
    const Case cases[] = { { 20.0, 48000.0, 0 },    { 100.0, 44100.0, 5 },  { 344.0, 44100.0, 8 }, { 440.0, 44100.0, 9 },
                           { 440.0, 96000.0, 7 },   { 2000.0, 48000.0, 13 }, { 15000.0, 44100.0, 19 } };
    for (const auto& c : cases)
    {
        const int copy = WavetableBank::copyForFrequency (c.hz, c.rate);
        EXPECT_EQ (copy, c.copy) << c.hz << " Hz at " << c.rate;
        // The last copy is exempt, since there is no smaller one to fall back on when the pitch is
        // too high.
        if (copy < WavetableBank::numCopies - 1)
        {
            EXPECT_LT (WavetableBank::copyHarmonicLimits[(size_t) copy] * c.hz, c.rate / 2);
        }
        if (copy > 0)
        {
            EXPECT_GE (WavetableBank::copyHarmonicLimits[(size_t) copy - 1] * c.hz, c.rate / 2) << "the fullest copy that fits";
        }
    }
}

TEST (TidwelOscillator, MorphReadsAndMixesNeighbouringFrames)
{
    const auto& basic = getWavetableBanks()[0];
    const double rate = 44100.0, hz = rate / N; // one table sample per output sample, full copy
    struct Case
    {
        float morph;
        int frameA, frameB;
        float mix;
    };
    // Morph 0 to 1 spans frames 0 to 4: 0.625 * 4 = 2.5 mixes frames 2 and 3 equally. Values
    // outside the range clamp to the end frames, and 1.0 must not reach for a frame 5.
    const Case cases[] = { { 0.0f, 0, 0, 0.0f }, { 0.5f, 2, 2, 0.0f }, { 0.625f, 2, 3, 0.5f }, { 1.0f, 4, 4, 0.0f },
                           { -3.0f, 0, 0, 0.0f }, { 7.0f, 4, 4, 0.0f } };
    for (const auto& c : cases)
    {
        // A new state per case starts at phase zero, which lines output sample n up with table
        // index n.
        TidwelVoice::OscState s;
        for (int n = 0; n < 300; ++n)
        {
            const float expected = basic.frame (c.frameA)[(size_t) n] * (1.0f - c.mix) + basic.frame (c.frameB)[(size_t) n] * c.mix;
            ASSERT_NEAR (TidwelVoice::renderOscillator (s, 0, 1, c.morph, hz, rate, 0.0f), expected, 1.0e-5)
                << "morph " << c.morph << " sample " << n;
        }
    }
}

TEST (TidwelOscillator, UnisonSpreadsCopiesAndKeepsTheLevel)
{
    struct Case
    {
        int unison, copies;
        float detune;
    };
    // Unison counts clamp to 1 through 4, so 0 and -2 give one copy and 9 gives four.
    const Case cases[] = { { 3, 3, 1.0f }, { 0, 1, 1.0f }, { -2, 1, 1.0f }, { 9, 4, 2.0f }, { 2, 2, 0.5f } };
    for (const auto& c : cases)
    {
        TidwelVoice::OscState s;
        TidwelVoice::renderOscillator (s, 0, c.unison, 0.0f, 100.0, 44100.0, c.detune);
        EXPECT_EQ (s.cachedUnison, c.copies);
        for (int i = 0; i < c.copies; ++i)
        {
            const double det = c.detune;
            // Detune is the total spread in semitones, centred on the note: three copies at 1.0
            // sit at -0.5, 0 and +0.5. A single copy is handled apart to avoid dividing by zero.
            const double semis = c.copies == 1 ? 0.0 : -det / 2.0 + det * i / (c.copies - 1);
            EXPECT_NEAR (s.ratios[(size_t) i], std::pow (2.0, semis / 12.0), 1.0e-12) << "unison " << c.unison << " copy " << i;
        }
    }

    // In phase at the start, the copies of a unison sound at the level of one.
    TidwelVoice::OscState one, three;
    // At 0.01 semitones the copies barely drift over 200 samples, about two cycles, so their sum
    // must be divided by the copy count. Dividing by the square root of 3 would peak near 1.73.
    float peakOne = 0.0f, peakThree = 0.0f;
    for (int n = 0; n < 200; ++n)
    {
        peakOne = juce::jmax (peakOne, std::abs (TidwelVoice::renderOscillator (one, 0, 1, 0.0f, 440.0, 44100.0, 0.0f)));
        peakThree = juce::jmax (peakThree, std::abs (TidwelVoice::renderOscillator (three, 0, 3, 0.0f, 440.0, 44100.0, 0.01f)));
    }
    EXPECT_NEAR (peakThree, peakOne, 0.01f);
}

} // namespace wavetableBankTest
