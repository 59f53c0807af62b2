/*
 * Renders two versions of a take to temporary files, reads the same stretch of both into memory at
 * the host's rate and works out gains that match their loudness. Without a bitrate the pair is the
 * original take and a WAV master; with one it is the encoder's input and the decoded result. Each
 * stage runs only while the status is ok and the job is not cancelled, and the preview is attached
 * to the result as the last step.
 */
#include "mastering/controller/ComparisonRender.h"

#include "mastering/LoudnessMeter.h"
#include "mastering/codec/CodecDelivery.h"
#include "mastering/offline/MasterDelivery.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
/** Scratch samples after the region: zeros that flush the interpolator. */
constexpr int previewFlushSamples = 256;

/** Deletes the comparison's files when the render ends, however it ends. */
struct PreviewFileCleanup
{
    // In renderComparison's order: the main render, the decoded codec output and the encoder's
    // input.
    std::array<juce::File, 3> files;
    ~PreviewFileCleanup()
    {
        for (const auto& file : files)
            if (file != juce::File())
                file.deleteFile();
    }
};

double codecPreviewRate (double takeRate) noexcept
{
    // These three are the MPEG-1 Layer III rates. A 48000 Hz take keeps its rate, a 96000 Hz take
    // is encoded at 44100.
    return takeRate == 32000.0 || takeRate == 44100.0 || takeRate == 48000.0 ? takeRate : 44100.0;
}
} // namespace

juce::Result readPreviewRegion (const MasteringTake& take, juce::AudioBuffer<float>& buffer, double startSeconds,
                                double targetRate)
{
    const auto reader = openTakeReader (take.file);
    if (reader == nullptr)
        return juce::Result::fail ("Could not open preview audio.");
    if (! std::isfinite (startSeconds))
        startSeconds = 0.0;

    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;
    // The negated comparison also catches a NaN rate. Both rates are used as divisors below.
    if (! (rate > 0.0) || ! std::isfinite (rate) || ! std::isfinite (targetRate) || targetRate <= 0.0)
        return juce::Result::fail ("Could not open preview audio.");
    if (startSeconds >= (double) length / rate)
        return juce::Result::fail ("Preview start is beyond the end of " + take.name + ". Choose an earlier time.");

    // A negative start reads from the first frame. At 48000 Hz, 2.5 seconds becomes frame 120000.
    const auto start = std::clamp<juce::int64> ((juce::int64) (std::max (0.0, startSeconds) * rate), 0,
                                                std::max<juce::int64> (0, length - 1));
    // At 48000 Hz the cap is 576000 frames; a take with 3 seconds left gives 144000. An empty file
    // asked for a negative start gets past the check above and is refused here.
    const auto count = std::min<juce::int64> (length - start, (juce::int64) (previewRegionSeconds * rate));
    if (count <= 0)
        return juce::Result::fail ("The selected preview region is empty.");
    const int n = (int) count;

    juce::AudioBuffer<float> scratch (2, n + previewFlushSamples);
    scratch.clear();
    if (! reader->read (&scratch, 0, n, start, true, true))
        return juce::Result::fail ("Could not decode preview audio.");
    // A mono take is heard on both sides, so it can be compared with a stereo one.
    if (reader->numChannels == 1)
        scratch.copyFrom (1, 0, scratch, 0, 0, n);

    // For example, 576000 frames going from 48000 to 44100 Hz give 529200. The lower limit of 1
    // keeps a region of very few frames from ending up as an empty buffer.
    const int m = std::max (1, (int) ((double) n * targetRate / rate));
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != m)
        buffer.setSize (2, m);

    if (std::abs (targetRate - rate) < 0.01)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, scratch, channel, 0, m);
        return juce::Result::ok();
    }

    // The interpolator answers 100 input samples late: produce that many outputs more and drop them.
    const double ratio = rate / targetRate;
    // From 48000 to 44100 Hz this is 100 * 0.91875 = 91.875, rounded up to 92 outputs. Their input
    // comes from the zeros after the region.
    const int dropped = (int) std::ceil (juce::WindowedSincInterpolator::getBaseLatency() * targetRate / rate);
    std::vector<float> resampled ((size_t) (m + dropped));
    for (int channel = 0; channel < 2; ++channel)
    {
        // The interpolator remembers its last input samples, so each channel needs a new one;
        // otherwise the end of the left channel would run into the start of the right.
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, scratch.getReadPointer (channel), resampled.data(), m + dropped,
                              n + previewFlushSamples, 0);
        buffer.copyFrom (channel, 0, resampled.data() + dropped, m);
    }
    return juce::Result::ok();
}

float measurePreviewLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The answer -100 lies below the -90 limit in previewMatchGains, so an empty buffer neither
    // sets the target nor gets a gain other than 1.
    if (! MasteringPreview::isUsable (buffer))
        return -100.0f;
    LoudnessMeter meter;
    meter.prepare (buffer.getNumChannels(), sampleRate);
    meter.process (buffer, 0, buffer.getNumSamples());
    return meter.getSnapshot().integratedLufs;
}

std::array<float, 3> previewMatchGains (const std::array<float, 3>& loudness) noexcept
{
    const auto usable = [] (float value) { return std::isfinite (value) && value > -90.0f; };
    // Loudness values of -14, -9 and -100 give a target of -14 and gains of 1, about 0.56 (5 dB
    // down) and 1.
    float target = 0.0f;
    for (auto value : loudness)
        if (usable (value))
            target = std::min (target, value);

    std::array<float, 3> gains { 1.0f, 1.0f, 1.0f };
    for (size_t i = 0; i < gains.size(); ++i)
        if (usable (loudness[i]))
            gains[i] = juce::Decibels::decibelsToGain (std::clamp (target - loudness[i], -36.0f, 0.0f), -1000.0f);
    return gains;
}

ComparisonResult renderComparison (const ComparisonRequest& request, const std::atomic<bool>& cancel)
{
    ComparisonResult result;
    const bool codecComparison = request.bitrateKbps > 0;

    if (const auto created = request.previewsFolder.createDirectory(); created.failed())
    {
        result.status = created;
        return result;
    }

    const auto base = "Preview-" + newTakeId();
    // Created before anything is rendered, so that each return below deletes whatever files exist
    // by then.
    PreviewFileCleanup cleanup { { request.previewsFolder.getChildFile (base + (codecComparison ? ".mp3" : ".wav")),
                                   request.previewsFolder.getChildFile (base + ".decoded.wav"),
                                   request.previewsFolder.getChildFile (base + ".pcm.wav") } };
    const auto& mainFile = cleanup.files[0];

    MasteringTake firstTake, secondTake;
    if (! codecComparison)
    {
        const auto report = deliverMaster (request.take, request.settings, { mainFile, 2, false, 0.0 }, &cancel);
        if (report.error.isNotEmpty())
            result.status = juce::Result::fail (report.error);
        firstTake = request.take;
        secondTake = report.take;
        result.previewInfo = "Finalize WAV preview. Original and master are the same captured performance.";
    }
    else
    {
        CodecDeliveryRequest codecRequest;
        codecRequest.output = mainFile;
        codecRequest.bitrateKbps = request.bitrateKbps;
        codecRequest.sampleRate = codecPreviewRate (request.take.sampleRate);
        codecRequest.adjustHeadroom = false;
        codecRequest.decodedOutput = cleanup.files[1];
        codecRequest.encoderInputOutput = cleanup.files[2];
        const auto report = deliverWithCodec (request.take, request.settings, codecRequest, request.codec, &cancel);
        if (report.error.isNotEmpty())
            result.status = juce::Result::fail (report.error);
        // Neither side is the original take here: the difference to hear is between the encoder's
        // input and what the decoder gave back.
        firstTake = report.encoderInputTake;
        secondTake = report.decodedTake;
        result.codecPreview = true;
        result.previewInfo = "Decoded " + report.codecName + " | " + juce::String (request.bitrateKbps) + " kbps. "
                           + (report.ceilingPassed ? "Ceiling check passed." : "Codec peaks exceed the selected ceiling.");
    }

    // Cancelling is not itself a failure: the status can still be ok while no preview is set, so
    // the caller has to check its own flag as well.
    const auto going = [&] { return result.status.wasOk() && ! cancel.load(); };
    if (! going())
        return result;

    auto preview = std::make_shared<MasteringPreview>();
    preview->sampleRate = request.hostSampleRate;
    result.status = readPreviewRegion (firstTake, preview->first, request.previewStartSeconds, preview->sampleRate);
    // Both sides start at the same second, whatever the rates of their files, so switching between
    // them stays in the same passage.
    if (result.status.wasOk())
        result.status = readPreviewRegion (secondTake, preview->second, request.previewStartSeconds, preview->sampleRate);
    // The reference has its own start time. If one is selected but cannot be read, the whole
    // comparison fails.
    if (request.reference.isUsable() && going())
        result.status = readPreviewRegion (request.reference, preview->reference, request.referenceStartSeconds,
                                           preview->sampleRate);
    if (! going())
        return result;

    // Without a reference the third buffer is still empty here, which leaves its gain at 1.
    preview->matchGains = previewMatchGains ({ measurePreviewLoudness (preview->first, preview->sampleRate),
                                               measurePreviewLoudness (preview->second, preview->sampleRate),
                                               measurePreviewLoudness (preview->reference, preview->sampleRate) });
    result.previewInfo << " Matching uses the selected regions.";
    result.preview = std::move (preview);
    return result;
}

} // namespace orvel::mastering
