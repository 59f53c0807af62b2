/*
 * Builds eight banks of single-cycle waveforms and picks the copy a note should read. Each builder
 * writes the five frames of copy 0, most of them by summing up to 64 sine harmonics and some by
 * reshaping a saw or summing partials directly, and scales every frame to a peak of 1. The
 * band-limiting step then derives the remaining copies from copy 0, so it has to run after the
 * builder. The finished banks sit in one process-wide object that is filled on first use and only
 * read later, which lets voices share it without a lock.
 */
#include "audio/instruments/WavetableBank.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvel
{

namespace
{
constexpr int N = WavetableBank::frameSize;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
using Frame = WavetableBank::Frame;
using Amps = std::array<float, 65>; // index 1..64

// Scales the frame so its largest absolute sample is 1. A frame that is silent or nearly so is
// left as it is, which avoids dividing by zero.
void normalise (Frame& f)
{
    float peak = 0.0f;
    for (float x : f)
        peak = juce::jmax (peak, std::abs (x));
    if (peak > 1.0e-8f)
        for (float& x : f)
            x /= peak;
}

// Sums sines at the given amplitudes over one cycle. Sample n of harmonic k is sin(2 pi k n / N),
// so whole harmonics meet without a jump where the cycle wraps.
Frame additive (const Amps& a)
{
    Frame f {};
    const float step = 1.0f / (float) N;
    for (int k = 1; k <= 64; ++k)
    {
        if (std::abs (a[(size_t) k]) < 1.0e-8f)
            continue;
        const float w = (float) k * (float) twoPi;
        for (int n = 0; n < N; ++n)
            f[(size_t) n] += a[(size_t) k] * std::sin ((float) n * step * w);
    }
    normalise (f);
    return f;
}

// Asks the callable for the amplitude of harmonics 1 to 64. Slot 0 stays zero and is not read, so
// there is no DC term. Only the proportions count, as the result is normalised.
template <typename Fn>
Frame harmonics (Fn&& amplitude)
{
    Amps a {};
    for (int k = 1; k <= 64; ++k)
        a[(size_t) k] = (float) amplitude (k);
    return additive (a);
}

// An unscaled bell curve: 1 at k = c and about 0.61 one width w away.
double gauss (double k, double c, double w)
{
    return std::exp (-0.5 * ((k - c) / w) * ((k - c) / w));
}

Frame sawFrame()
{
    return harmonics ([] (int k) { return (k % 2 == 1 ? 1.0 : -1.0) / k; });
}

void buildBasic (WavetableBank& b)
{
    auto& f = b.copies[0];
    f[0] = harmonics ([] (int k) { return k == 1 ? 1.0 : 0.0; });
    // Odd harmonics at 1/k squared with alternating sign: 1, -1/9, 1/25 and so on.
    f[1] = harmonics ([] (int k) { return k % 2 == 1 ? (((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0) / (k * k) : 0.0; });
    f[2] = sawFrame();
    f[3] = harmonics ([] (int k) { return k % 2 == 1 ? 1.0 / k : 0.0; });
    f[4] = harmonics ([] (int k) {
        return k == 1 ? 0.0 : std::sin (k * juce::MathConstants<double>::halfPi) / (k * juce::MathConstants<double>::pi);
    });
}

void buildPwm (WavetableBank& b)
{
    const double duty[] = { 0.1, 0.25, 0.5, 0.75, 0.9 };
    // The duty sets which harmonics vanish: at 0.5 the even ones, at 0.25 each fourth one. Duties
    // 0.1 and 0.9 have equal magnitudes and differ in the sign of the even harmonics.
    for (int i = 0; i < 5; ++i)
        b.copies[0][(size_t) i] = harmonics ([d = duty[i]] (int k) {
            return std::sin (k * juce::MathConstants<double>::pi * d) / (k * juce::MathConstants<double>::pi);
        });
}

void buildFormant (WavetableBank& b)
{
    const double c[] = { 3, 8, 16, 28, 45 }, w[] = { 4, 6, 8, 10, 12 };
    // The fundamental is fixed at 0.3 instead of following the curve, so it stays present even
    // when the bump sits at harmonic 45.
    for (int i = 0; i < 5; ++i)
        b.copies[0][(size_t) i] = harmonics ([ci = c[i], wi = w[i]] (int k) { return k == 1 ? 0.3 : gauss (k, ci, wi) / k; });
}

void buildDigital (WavetableBank& b)
{
    const float levels[] = { 0.0f, 16.0f, 8.0f, 4.0f, 2.0f };
    for (int i = 0; i < 5; ++i)
    {
        auto f = sawFrame();
        if (levels[i] > 0.0f)
        {
            // Rounds to steps of 1/levels. With 2 levels a sample of 0.3 becomes round(0.6) / 2 =
            // 0.5 and one of 0.2 becomes 0. The zero entry in the table means no rounding and is
            // tested first, since it would be a divisor here.
            for (float& x : f)
                x = std::round (x * levels[i]) / levels[i]; // std::round rounds half away from zero
            normalise (f);
        }
        b.copies[0][(size_t) i] = f;
    }
}

void buildMetallic (WavetableBank& b)
{
    const std::vector<std::vector<double>> ratios = {
        { 1, 2.76, 5.4, 8.93 },
        { 1, 3.14, 6.28, 11.0, 15.7 },
        { 1, 1.41, 2.82, 4.24, 5.65, 7.07 },
        { 1, 2, 3.5, 5.19, 7.27, 9.8, 12.6 },
        { 1, 1.17, 2.33, 3.71, 5.43, 7.89, 11.3, 15.7 },
    };
    const std::vector<std::vector<double>> gains = {
        { 1, 0.6, 0.3, 0.1 },
        { 1, 0.5, 0.25, 0.12, 0.06 },
        { 1, 0.8, 0.6, 0.4, 0.3, 0.2 },
        { 1, 0.7, 0.5, 0.3, 0.2, 0.1, 0.05 },
        { 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.15 },
    };
    // Most ratios are not whole numbers, so those partials do not finish their cycle and the frame
    // jumps where it wraps. This is why the sum is made directly rather than through harmonics().
    // Row i of gains must be as long as row i of ratios.
    for (size_t i = 0; i < 5; ++i)
    {
        Frame f {};
        for (size_t p = 0; p < ratios[i].size(); ++p)
            for (int n = 0; n < N; ++n)
                f[(size_t) n] += (float) (gains[i][p] * std::sin (twoPi * ratios[i][p] * n / N));
        normalise (f);
        b.copies[0][i] = f;
    }
}

void buildWarm (WavetableBank& b)
{
    b.copies[0][0] = harmonics ([] (int k) { return k == 1 ? 1.0 : 0.0; });
    const float drive[] = { 1.5f, 3.0f, 8.0f, 20.0f };
    for (int i = 0; i < 4; ++i)
    {
        auto f = sawFrame();
        // More drive flattens the saw towards a square: at 20 a sample of 0.1 already becomes
        // tanh(2), about 0.96.
        for (float& x : f)
            x = std::tanh (drive[i] * x);
        normalise (f);
        b.copies[0][(size_t) i + 1] = f;
    }
}

void buildEthereal (WavetableBank& b)
{
    const double bright[] = { 0.05, 0.15, 0.35, 0.65, 1.0 };
    for (int i = 0; i < 5; ++i)
        b.copies[0][(size_t) i] = harmonics ([br = bright[i]] (int k) {
            // The odd share stops growing at 1/k once br passes a third (3 * 0.35 is capped to 1);
            // from there a higher br raises only the even harmonics.
            return k % 2 == 1 ? juce::jmin (3.0 * br, 1.0) / k : br / (k * k);
        });
}

void buildVocal (WavetableBank& b)
{
    const double c[5][3] = { { 5.4, 8.5, 19.2 }, { 2.1, 17.7, 22.3 }, { 2.3, 5.0, 17.7 }, { 3.8, 6.5, 19.2 }, { 4.8, 7.7, 16.2 } };
    const double w[5][3] = { { 3, 4, 5 }, { 2, 3, 4 }, { 2, 3, 5 }, { 2.5, 3.5, 5 }, { 3, 4, 5 } };
    for (int i = 0; i < 5; ++i)
        b.copies[0][(size_t) i] = harmonics ([&c, &w, i] (int k) {
            // Three bumps at weights 1, 0.7 and 0.4, centred on harmonic numbers rather than on
            // fixed frequencies, so they move with the note. The 0.1 floor keeps harmonics between
            // the bumps from vanishing.
            return (gauss (k, c[i][0], w[i][0]) + 0.7 * gauss (k, c[i][1], w[i][1]) + 0.4 * gauss (k, c[i][2], w[i][2]) + 0.1) / k;
        });
}

/** Fills copies 1.. of every frame by keeping the DC and the harmonics up to each copy's limit,
    taken from the frame's own spectrum. */
void buildBandLimitedCopies (WavetableBank& b)
{
    juce::dsp::FFT fft (11);
    static_assert (N == 1 << 11, "the transform size is the frame size");
    // JUCE's real-only transforms work in place and need twice the frame size, because the
    // spectrum is stored as interleaved real and imaginary parts.
    std::vector<float> spectrum ((size_t) (2 * N)), work ((size_t) (2 * N));

    for (int fi = 0; fi < WavetableBank::numFrames; ++fi)
    {
        const auto& src = b.copies[0][(size_t) fi];
        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        std::copy (src.begin(), src.end(), spectrum.begin());
        fft.performRealOnlyForwardTransform (spectrum.data(), true);

        for (int c = 1; c < WavetableBank::numCopies; ++c)
        {
            const int limit = WavetableBank::copyHarmonicLimits[(size_t) c];
            // The inverse transform overwrites its input, so each copy starts again from the
            // untouched spectrum. Bin k occupies floats 2k and 2k + 1: a limit of 45 clears from
            // float 92, the start of bin 46.
            work = spectrum;
            // Bins 0..N/2 are read back; everything above the limit goes.
            std::fill (work.begin() + 2 * (limit + 1), work.end(), 0.0f);
            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + N, b.copies[(size_t) c][(size_t) fi].begin());
        }
    }
}
} // namespace

int WavetableBank::copyForFrequency (double hz, double sampleRate) noexcept
{
    // Limits fall with the index, so the first match is the fullest copy that fits. At 440 Hz and
    // 44100 Hz, 64 * 440 = 28160 is too high while 45 * 440 = 19800 is below 22050, giving copy 9.
    // If none fits, the last copy, a lone fundamental, is used.
    const double nyquist = 0.5 * sampleRate;
    for (int c = 0; c < numCopies; ++c)
        if ((double) copyHarmonicLimits[(size_t) c] * hz < nyquist)
            return c;
    return numCopies - 1;
}

void generateWavetableBanks (WavetableBanks& banks)
{
    struct Names
    {
        const char* bank;
        const char* frames[5];
    };
    const Names names[] = {
        { "Basic", { "Sine", "Triangle", "Saw", "Square", "Pulse" } },
        { "PWM", { "PW 10%", "PW 25%", "PW 50%", "PW 75%", "PW 90%" } },
        { "Formant", { "Low", "Mid-Low", "Mid", "Mid-High", "High" } },
        { "Digital", { "Clean", "4-bit", "3-bit", "2-bit", "1-bit" } },
        { "Metallic", { "Bell", "Chime", "Clang", "Ring", "Noise" } },
        { "Warm", { "Pure", "Soft", "Drive", "Saturate", "Crush" } },
        { "Ethereal", { "Hollow", "Sparse", "Open", "Dense", "Shimmer" } },
        { "Vocal", { "Ah", "Ee", "Oo", "Oh", "Uh" } },
    };
    // Runs parallel to the names above: entry i of both describes bank i, so a bank must be added
    // or moved in both.
    void (*builders[])(WavetableBank&) = { buildBasic, buildPwm, buildFormant, buildDigital,
                                           buildMetallic, buildWarm, buildEthereal, buildVocal };

    for (size_t i = 0; i < banks.size(); ++i)
    {
        auto& b = banks[i];
        b.name = names[i].bank;
        for (size_t f = 0; f < 5; ++f)
            b.frameNames[f] = names[i].frames[f];
        builders[i](b);
        buildBandLimitedCopies (b);
    }
}

const WavetableBanks& getWavetableBanks()
{
    // The banks take about 6.5 MB, hence the heap. The first caller waits for the whole
    // generation, so that call does not belong on the audio thread.
    static const std::unique_ptr<WavetableBanks> banks = [] {
        auto b = std::make_unique<WavetableBanks>();
        generateWavetableBanks (*b);
        return b;
    }();
    return *banks;
}

} // namespace orvel
