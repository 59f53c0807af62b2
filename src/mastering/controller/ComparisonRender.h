#pragma once

#include "mastering/MasteringPreview.h"
#include "mastering/MasteringState.h"
#include "mastering/MasteringTake.h"
#include "mastering/codec/MasteringCodec.h"

#include <array>
#include <atomic>
#include <memory>

namespace orvel::mastering
{

/** Everything a comparison render needs, copied when it starts. */
struct ComparisonRequest
{
    MasteringTake take;
    MasteringState settings;     // the shown settings at finalize quality
    MasteringTake reference;     // empty when none is selected
    double hostSampleRate = 48000.0;
    juce::File previewsFolder;
    std::shared_ptr<MasteringCodec> codec;
    int bitrateKbps = 0;         // 0 or less: a WAV comparison
    double previewStartSeconds = 0.0;
    double referenceStartSeconds = 0.0;
};

struct ComparisonResult
{
    juce::Result status = juce::Result::ok();
    std::shared_ptr<const MasteringPreview> preview; // only on success
    juce::String previewInfo;
    bool codecPreview = false;
};

/** Longest region of a comparison buffer, in seconds. */
inline constexpr double previewRegionSeconds = 12.0;

/** Reads at most 12 seconds of the take from startSeconds (not finite reads as 0) into a
    two-channel buffer at targetRate, resampled with the framework's windowed-sinc interpolator
    with its latency removed. */
juce::Result readPreviewRegion (const MasteringTake& take, juce::AudioBuffer<float>& buffer, double startSeconds,
                                double targetRate);

/** Integrated loudness of a whole buffer; -100 for an empty one. */
float measurePreviewLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Gains that bring the three loudness values down to the quietest usable one (above -90 and
    finite), never raising anything and lowering by at most 36 dB; 1 for an unusable value. */
std::array<float, 3> previewMatchGains (const std::array<float, 3>& loudness) noexcept;

/** Renders the take with the settings (through the codec when a bitrate is given), reads the
    regions, measures their loudness and returns the preview. The rendered files are deleted
    whatever happens. Blocks: job threads only. */
ComparisonResult renderComparison (const ComparisonRequest& request, const std::atomic<bool>& cancel);

} // namespace orvel::mastering
