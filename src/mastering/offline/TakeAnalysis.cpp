/*
 * Measures a whole audio file in one forward pass and returns loudness, peaks, a time curve and
 * markers in a single result. Each block goes to the loudness meter, to one resampler per channel
 * and to a sample-peak scan, so all of them see the audio in file order. One running maximum
 * gathers the true peak across the channels. After the last block the meter and the resamplers are
 * flushed, and the true-peak figure and markers are filled in. Failures are reported through the
 * result's error text.
 */
#include "mastering/offline/TakeAnalysis.h"

#include "mastering/LoudnessMeter.h"
#include "mastering/offline/SoxrChannelResampler.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvel::mastering
{

namespace
{
constexpr int measureBlockFrames = 4096;
constexpr int truePeakOversampling = 16;
constexpr double truePeakPassbandEnd = 0.995;

float blockPeakToDb (float peak) noexcept
{
    // The negated comparison also catches NaN, which a plain test for peak <= 0 would let through
    // to the logarithm.
    if (! (peak > 0.0f))
        return -100.0f;
    return std::max (-100.0f, 20.0f * std::log10 (peak));
}
} // namespace

TakeAnalysis measureTake (const MasteringTake& request, const std::atomic<bool>* cancel, TakeSource source)
{
    TakeAnalysis result;

    const auto reader = openTakeReader (request.file, source);
    result.error = checkTakeReader (reader.get(), source);
    if (result.error.isNotEmpty())
        return result;

    auto& take = result.take;
    take.id = request.id.isNotEmpty() ? request.id : newTakeId();
    take.name = request.name.isNotEmpty() ? request.name : request.file.getFileNameWithoutExtension();
    take.file = request.file;
    take.sampleRate = reader->sampleRate;
    take.channels = (int) reader->numChannels;
    take.frames = reader->lengthInSamples;

    const int channels = take.channels;
    const double rate = take.sampleRate;

    LoudnessMeter meter;
    meter.prepare (channels, rate);

    std::vector<std::unique_ptr<SoxrChannelResampler>> resamplers;
    for (int c = 0; c < channels; ++c)
    {
        resamplers.push_back (std::make_unique<SoxrChannelResampler> (rate, truePeakOversampling * rate, truePeakPassbandEnd,
                                                                      measureBlockFrames));
        if (! resamplers.back()->isValid())
        {
            result.error = "The true-peak resampler could not be created.";
            return result;
        }
    }

    double truePeak = 0.0;
    // Works on a local copy of the maximum and stores it once per piece. The same callback serves
    // the channels in turn, so the result is the highest peak of any channel.
    const SoxrChannelResampler::Sink scanPeak = [&truePeak] (const double* samples, int count)
    {
        double m = truePeak;
        for (int i = 0; i < count; ++i)
            m = std::max (m, std::abs (samples[i]));
        truePeak = m;
    };

    // Keeps the curve to roughly 7200 points: takes of up to an hour get one every 0.5 s, while a
    // two-hour take gets one every 7200 / 7200 = 1 s.
    const double interval = std::max (0.5, ((double) take.frames / rate) / 7200.0);
    double nextCurveTime = 0.0;
    float peakMaxDb = -100.0f;
    double peakTime = 0.0;

    juce::AudioBuffer<float> block (channels, measureBlockFrames);
    std::vector<double> scratch ((size_t) measureBlockFrames);

    for (std::int64_t position = 0; position < take.frames; position += measureBlockFrames)
    {
        if (cancel != nullptr && cancel->load())
        {
            result.error = "Cancelled.";
            return result;
        }

        const int n = (int) std::min<std::int64_t> (measureBlockFrames, take.frames - position);
        if (! reader->read (&block, 0, n, position, true, channels > 1))
        {
            result.error = "Reading the audio file failed.";
            return result;
        }

        meter.process (block, 0, n);

        float blockPeak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = block.getReadPointer (c);
            double m = truePeak;
            for (int i = 0; i < n; ++i)
            {
                // Non-finite samples enter the resampler as zero, because a NaN in its filter
                // would spread to neighbouring output. The decoded samples also count towards the
                // true peak, so it cannot fall below the finite sample peak.
                const double x = std::isfinite (samples[i]) ? (double) samples[i] : 0.0;
                scratch[(size_t) i] = x;
                m = std::max (m, std::abs (x));
            }
            truePeak = m;
            resamplers[(size_t) c]->process (scratch.data(), n, scanPeak);

            const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
            blockPeak = std::max ({ blockPeak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }

        const float blockDb = blockPeakToDb (blockPeak);
        const double t = (double) position / rate;
        // The strict comparison keeps the earliest of equally loud blocks. The time kept is the
        // block's start, not the exact sample's position.
        if (blockDb > peakMaxDb)
        {
            peakMaxDb = blockDb;
            peakTime = t;
        }

        // Points fall on block starts. At 48 kHz a block lasts about 0.0853 s, so the point due at
        // 0.5 s is taken at 0.512 s. The due time advances by the interval rather than from t, so
        // this lateness does not add up.
        if (t >= nextCurveTime)
        {
            const auto& now = meter.getSnapshot();
            result.points.push_back ({ t, now.momentaryLufs, now.shortTermLufs, blockDb });
            nextCurveTime += interval;
        }
    }

    meter.flushTruePeak();
    result.meter = meter.getSnapshot();

    for (auto& resampler : resamplers)
        resampler->flush (scanPeak);

    // The filter tails must be flushed before this, as they can still raise the maximum. A peak of
    // 0.5 gives about -6.02 dB; silence gives -100 instead of the logarithm of zero.
    result.meter.truePeakDb = truePeak > 1.0e-10 ? (float) (20.0 * std::log10 (truePeak)) : -100.0f;
    result.note = "Estimated loudness; true peak uses independent 16x reconstruction of the decoded file. "
                  "External conformance verification pending.";

    if (peakMaxDb > -100.0f)
        result.markers.push_back ({ peakTime, "Highest sample peak", peakMaxDb });
    if (result.meter.maxMomentaryLufs > -100.0f)
        result.markers.push_back ({ result.meter.maxMomentarySeconds, "Loudest 400 ms passage", result.meter.maxMomentaryLufs });

    // Set last, so the measurements stay in the result beside the error, unlike the early returns
    // above.
    if (result.meter.nonFiniteSamples != 0)
        result.error = "The decoded file contains non-finite audio samples.";
    return result;
}

} // namespace orvel::mastering
