#pragma once

// Rendering one module of the mastering chain through the real engine, and measuring the result.

#include "mastering/ChainTestSupport.h"
#include "mastering/MasteringChainEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace orvel::mastering::test
{

/** Factory settings with only the given module on: the other modules off (Color and the Maximizer
    are then exact delays), so the chain's output is that module's output delayed by the latency. */
inline MasteringState onlyModule (int module)
{
    auto s = defaultState();
    s.enabled.fill (false);
    s.enabled[(size_t) module] = true;
    return s;
}

/** Renders the signal through a fresh engine and returns the output with the latency removed, so
    sample i of the result answers sample i of the input. */
inline Stereo renderAligned (const MasteringState& settings, double rate, const Stereo& in, int blockSize = 512)
{
    MasteringChainEngine engine;
    engine.prepare (specFor (rate, 0, blockSize), settings);
    const auto latency = (size_t) engine.getLatencySamples();
    auto out = render (engine, withSilence (in, latency), blockSize);
    out.left.erase (out.left.begin(), out.left.begin() + (long) latency);
    out.right.erase (out.right.begin(), out.right.begin() + (long) latency);
    return out;
}

/** The amplitude of the sinusoid at a known frequency in x[from, to), by a least-squares fit of a
    sine and a cosine (exact for a pure tone, whatever the window length). */
inline double toneAmplitude (const std::vector<float>& x, double frequency, double rate, size_t from, size_t to)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * M_PI * frequency * (double) i / rate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::hypot (a, b);
}

/** A pure tone on both channels (left = right), or with the right channel inverted (a pure side signal). */
inline Stereo tone (double rate, double frequency, double seconds, float amplitude, bool invertRight = false)
{
    auto s = sine (rate, frequency, seconds, amplitude);
    if (invertRight)
        for (auto& r : s.right)
            r = -r;
    return s;
}

/** Frequencies spaced evenly on a log scale from lo to hi, both included. */
inline std::vector<double> logSpaced (double lo, double hi, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (lo * std::pow (hi / lo, (double) i / (count - 1)));
    return f;
}

} // namespace orvel::mastering::test
