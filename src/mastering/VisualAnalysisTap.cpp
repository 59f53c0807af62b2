/*
 * Records input, output and gain reduction into a ring and turns them into spectra, peak histories
 * and a scope trace. For each block pushInput() reserves slots and stores the input, delayed by
 * the latency so that it lines up with the output; pushOutput() must follow with the same block to
 * fill in the rest and publish the slots. makeSnapshot() drains the ring, using the generation and
 * position stored with each record to avoid joining audio across a prepare() or a gap.
 */
#include "mastering/VisualAnalysisTap.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{

// A NaN or infinity would spread through the transform to the whole spectrum, so it becomes
// silence.
float sanitizeSample (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -1.0e6f, 1.0e6f) : 0.0f;
}
} // namespace

// The transform works in place and needs twice fftSize floats, hence the size of fftScratch. The
// delay lines get their length only in prepare().
VisualAnalysisTap::VisualAnalysisTap()
    : ringInLeft (ringSize), ringInRight (ringSize), ringOutLeft (ringSize), ringOutRight (ringSize),
      ringGainReduction (ringSize), ringPosition (ringSize), ringGeneration (ringSize),
      fftScratch (2 * fftSize), hann (fftSize), power (fftSize / 2)
{
    for (auto* rings : { &fftInput, &fftOutput })
        for (auto& ring : *rings)
            ring.assign (fftSize, 0.0f);
    for (int j = 0; j < fftSize; ++j)
        hann[(size_t) j] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / (fftSize - 1)));
}

VisualAnalysisTap::~VisualAnalysisTap() = default;

// The count is raised before and after the change, so makeSnapshot() can tell a change in progress
// from a finished one. Records already in the fifo stay there and are dropped by their older
// generation. The delay lines are replaced without a lock, so pushInput() must not run meanwhile.
void VisualAnalysisTap::prepare (int latencySamples, double sampleRate)
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    const auto length = static_cast<size_t> (std::max (latencySamples, 0));
    delayLeft.assign (length, 0.0f);
    delayRight.assign (length, 0.0f);
    publishedSampleRate.store (std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0,
                               std::memory_order_relaxed);
    delayIndex = 0;
    pendingCount = 0;
    primed = false;
    sequence.fetch_add (1, std::memory_order_acq_rel);
}

void VisualAnalysisTap::pushInput (const float* const* channels, int numChannels, int numSamples) noexcept
{
    pendingCount = 0;
    // The position advances even for blocks that are not recorded, so the reader sees the gap as a
    // jump.
    const std::int64_t blockStart = streamPosition;
    streamPosition += std::max (numSamples, 0);

    if (! enabled.load (std::memory_order_relaxed))
    {
        // The delay lines are not fed while disabled, so they must fill again before their output
        // is used.
        primed = false;
        return;
    }
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    const int delayLength = static_cast<int> (delayLeft.size());
    int toSkip = skipRemaining;
    if (! primed)
    {
        toSkip = delayLength;
        primed = true;
    }
    // With a latency of 1000 and blocks of 512, the first block skips 512 and leaves 488; the
    // second skips 488 and records its last 24 samples.
    blockSkip = std::min (toSkip, numSamples);
    skipRemaining = toSkip - blockSkip;

    const std::uint64_t generation = sequence.load (std::memory_order_acquire);
    // The fifo may grant fewer slots than asked when the reader lags. The rest of the block is
    // then not recorded, and the position of the next record shows the jump.
    fifo.prepareToWrite (numSamples - blockSkip, start1, size1, start2, size2);
    pendingCount = size1 + size2;

    const float* left = channels[0];
    const float* right = (numChannels > 1 && channels[1] != nullptr) ? channels[1] : channels[0];

    // Samples without a slot still pass through the delay lines, or input and output would drift
    // apart.
    for (int i = 0; i < numSamples; ++i)
    {
        const int k = i - blockSkip;
        int slot = -1;
        if (k >= 0 && k < pendingCount)
        {
            slot = k < size1 ? start1 + k : start2 + (k - size1);
            ringPosition[(size_t) slot] = blockStart + i;
            ringGeneration[(size_t) slot] = generation;
        }

        const float l = sanitizeSample (left[i]);
        const float r = sanitizeSample (right[i]);
        if (delayLength > 0)
        {
            const float delayedLeft = delayLeft[(size_t) delayIndex];
            const float delayedRight = delayRight[(size_t) delayIndex];
            delayLeft[(size_t) delayIndex] = l;
            delayRight[(size_t) delayIndex] = r;
            if (slot >= 0)
            {
                ringInLeft[(size_t) slot] = delayedLeft;
                ringInRight[(size_t) slot] = delayedRight;
            }
            if (++delayIndex == delayLength)
                delayIndex = 0;
        }
        else if (slot >= 0)
        {
            ringInLeft[(size_t) slot] = l;
            ringInRight[(size_t) slot] = r;
        }
    }
}

void VisualAnalysisTap::pushOutput (const float* const* channels, int numChannels, float gainReductionDb) noexcept
{
    if (pendingCount == 0)
        return;
    if (channels == nullptr || numChannels <= 0 || channels[0] == nullptr)
    {
        pendingCount = 0; // nothing to pair with: the reserved slots are never published
        return;
    }

    // Gain reduction is kept as zero or negative dB; other values are stored as 0, and one value
    // serves the whole block.
    const float stored = (std::isfinite (gainReductionDb) && gainReductionDb < 0.0f) ? gainReductionDb : 0.0f;
    const float* left = channels[0];
    const float* right = (numChannels > 1 && channels[1] != nullptr) ? channels[1] : channels[0];

    for (int k = 0; k < pendingCount; ++k)
    {
        const auto slot = static_cast<size_t> (k < size1 ? start1 + k : start2 + (k - size1));
        ringOutLeft[slot] = sanitizeSample (left[blockSkip + k]);
        ringOutRight[slot] = sanitizeSample (right[blockSkip + k]);
        ringGainReduction[slot] = stored;
    }
    // Publishing comes last, so the reader gets slots whose input and output are both written.
    // Clearing the count makes a second call without a new pushInput() do nothing.
    fifo.finishedWrite (pendingCount);
    pendingCount = 0;
}

// Drops history, spectra and partial peaks together, so that audio from before and after a gap is
// not joined in one picture.
void VisualAnalysisTap::resetReader (double sampleRate) noexcept
{
    snapshot = MasteringVisualSnapshot {};
    snapshot.sampleRate = sampleRate;
    for (auto* rings : { &fftInput, &fftOutput })
        for (auto& ring : *rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    fftWrite = 0;
    historyIn.fill (0.0f);
    historyOut.fill (0.0f);
    historyGr.fill (0.0f);
    historyWrite = 0;
    accumulated = 0;
    inputPeak = outputPeak = minGainReduction = 0.0f;
    havePosition = false;
}

void VisualAnalysisTap::computeSpectrum (const std::array<std::vector<float>, 2>& rings,
                                         std::array<float, 128>& spectrum) noexcept
{
    std::fill (power.begin(), power.end(), 0.0);
    for (const auto& ring : rings)
    {
        // fftWrite points at the oldest entry, so the window is laid over the samples in time
        // order.
        for (int j = 0; j < fftSize; ++j)
            fftScratch[(size_t) j] = ring[(size_t) ((fftWrite + j) % fftSize)] * hann[(size_t) j];
        std::fill (fftScratch.begin() + fftSize, fftScratch.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (fftScratch.data(), true);
        for (int k = 0; k < fftSize / 2; ++k)
        {
            const double magnitude = fftScratch[(size_t) k];
            power[(size_t) k] += 0.5 * magnitude * magnitude;
        }
    }

    const double fs = snapshot.sampleRate;
    const int lastBin = fftSize / 2 - 1;
    for (int b = 0; b < MasteringVisualSnapshot::numBands; ++b)
    {
        const double lo = MasteringVisualSnapshot::bandEdgeHz (b);
        const double hi = MasteringVisualSnapshot::bandEdgeHz (b + 1);
        float level = -100.0f;
        if (lo < fs / 2.0)
        {
            // Bin 0 is left out, and a band narrower than a bin still reads one, since k1 is never
            // below k0.
            const int k0 = std::min (std::max (static_cast<int> (std::floor (lo * fftSize / fs)), 1), lastBin);
            const int k1 = std::max (k0, std::min (static_cast<int> (std::ceil (hi * fftSize / fs)), lastBin));
            double a = 0.0;
            for (int k = k0; k <= k1; ++k)
                a = std::max (a, std::sqrt (power[(size_t) k]) / 512.0);
            if (a > 0.0)
                level = std::max (static_cast<float> (20.0 * std::log10 (a)), -100.0f);
        }
        auto& value = spectrum[(size_t) b];
        // A rise shows at once and a fall is limited to 1.5 dB per call: from -20 with a new level
        // of -30 the value becomes -21.5.
        value = std::max (value - 1.5f, level);
    }
}

MasteringVisualSnapshot VisualAnalysisTap::makeSnapshot()
{
    const std::uint64_t s1 = sequence.load (std::memory_order_acquire);
    const double fs = publishedSampleRate.load (std::memory_order_relaxed);
    // An odd count means prepare() is under way; a changed one means the rate may belong to
    // another generation. The fifo is left unread, so its records wait for the next call.
    if ((s1 & 1u) != 0 || sequence.load (std::memory_order_acquire) != s1)
    {
        snapshot.valid = false;
        return snapshot;
    }

    if (s1 != lastGeneration || std::abs (snapshot.sampleRate - fs) > 0.001)
    {
        resetReader (fs);
        lastGeneration = s1;
    }

    int readStart1 = 0, readSize1 = 0, readStart2 = 0, readSize2 = 0;
    fifo.prepareToRead (fifo.getNumReady(), readStart1, readSize1, readStart2, readSize2);
    const int n = readSize1 + readSize2;
    // One history point covers 10 ms, 480 records at 48 kHz. The stride thins the scope to span
    // the records read: three times scopeLength gives every third.
    const int perPoint = std::max (1, static_cast<int> (0.01 * fs));
    const int stride = std::max (1, n / MasteringVisualSnapshot::scopeLength);
    int scopeCount = 0, used = 0;

    for (int f = 0; f < n; ++f)
    {
        const auto slot = static_cast<size_t> (f < readSize1 ? readStart1 + f : readStart2 + (f - readSize1));
        // Skipped records are still consumed by finishedRead() below.
        if (ringGeneration[slot] != s1)
            continue;

        const std::int64_t position = ringPosition[slot];
        // A jump means records were lost or recording paused, so only what follows it counts.
        if (havePosition && position != lastPosition + 1)
        {
            resetReader (fs);
            scopeCount = 0;
            used = 0;
        }
        lastPosition = position;
        havePosition = true;

        const float inLeft = ringInLeft[slot], inRight = ringInRight[slot];
        const float outLeft = ringOutLeft[slot], outRight = ringOutRight[slot];
        fftInput[0][(size_t) fftWrite] = inLeft;
        fftInput[1][(size_t) fftWrite] = inRight;
        fftOutput[0][(size_t) fftWrite] = outLeft;
        fftOutput[1][(size_t) fftWrite] = outRight;
        fftWrite = (fftWrite + 1) % fftSize;

        inputPeak = std::max ({ inputPeak, std::abs (inLeft), std::abs (inRight) });
        outputPeak = std::max ({ outputPeak, std::abs (outLeft), std::abs (outRight) });
        minGainReduction = std::min (minGainReduction, ringGainReduction[slot]);
        if (++accumulated >= perPoint)
        {
            historyIn[(size_t) historyWrite] = inputPeak;
            historyOut[(size_t) historyWrite] = outputPeak;
            historyGr[(size_t) historyWrite] = minGainReduction;
            historyWrite = (historyWrite + 1) % MasteringVisualSnapshot::historyLength;
            accumulated = 0;
            inputPeak = outputPeak = minGainReduction = 0.0f;
        }

        if (scopeCount < MasteringVisualSnapshot::scopeLength && used % stride == 0)
        {
            snapshot.scopeLeft[(size_t) scopeCount] = outLeft;
            snapshot.scopeRight[(size_t) scopeCount] = outRight;
            ++scopeCount;
        }
        ++used;
    }
    fifo.finishedRead (n);

    snapshot.valid = used > 0;
    for (int j = scopeCount; j < MasteringVisualSnapshot::scopeLength; ++j)
        snapshot.scopeLeft[(size_t) j] = snapshot.scopeRight[(size_t) j] = 0.0f;

    // historyWrite points at the oldest entry, so the copy runs from oldest to newest.
    for (int j = 0; j < MasteringVisualSnapshot::historyLength; ++j)
    {
        const auto index = (size_t) ((historyWrite + j) % MasteringVisualSnapshot::historyLength);
        snapshot.inputPeakHistory[(size_t) j] = historyIn[index];
        snapshot.outputPeakHistory[(size_t) j] = historyOut[index];
        snapshot.gainReductionHistoryDb[(size_t) j] = historyGr[index];
    }

    // With nothing new the transform would only repeat the old audio, so the values sink by 3 dB
    // per call to the floor of -100.
    if (used == 0)
    {
        for (auto* spectrum : { &snapshot.inputSpectrumDb, &snapshot.outputSpectrumDb })
            for (auto& value : *spectrum)
                value = std::max (value - 3.0f, -100.0f);
    }
    else
    {
        computeSpectrum (fftInput, snapshot.inputSpectrumDb);
        computeSpectrum (fftOutput, snapshot.outputSpectrumDb);
    }
    return snapshot;
}

} // namespace orvel::mastering
