#pragma once

// Offline rendering and independent measurement for the mastering chain tests.

#include "mastering/MasteringChainEngine.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvel::mastering::test
{

struct Stereo
{
    std::vector<float> left, right;

    Stereo() = default;
    explicit Stereo (size_t frames) : left (frames, 0.0f), right (frames, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline double dbOf (double level) { return 20.0 * std::log10 (std::max (level, 1.0e-12)); }

/** Runs the whole signal through the engine in calls of the given length; returns the output. */
inline Stereo render (MasteringChainEngine& engine, Stereo signal, int callLength)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) callLength)
    {
        const int n = (int) std::min<size_t> ((size_t) callLength, signal.size() - start);
        float* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, 2, n);
    }
    return signal;
}

/** The signal followed by silence, so that a render also flushes the chain's latency and the
    output ends the way the chain ends it (a cut-off buffer would look like a step to a resampler). */
inline Stereo withSilence (Stereo signal, size_t frames)
{
    signal.left.resize (signal.size() + frames, 0.0f);
    signal.right.resize (signal.right.size() + frames, 0.0f);
    return signal;
}

inline ProcessSpec specFor (double rate, int quality, int blockSize = 512)
{
    return { rate, blockSize, 2, quality };
}

inline double samplePeak (const std::vector<float>& x, size_t from = 0)
{
    double peak = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, (double) std::abs (x[i]));
    return peak;
}

/** 4x oversampled true peak with soxr's very-high-quality linear-phase resampler (independent of the
    chain's own interpolator and of its oversamplers), with the pass band reaching 0.995 of Nyquist as
    in take measurement: a narrower pass band would filter the signal rather than reconstruct it, and
    that filtering can itself raise the peaks. */
inline double truePeak4x (const std::vector<float>& x, double rate)
{
    std::vector<double> in (x.begin(), x.end());
    std::vector<double> out (4 * in.size() + 64);
    size_t done = 0;
    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.995;
    const auto error = soxr_oneshot (rate, 4.0 * rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                     &done, &io, &quality, nullptr);
    if (error != nullptr)
        return 1.0e9;
    double peak = samplePeak (x);
    for (size_t i = 0; i < done; ++i)
        peak = std::max (peak, std::abs (out[i]));
    return peak;
}

/** Signals for the ceiling tests. */
inline Stereo squareWave (double rate, double frequency, double seconds, float amplitude = 1.0f)
{
    Stereo s ((size_t) (seconds * rate));
    const double period = rate / frequency;
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] = std::fmod ((double) i, period) < period / 2.0 ? amplitude : -amplitude;
    return s;
}

/** A sine at a quarter of the rate sampled 45 degrees off its peaks: full-scale samples, a true peak 3 dB above. */
inline Stereo interSamplePeaks (double rate, double seconds)
{
    Stereo s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
    {
        const float v = (float) (std::sqrt (2.0) * std::sin (M_PI / 2.0 * (double) i + M_PI / 4.0));
        s.left[i] = v;
        s.right[i] = -v;
    }
    return s;
}

/** A dense "hot mix": kick, bass, a chord and noisy hats, clipped at full scale. */
inline Stereo hotMix (double rate, double seconds, unsigned seed)
{
    std::mt19937_64 rng (seed);
    std::normal_distribution<double> gauss (0.0, 1.0);
    Stereo s ((size_t) (seconds * rate));
    const double beat = 0.5 * rate;
    double hatState = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double) i / rate;
        const double sinceBeat = std::fmod ((double) i, beat) / rate;
        const double kick = 0.9 * std::exp (-sinceBeat * 18.0) * std::sin (2.0 * M_PI * (50.0 + 120.0 * std::exp (-sinceBeat * 30.0)) * sinceBeat);
        const double bass = 0.35 * std::sin (2.0 * M_PI * 55.0 * t);
        const double chord = 0.15 * (std::sin (2.0 * M_PI * 220.0 * t) + std::sin (2.0 * M_PI * 277.18 * t) + std::sin (2.0 * M_PI * 329.63 * t));
        hatState = 0.3 * hatState + gauss (rng);
        const double hat = 0.25 * std::exp (-std::fmod ((double) i, beat / 2.0) / rate * 60.0) * (gauss (rng) - hatState * 0.5);
        s.left[i] = (float) std::clamp (kick + bass + chord + hat, -1.0, 1.0);
        s.right[i] = (float) std::clamp (kick + bass - 0.8 * chord + 0.7 * hat, -1.0, 1.0);
    }
    return s;
}

inline Stereo clippedNoise (double rate, double seconds, unsigned seed)
{
    std::mt19937_64 rng (seed);
    std::normal_distribution<double> gauss (0.0, 0.5);
    Stereo s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = (float) std::clamp (gauss (rng), -1.0, 1.0);
        s.right[i] = (float) std::clamp (gauss (rng), -1.0, 1.0);
    }
    return s;
}

inline Stereo sine (double rate, double frequency, double seconds, float amplitude)
{
    Stereo s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / rate);
    return s;
}

} // namespace orvel::mastering::test
