/*
 * Builds test audio in memory and measures it in two ways: measure runs it through a LoudnessMeter
 * in blocks, and measureWithReference hands the same samples to libebur128. The builder calls on
 * TestSignal append to the end of the channels and return the signal, so a chain of calls reads in
 * time order. Both measuring functions leave the signal unchanged and start from a new meter, so
 * one signal can be read by both and the results compared.
 */
#pragma once

// Test signals and the independent reference meter (libebur128) for the loudness meter tests.

#include "mastering/LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orvel::mastering::test
{

/** Audio built segment by segment; tones keep their phase across level changes. */
struct TestSignal
{
    double rate = 48000.0;
    std::vector<std::vector<float>> channels;

    TestSignal (int numChannels, double sampleRate) : rate (sampleRate), channels ((size_t) numChannels) {}

    int numChannels() const { return (int) channels.size(); }
    // Reads the first channel alone, which works because tone, silence and noise add the same
    // number of frames to each channel.
    size_t numFrames() const { return channels.empty() ? 0 : channels[0].size(); }
    static size_t framesFor (double seconds, double rate) { return (size_t) std::llround (seconds * rate); }

    /** A sine of the given peak level; gains per channel (1 = in phase, -1 = inverted, 0 = silent). */
    TestSignal& tone (double frequency, double peakDbfs, double seconds, std::vector<double> gains = {})
    {
        const double amplitude = std::pow (10.0, peakDbfs / 20.0);
        const size_t frames = framesFor (seconds, rate);
        for (size_t i = 0; i < frames; ++i)
        {
            const double v = amplitude * std::sin (phase);
            phase += 2.0 * M_PI * frequency / rate;
            // One subtraction is enough to wrap the phase as long as the frequency stays below the
            // sample rate. Silence and noise leave the phase as it is.
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
            // Channels past the end of gains play at gain 1: with {1.0} on a stereo signal the
            // right channel sounds too, so a silent channel needs an explicit 0.
            for (size_t c = 0; c < channels.size(); ++c)
                channels[c].push_back ((float) (v * (c < gains.size() ? gains[c] : 1.0)));
        }
        return *this;
    }

    TestSignal& silence (double seconds)
    {
        for (auto& channel : channels)
            channel.resize (channel.size() + framesFor (seconds, rate), 0.0f);
        return *this;
    }

    /** Gaussian noise of the given RMS level, independent per channel, optionally smoothed by a
        one-pole low pass (coefficient 0 = white). */
    TestSignal& noise (double rmsDbfs, double seconds, std::mt19937_64& rng, double lowPass = 0.0)
    {
        std::normal_distribution<double> gauss (0.0, 1.0);
        const double rms = std::pow (10.0, rmsDbfs / 20.0);
        // The low pass cuts the variance of white noise to (1 - a) / (1 + a) of its value; this
        // gain undoes that, about 1.73 for a = 0.5. lowPass has to stay below 1, where the divisor
        // reaches zero.
        const double gainForLowPass = std::sqrt ((1.0 + lowPass) / (1.0 - lowPass));
        const size_t frames = framesFor (seconds, rate);
        for (auto& channel : channels)
        {
            double state = 0.0;
            for (size_t i = 0; i < frames; ++i)
            {
                state = lowPass * state + (1.0 - lowPass) * gauss (rng);
                // The clamp keeps samples inside full scale, so at high levels the real RMS falls
                // short of the one asked for.
                channel.push_back ((float) std::clamp (rms * state * gainForLowPass, -1.0, 1.0));
            }
        }
        return *this;
    }

    // The pointers hold until the next call that appends audio, since growing a channel may move
    // its samples.
    std::vector<const float*> pointers (size_t offset = 0) const
    {
        std::vector<const float*> p;
        for (const auto& channel : channels)
            p.push_back (channel.data() + offset);
        return p;
    }

private:
    double phase = 0.0;
};

/** Feeds a whole signal in blocks of the given size (the last one shorter). */
inline MeterSnapshot measure (const TestSignal& signal, int meterChannels, int blockSize = 1024, bool flush = true)
{
    LoudnessMeter meter;
    meter.prepare (meterChannels, signal.rate);
    for (size_t start = 0; start < signal.numFrames(); start += (size_t) blockSize)
    {
        const int count = (int) std::min<size_t> ((size_t) blockSize, signal.numFrames() - start);
        meter.process (signal.pointers (start).data(), signal.numChannels(), count);
    }
    if (flush)
        meter.flushTruePeak();
    return meter.getSnapshot();
}

/** libebur128's reading of the same signal. */
struct ReferenceReading
{
    double integrated = 0, range = 0, momentary = 0, shortTerm = 0, samplePeak = 0, truePeak = 0;
    /** The loudness range after EBU Tech 3342 (absolute gate -70 LUFS, relative gate -20 LU, 10th to
        95th percentile, libebur128's index rounding) over libebur128's short-term loudness read every
        100 ms. libebur128's own range samples the short-term loudness once a second. */
    double rangeAt10Hz = 0;
};

inline double rangeOfShortTermValues (std::vector<double> values)
{
    // The negated comparison drops NaN as well as minus infinity, which libebur128 reports for
    // silence.
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return ! (v > -70.0); }), values.end());
    if (values.empty())
        return 0.0;
    double energy = 0.0;
    // The mean for the relative gate is taken over energy, not over dB, so each loudness is
    // converted back first. If all values are -23, the mean is -23 and the gate lies at -43.
    for (double v : values)
        energy += std::pow (10.0, (v + 0.691) / 10.0);
    const double gate = 10.0 * std::log10 (energy / (double) values.size()) - 0.691 - 20.0;
    values.erase (std::remove_if (values.begin(), values.end(), [gate] (double v) { return v < gate; }), values.end());
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // Adding 0.5 before the cast rounds to the nearest index: 101 values give index 95 minus index
    // 10. A single value is both percentiles, so the range is 0.
    return values[(size_t) ((double) (n - 1) * 0.95 + 0.5)] - values[(size_t) ((double) (n - 1) * 0.1 + 0.5)];
}

// The floor turns digital silence into -200 dB instead of minus infinity.
inline double toDb (double level) { return 20.0 * std::log10 (std::max (level, 1.0e-10)); }

inline ReferenceReading measureWithReference (const TestSignal& signal)
{
    const auto numChannels = (unsigned) signal.numChannels();
    auto* state = ebur128_init (numChannels, (unsigned long) signal.rate,
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (signal.numFrames() * numChannels);
    for (size_t i = 0; i < signal.numFrames(); ++i)
        for (unsigned c = 0; c < numChannels; ++c)
            interleaved[i * numChannels + c] = signal.channels[c][i];

    const auto hop = (size_t) std::llround (0.1 * signal.rate);
    std::vector<double> shortTermValues;
    for (size_t start = 0; start < signal.numFrames(); start += hop)
    {
        const size_t count = std::min (hop, signal.numFrames() - start);
        ebur128_add_frames_float (state, interleaved.data() + start * numChannels, count);
        // The short-term window is 3 s, or 30 hops, so the first reading comes once it is full,
        // with start at 29 hops. A shorter last hop is fed to the meter but not read, which keeps
        // the readings evenly spaced.
        if (count == hop && start + hop >= 30 * hop)
        {
            double st = 0;
            ebur128_loudness_shortterm (state, &st);
            shortTermValues.push_back (st);
        }
    }

    ReferenceReading r;
    r.rangeAt10Hz = rangeOfShortTermValues (shortTermValues);
    ebur128_loudness_global (state, &r.integrated);
    ebur128_loudness_range (state, &r.range);
    ebur128_loudness_momentary (state, &r.momentary);
    ebur128_loudness_shortterm (state, &r.shortTerm);
    for (unsigned c = 0; c < numChannels; ++c)
    {
        double peak = 0, truePeak = 0;
        ebur128_sample_peak (state, c, &peak);
        ebur128_true_peak (state, c, &truePeak);
        r.samplePeak = std::max (r.samplePeak, peak);
        r.truePeak = std::max (r.truePeak, truePeak);
    }
    // The peaks stay linear until the loudest channel is found. Taking the maximum in dB from a
    // start value of 0 would hide every peak below full scale.
    r.samplePeak = toDb (r.samplePeak);
    r.truePeak = toDb (r.truePeak);
    ebur128_destroy (&state);
    return r;
}

} // namespace orvel::mastering::test
