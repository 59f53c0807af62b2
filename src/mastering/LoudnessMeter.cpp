/*
 * Measures loudness, peaks and stereo correlation of a mono or stereo stream and keeps the results
 * in a snapshot. Every frame is K-weighted, and its power enters a three-second ring from which
 * two running sums give the 400 ms and 3 s windows. Every tenth of a second updateBlock turns
 * these sums into levels and files them in histograms, from which the integrated loudness and the
 * loudness range are worked out anew. True peaks are found separately, in short runs of samples.
 * prepare must come before process, and flushTruePeak belongs after the last block.
 */
#include "mastering/LoudnessMeter.h"

#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// The 48-tap, 4-phase interpolation filter of ITU-R BS.1770-4 Annex 2, one row per phase; each row
// pairs, first to last, with the twelve most recent samples from oldest to newest.
constexpr double truePeakCoefficients[4][12] = {
    { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
      0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
    { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
      0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
      0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
    { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
      0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 }
};

constexpr double absoluteGateLufs = -70.0;
// Mean squares at or below this count as silence and are tested before loudnessOf, which would
// otherwise take the logarithm of zero.
constexpr double energyFloor = 1.0e-20;
constexpr double levelFloor = 1.0e-10;

double loudnessOf (double meanSquare) noexcept
{
    return 10.0 * std::log10 (meanSquare) - 0.691;
}

float levelDb (double level) noexcept
{
    return level <= levelFloor ? -100.0f : static_cast<float> (20.0 * std::log10 (level));
}
} // namespace

void LoudnessMeter::Histogram::clear() noexcept
{
    counts.fill (0);
    energies.fill (0.0);
}

// Bins are 0.1 LU wide and start at -100 LUFS: -23.04 gives floor(769.6), bin 769. Values outside
// the range land in the first or last bin.
int LoudnessMeter::Histogram::binFor (double loudness) noexcept
{
    const double bin = std::floor ((loudness + 100.0) * 10.0);
    return static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (numBins - 1)));
}

// The energy is summed beside the count, so later averages use the true mean of a bin and not its
// centre.
void LoudnessMeter::Histogram::add (double loudness, double energy) noexcept
{
    const auto bin = static_cast<size_t> (binFor (loudness));
    ++counts[bin];
    energies[bin] += energy;
}

LoudnessMeter::LoudnessMeter() = default;

void LoudnessMeter::prepare (int channelCount, double rate)
{
    numChannels = channelCount < 2 ? 1 : 2;
    sampleRate = std::isfinite (rate) ? std::clamp (rate, 8000.0, 384000.0) : 48000.0;

    // At 48 kHz these are 19200, 144000 and 4800 frames. The lower bound on the rate keeps the
    // windows from being empty, and they are later used as divisors.
    n400 = static_cast<int> (std::lround (0.4 * sampleRate));
    n3s = static_cast<int> (std::lround (3.0 * sampleRate));
    hop = std::max (1, static_cast<int> (std::lround (0.1 * sampleRate)));

    // K-weighting for the actual rate from the analogue prototype of BS.1770.
    Biquad pre, high;
    {
        // The first stage is a high shelf of about 4 dB. Working it out through the tangent places
        // the corner correctly at any accepted rate, where fixed coefficients would fit just one.
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        pre.b0 = (vh + vb * k / q + k * k) / a0;
        pre.b1 = 2.0 * (k * k - vh) / a0;
        pre.b2 = (vh - vb * k / q + k * k) / a0;
        pre.a1 = 2.0 * (k * k - 1.0) / a0;
        pre.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        // This numerator sums to zero, so the high-pass stage removes a constant offset.
        high.b0 = 1.0;
        high.b1 = -2.0;
        high.b2 = 1.0;
        high.a1 = 2.0 * (k * k - 1.0) / a0;
        high.a2 = (1.0 - k / q + k * k) / a0;
    }
    for (auto& channel : channelState)
    {
        channel.preFilter = pre;
        channel.highPass = high;
    }

    // One ring serves both windows, so it has the length of the longer one.
    ring.assign (static_cast<size_t> (n3s), 0.0);
    prepared = true;
    reset();
}

void LoudnessMeter::reset() noexcept
{
    // Clears the filters' memory but not their coefficients, so measuring can restart without
    // another prepare.
    for (auto& channel : channelState)
    {
        channel.preFilter.s1 = channel.preFilter.s2 = 0.0;
        channel.highPass.s1 = channel.highPass.s2 = 0.0;
        channel.window.fill (0.0);
    }
    std::fill (ring.begin(), ring.end(), 0.0);
    ringIndex = 0;
    sum400 = sum3s = 0.0;
    samplesMeasured = 0;
    hopCounter = 0;
    maxSum400 = 0.0;
    maxSumCount = 0;
    samplePeak = truePeak = 0.0;
    leftSquares = rightSquares = crossProducts = 0.0;
    momentaryHistogram.clear();
    shortTermHistogram.clear();
    snapshot = MeterSnapshot {};
}

void LoudnessMeter::process (const float* const* channels, int channelCount, int numSamples) noexcept
{
    if (! prepared || channels == nullptr || numSamples <= 0 || channelCount <= 0)
        return;

    // Channels beyond the prepared count are ignored. The pointers are checked before any frame is
    // processed, so a null one leaves the measurement unchanged.
    const int channelsToMeasure = std::min (channelCount, numChannels);
    for (int c = 0; c < channelsToMeasure; ++c)
        if (channels[c] == nullptr)
            return;

    processFrames (channels, channelsToMeasure, numSamples);
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int length = buffer.getNumSamples();
    if (startSample < 0 || startSample >= length || buffer.getNumChannels() <= 0)
        return;

    // A negative or too large count means up to the buffer's end: with 512 samples and a start of
    // 500, a count of 64 becomes 12.
    const int remaining = length - startSample;
    const int count = (numSamples < 0 || numSamples > remaining) ? remaining : numSamples;

    const float* pointers[2] = { nullptr, nullptr };
    const int channelCount = std::min (2, buffer.getNumChannels());
    for (int c = 0; c < channelCount; ++c)
        pointers[c] = buffer.getReadPointer (c, startSample);

    process (pointers, channelCount, count);
}

namespace
{
using Doubles4 = double __attribute__ ((vector_size (32)));

/** The four phases' coefficients of each tap side by side. */
struct TruePeakTaps
{
    // Turning the table round lets one sample be multiplied by its tap in all four phases with a
    // single vector operation.
    Doubles4 taps[12];

    TruePeakTaps() noexcept
    {
        for (int j = 0; j < 12; ++j)
            taps[j] = Doubles4 { truePeakCoefficients[0][j], truePeakCoefficients[1][j], truePeakCoefficients[2][j],
                                 truePeakCoefficients[3][j] };
    }
};

/** max over the n samples of max(|x|, |phase output|): the four phases at once, each summing its
    taps from the oldest sample to the newest. */
[[gnu::always_inline]] inline double truePeakKernel (const TruePeakTaps& t, const double* window, int n) noexcept
{
    // The largest magnitude of each phase, and of the samples, is kept apart and the five are
    // compared once at the end: a maximum is the same in any order.
    Doubles4 largest {};
    double candidate = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // w[11] is the sample being measured and w[0] to w[10] are those before it, so the window
        // must hold eleven older samples ahead of the run.
        const double* w = window + i;
        Doubles4 y {};
        for (int j = 0; j < 12; ++j)
            y += t.taps[j] * w[j];
        const Doubles4 magnitude = y < 0.0 ? -y : y;
        largest = largest < magnitude ? magnitude : largest;
        candidate = std::max (candidate, std::abs (w[11]));
    }
    return std::max ({ candidate, largest[0], largest[1], largest[2], largest[3] });
}

double truePeakPlain (const TruePeakTaps& t, const double* window, int n) noexcept
{
    return truePeakKernel (t, window, n);
}

    #if defined(__x86_64__) && defined(__GNUC__)
// The kernel is forced inline so that its body is built here with AVX2 and FMA. This version may
// run only after the processor check in truePeakOfRun.
[[gnu::target ("avx2,fma")]] double truePeakWide (const TruePeakTaps& t, const double* window, int n) noexcept
{
    return truePeakKernel (t, window, n);
}
    #endif
} // namespace

double LoudnessMeter::truePeakOfRun (Channel& channel, int n) noexcept
{
    static const TruePeakTaps taps;
    double* window = channel.window.data();
#if defined(__x86_64__) && defined(__GNUC__)
    const double candidate = cpuHasAvx2AndFma() ? truePeakWide (taps, window, n) : truePeakPlain (taps, window, n);
#else
    const double candidate = truePeakPlain (taps, window, n);
#endif
    // Moves the newest samples to the front as history for the next run. For a short run the two
    // ranges overlap, which is fine because the copy goes forward to a lower address.
    std::copy_n (window + n, truePeakTaps - 1, window);
    return candidate;
}

void LoudnessMeter::raiseTruePeak (double candidate) noexcept
{
    // The logarithm is taken only when the maximum grows.
    if (candidate > truePeak)
    {
        truePeak = candidate;
        snapshot.truePeakDb = levelDb (truePeak);
    }
}

void LoudnessMeter::processFrames (const float* const* channels, int channelsToMeasure, int numSamples) noexcept
{
    bool maximumGrew = false;
    // Distance from the write position to the slot written 400 ms ago, going forward round the
    // ring: at 48 kHz it is 124800, so at ringIndex 0 that slot holds the power from 19200 frames
    // back.
    const int offset400 = n3s - n400;

    for (int i = 0; i < numSamples; ++i)
    {
        // The true peaks of each run of samples are worked out at its end.
        const int inRun = i % truePeakRun;
        double power = 0.0;
        double samples[2] = { 0.0, 0.0 };
        double framePeak = 0.0;

        for (int c = 0; c < channelsToMeasure; ++c)
        {
            double x = static_cast<double> (channels[c][i]);
            if (! std::isfinite (x))
            {
                // A NaN or infinity would stay in the recursive filters and running sums for good,
                // so it is measured as silence and counted.
                x = 0.0;
                ++snapshot.nonFiniteSamples;
            }
            samples[c] = x;

            auto& channel = channelState[(size_t) c];
            const double weighted = channel.highPass.process (channel.preFilter.process (x));
            power += weighted * weighted;

            framePeak = std::max (framePeak, std::abs (x));
            channel.window[(size_t) (truePeakTaps - 1 + inRun)] = x;
        }

        if (framePeak > samplePeak)
        {
            samplePeak = framePeak;
            snapshot.outputPeakDb = levelDb (samplePeak);
            snapshot.inputPeakDb = snapshot.outputPeakDb;
        }
        // A call's last run may be shorter, since inRun starts again at 0 with each call; its
        // length is therefore passed on as inRun + 1.
        if (inRun == truePeakRun - 1 || i == numSamples - 1)
        {
            double runTruePeak = 0.0;
            for (int c = 0; c < channelsToMeasure; ++c)
                runTruePeak = std::max (runTruePeak, truePeakOfRun (channelState[(size_t) c], inRun + 1));
            raiseTruePeak (runTruePeak);
        }

        const double left = samples[0];
        // A mono signal is used for both sides, which makes its correlation 1.
        const double right = channelsToMeasure > 1 ? samples[1] : samples[0];
        leftSquares += left * left;
        rightSquares += right * right;
        crossProducts += left * right;

        int oldIndex = ringIndex + offset400;
        if (oldIndex >= n3s)
            oldIndex -= n3s;
        // Both old values must be read before the slot is overwritten. Each sum gains the new
        // power and loses the one leaving its window, so the cost per frame does not depend on the
        // window length.
        sum400 += power - ring[(size_t) oldIndex];
        sum3s += power - ring[(size_t) ringIndex];
        ring[(size_t) ringIndex] = power;
        if (++ringIndex == n3s)
            ringIndex = 0;
        ++samplesMeasured;
        // The maximum is checked at every frame once the window is full, not just at the 0.1 s
        // steps, so it can exceed the momentary values in the histogram.
        if (samplesMeasured >= (std::uint64_t) n400 && sum400 > maxSum400)
        {
            maxSum400 = sum400;
            maxSumCount = samplesMeasured;
            maximumGrew = true;
        }

        if (++hopCounter == hop)
        {
            hopCounter = 0;
            updateBlock();
        }
    }

    snapshot.measuredSeconds = static_cast<double> (samplesMeasured) / sampleRate;

    if (maximumGrew)
    {
        // Converted once per call to save logarithms. The time is the window's start: a maximum
        // reached after 48000 frames at 48 kHz gives (48000 - 19200) / 48000 = 0.6 s.
        const double mean = maxSum400 / n400;
        snapshot.maxMomentaryLufs = mean <= energyFloor ? -100.0f : static_cast<float> (loudnessOf (mean));
        snapshot.maxMomentarySeconds = static_cast<double> (maxSumCount - (std::uint64_t) n400) / sampleRate;
    }
}

// Pushes zeros through the interpolation filter so that peaks around the last samples are also
// found. This replaces the history with silence, so calling it in mid-stream would disturb the
// true peaks that follow.
void LoudnessMeter::flushTruePeak() noexcept
{
    if (! prepared)
        return;

    double candidate = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channelState[(size_t) c];
        std::fill_n (channel.window.begin() + (truePeakTaps - 1), truePeakTaps, 0.0);
        candidate = std::max (candidate, truePeakOfRun (channel, truePeakTaps));
    }
    raiseTruePeak (candidate);
}

void LoudnessMeter::updateBlock() noexcept
{
    if (samplesMeasured >= (std::uint64_t) n400)
    {
        // Adding and subtracting leaves rounding errors that can take the sum slightly below zero,
        // hence the lower bound.
        const double z = std::max (sum400, 0.0) / n400;
        if (z > energyFloor)
        {
            const double loudness = loudnessOf (z);
            snapshot.momentaryLufs = static_cast<float> (loudness);
            // Blocks at or below the absolute gate are shown as momentary loudness but never enter
            // the histogram.
            if (loudness > absoluteGateLufs)
                momentaryHistogram.add (loudness, z);
        }
        else
        {
            snapshot.momentaryLufs = -100.0f;
        }
        updateIntegrated();
    }

    if (samplesMeasured >= (std::uint64_t) n3s)
    {
        const double z = std::max (sum3s, 0.0) / n3s;
        if (z > energyFloor)
        {
            const double loudness = loudnessOf (z);
            snapshot.shortTermLufs = static_cast<float> (loudness);
            if (loudness > absoluteGateLufs)
                shortTermHistogram.add (loudness, z);
        }
        else
        {
            snapshot.shortTermLufs = -100.0f;
        }
        updateLoudnessRange();
    }

    // Covers the frames since the previous update, as the sums are cleared below. Silence, or
    // silence on one side, makes d zero and reads as 1.
    const double d = std::sqrt (leftSquares * rightSquares);
    snapshot.correlation = d > energyFloor ? static_cast<float> (std::clamp (crossProducts / d, -1.0, 1.0)) : 1.0f;
    leftSquares = rightSquares = crossProducts = 0.0;
}

// Gates twice: the first pass averages the blocks above -70 LUFS, and the second averages those
// that also lie above that mean less 10 LU.
void LoudnessMeter::updateIntegrated() noexcept
{
    const auto& h = momentaryHistogram;

    std::uint64_t count = 0;
    double sum = 0.0;
    // Bin 300 is the absolute gate: (-70 + 100) * 10.
    for (int b = 300; b < Histogram::numBins; ++b)
    {
        const auto n = h.counts[(size_t) b];
        if (n == 0)
            continue;
        const double mean = h.energies[(size_t) b] / static_cast<double> (n);
        if (mean > energyFloor && loudnessOf (mean) > absoluteGateLufs)
        {
            count += n;
            sum += h.energies[(size_t) b];
        }
    }

    // Lies below the absolute gate, so with nothing counted the gate falls back to -70. A first
    // mean of -20 LUFS gives a gate of -30 instead, and the second pass starts at bin 700.
    double threshold = -110.0;
    if (count > 0 && sum / static_cast<double> (count) > energyFloor)
        threshold = loudnessOf (sum / static_cast<double> (count)) - 10.0;
    const double gate = std::max (threshold, absoluteGateLufs);

    count = 0;
    sum = 0.0;
    for (int b = Histogram::binFor (gate); b < Histogram::numBins; ++b)
    {
        const auto n = h.counts[(size_t) b];
        if (n == 0)
            continue;
        const double mean = h.energies[(size_t) b] / static_cast<double> (n);
        const double loudness = mean <= energyFloor ? -100.0 : loudnessOf (mean);
        // The gate can fall inside a bin; that bin is then taken or left as a whole by its mean
        // loudness.
        if (loudness > gate)
        {
            count += n;
            sum += h.energies[(size_t) b];
        }
    }

    const double mean = count > 0 ? sum / static_cast<double> (count) : 0.0;
    snapshot.integratedLufs = (count == 0 || mean <= energyFloor) ? -100.0f : static_cast<float> (loudnessOf (mean));
}

// Finds the spread between the 10th and 95th percentiles of the short-term loudness, after a gate
// 20 LU below the mean. An empty histogram leaves the last result in place.
void LoudnessMeter::updateLoudnessRange() noexcept
{
    const auto& h = shortTermHistogram;

    std::uint64_t totalCount = 0;
    double totalSum = 0.0;
    for (int b = 0; b < Histogram::numBins; ++b)
    {
        totalCount += h.counts[(size_t) b];
        totalSum += h.energies[(size_t) b];
    }
    if (totalCount == 0)
        return;

    const double mean = totalSum / static_cast<double> (totalCount);
    const double threshold = mean <= energyFloor ? -120.0 : loudnessOf (mean) - 20.0;
    // The gate as a bin number: a mean of -20 LUFS gives -40, bin 600. Counting starts one bin
    // higher, so a gate beyond 1998 leaves nothing to count and the range is 0.
    const double f = std::floor ((std::max (threshold, absoluteGateLufs) + 100.0) * 10.0);
    if (f > 1998.0)
    {
        snapshot.loudnessRange = 0.0f;
        return;
    }
    const int g = static_cast<int> (std::clamp (f, 0.0, 1999.0));

    std::uint64_t n = 0;
    for (int b = g + 1; b < Histogram::numBins; ++b)
        n += h.counts[(size_t) b];

    // With 20 values the targets are 2 and 19. With none, both are 0 and the first bin tested
    // meets both, which gives a range of 0.
    const double lowTarget = 0.1 * static_cast<double> (n);
    const double highTarget = 0.95 * static_cast<double> (n);
    int low = -1, high = -1;
    std::uint64_t running = 0;
    for (int b = g + 1; b < Histogram::numBins && high < 0; ++b)
    {
        running += h.counts[(size_t) b];
        if (low < 0 && static_cast<double> (running) >= lowTarget)
            low = b;
        if (high < 0 && static_cast<double> (running) >= highTarget)
            high = b;
    }
    if (low < 0 || high < 0)
        return;

    // Bins become LU through their width: 700 and 765 give 6.5.
    snapshot.loudnessRange = static_cast<float> (std::max (high - low, 0) * 0.1);
}

} // namespace orvel::mastering
