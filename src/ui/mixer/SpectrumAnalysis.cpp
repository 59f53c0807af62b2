/*
 * Turns captured stereo audio into smoothed levels and peaks per frequency band. feedFrom takes
 * blocks from the capture into scratch, mixes them to mono and hands them to analyseBlock, which
 * windows and transforms them in work and averages the bins of each band. Levels and peaks carry
 * over between blocks, so their fall depends on the number of blocks analysed, not on the time
 * between calls.
 */
#include "ui/mixer/SpectrumAnalysis.h"

#include "audio/SpectrumCapturePlugin.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

SpectrumAnalysis::SpectrumAnalysis()
{
    // An AudioBuffer created with a size starts with undefined contents.
    scratch.clear();
}

float SpectrumAnalysis::bandEdgeHz (int band) noexcept
{
    // Bands are equal steps in ratio, not in Hz: band 48 of 96 starts at 40 x sqrt (450), about
    // 849 Hz.
    return lowestHz * std::pow (bandSpan, (float) band / (float) numBands);
}

std::pair<int, int> SpectrumAnalysis::bandBins (int band, double binWidth) noexcept
{
    constexpr int lastBin = blockSize / 2 - 1;
    int lo = juce::jlimit (0, lastBin, (int) (bandEdgeHz (band) / binWidth));
    int hi = juce::jlimit (0, lastBin, (int) (bandEdgeHz (band + 1) / binWidth));
    // Low bands can be narrower than a bin. At 48 kHz a bin is 46.875 Hz wide, so band 0 (40 to
    // 42.6 Hz) gives 0 and 0 and is widened to bin 0; analyseBlock would otherwise divide by zero.
    if (hi <= lo)
        hi = lo + 1;
    return { lo, hi };
}

float SpectrumAnalysis::magnitudeToValue (float meanMagnitude) noexcept
{
    float db = meanMagnitude > 0.0f ? 20.0f * std::log10 (meanMagnitude) : floorDb;
    if (! (db > floorDb))   // also a magnitude that is no finite number
        db = floorDb;
    // A magnitude of 0.1 is -20 dB and gives (-20 + 90) / 90, about 0.78.
    return (std::min (db, 0.0f) - floorDb) / -floorDb;
}

void SpectrumAnalysis::analyseBlock (const float* samples, double sampleRate)
{
    if (samples == nullptr || ! (sampleRate > 0.0))
        return;

    // The transform works in place on an array of twice the block size, so the samples are copied
    // and the caller's data stays unchanged.
    std::copy (samples, samples + blockSize, work.begin());
    std::fill (work.begin() + blockSize, work.end(), 0.0f);
    window.multiplyWithWindowingTable (work.data(), (size_t) blockSize);
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    const double binWidth = sampleRate / blockSize;
    for (int i = 0; i < numBands; ++i)
    {
        const auto [lo, hi] = bandBins (i, binWidth);
        float sum = 0.0f;
        for (int bin = lo; bin < hi; ++bin)
            sum += work[(size_t) bin];
        const float v = magnitudeToValue (sum / (float) (hi - lo) / (float) (blockSize / 2));

        auto& level = levels[(size_t) i];
        auto& peak = peaks[(size_t) i];
        level = v > level ? v : level * 0.7f + v * 0.3f;
        peak = v > peak ? v : peak * 0.98f;
    }
}

void SpectrumAnalysis::clear()
{
    levels.fill (0.0f);
    peaks.fill (0.0f);
    work.fill (0.0f);
}

bool SpectrumAnalysis::isActive() const noexcept
{
    return std::any_of (levels.begin(), levels.end(), [] (float v) { return v > activityThreshold; });
}

int SpectrumAnalysis::feedFrom (SpectrumCapturePlugin& capture, double sampleRate)
{
    int analysed = 0;
    // A remainder shorter than a block is left in the capture for a later call.
    while (capture.getNumReady() >= blockSize && capture.read (scratch, 0, blockSize))
    {
        auto* mono = scratch.getWritePointer (0);
        const auto* right = scratch.getReadPointer (1);
        for (int i = 0; i < blockSize; ++i)
            mono[i] = (mono[i] + right[i]) * 0.5f;
        analyseBlock (mono, sampleRate);
        ++analysed;
    }
    return analysed;
}

SpectrumCapturePlugin* SpectrumAnalysis::ensureCapture (engine::Edit& edit, engine::AudioTrack& track)
{
    auto& list = track.getPluginList();
    if (auto* existing = list.findFirstPluginOfType<SpectrumCapturePlugin>())
        return existing;

    auto made = edit.getPluginCache().createNewPlugin (SpectrumCapturePlugin::xmlTypeName);
    auto* capture = dynamic_cast<SpectrumCapturePlugin*> (made.get());
    if (capture == nullptr)
        return nullptr;
    const int count = list.size();
    // With four plug-ins the new one goes to index 3, just ahead of the last.
    if (! list.insertPlugin (made, count < 2 ? 0 : count - 1))
        return nullptr;
    return capture;
}

} // namespace orvel
