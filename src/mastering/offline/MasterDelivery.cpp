/*
 * Turns a take into a finished WAV by way of stage files and replaces the output last.
 * deliverMaster sets the order: renderFloatStage runs the take through the chain into a float
 * file, an optional conversion makes a second one, the result is measured to find a trim gain, and
 * quantiseStage writes the final format to a temporary file. That file is decoded and measured
 * again before the rename. A stage's writer must be closed before the next step opens the file.
 * Errors travel up as sentences, with empty meaning success.
 */
#include "mastering/offline/MasterDelivery.h"

#include "core/services/Logger.h"
#include "mastering/MasteringChainEngine.h"
#include "mastering/offline/DeliveryStages.h"
#include "mastering/offline/DitherGenerator.h"

#include <cmath>

namespace orvel::mastering
{

namespace
{
constexpr int deliveryBlockFrames = 4096;
// A render that needs more trim than this is broken; writing it would give a near-silent master.
constexpr double deliveryDeepestTrimDb = -60.0;

bool cancelRequested (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

/** Renders the take through the chain into a 32-bit float stage aligned with the take. */
juce::String renderFloatStage (juce::AudioFormatReader& reader, const MasteringState& settings, const juce::File& stage,
                               const std::atomic<bool>* cancel)
{
    const int channels = (int) reader.numChannels;
    const std::int64_t frames = reader.lengthInSamples;
    auto writer = createStageWriter (stage, channels, 2, reader.sampleRate);
    if (writer == nullptr)
        return "Could not create the floating-point render.";

    MasteringChainEngine engine;
    engine.prepare ({ reader.sampleRate, deliveryBlockFrames, channels, settings.quality }, settings);
    const std::int64_t latency = engine.getLatencySamples();

    juce::AudioBuffer<float> block (channels, deliveryBlockFrames);
    block.clear();
    bool blockClear = true;
    // The chain's output lags by latency samples, so the loop runs that far past the take and
    // drops as many frames at the start. With a latency of 1000 and 10000 frames, blocks of 4096,
    // 4096 and 2808 are processed and 3096 + 4096 + 2808 = 10000 frames are written.
    const std::int64_t total = latency + frames;
    for (std::int64_t position = 0; position < total;)
    {
        if (cancelRequested (cancel))
            return "Cancelled.";
        const int n = (int) std::min<std::int64_t> (deliveryBlockFrames, total - position);
        // process works in place, so the block still holds the previous output. Clearing it keeps
        // the part beyond the take's end silent, where the read fills fewer than n frames or none.
        // The first pass is spared because its block is already clear.
        if (! blockClear)
            block.clear();
        blockClear = false;

        // Take frames in this block. In the example above the last block starts at 8192 with n =
        // 2808 but s = 1808, so 1000 silent frames push out the delayed tail. Past the take's end
        // the clamp gives 0.
        const int s = (int) std::clamp<std::int64_t> (frames - position, 0, n);
        if (s > 0)
        {
            if (! reader.read (&block, 0, s, position, true, channels > 1))
                return "Reading the source take failed.";
            for (int c = 0; c < channels; ++c)
            {
                // Checked before process, since a NaN or infinity entering a filter's feedback
                // could spoil everything after it.
                const float* samples = block.getReadPointer (c);
                for (int i = 0; i < s; ++i)
                    if (! std::isfinite (samples[i]))
                        return "The source take contains non-finite audio samples.";
            }
        }

        engine.process (block.getArrayOfWritePointers(), channels, n);

        // Skips what lies before latency; a block wholly inside the latency writes nothing.
        const std::int64_t firstKept = std::max<std::int64_t> (position, latency);
        const std::int64_t end = position + n;
        if (end > firstKept)
        {
            const auto offset = (int) (firstKept - position);
            if (! writer->writeFromAudioSampleBuffer (block, offset, (int) (end - firstKept)))
                return "Writing the floating-point render failed.";
        }
        position = end;
    }
    writer.reset();
    return {};
}

/** Applies the gain, dithers when asked and writes the stage into the final file's writer. */
juce::String quantiseStage (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, int format, float gain,
                            bool dither, const std::atomic<bool>* cancel)
{
    const int channels = (int) reader.numChannels;
    const std::int64_t frames = reader.lengthInSamples;
    juce::AudioBuffer<float> block (channels, deliveryBlockFrames);
    // One generator serves all channels, drawing two values a sample, channel after channel within
    // a block. With several channels the dithered bytes therefore depend on deliveryBlockFrames
    // and on the channel order.
    DitherGenerator generator;
    // One step of the integer format, so the triangular dither stays within one step either way.
    // It goes unused for float, where deliverMaster passes dither as false.
    const float lsb = format == 0 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;

    // Integer formats are rounded here to the output's resolution and handed over as 32-bit
    // integers whose low bits are zero: the writer itself drops the low bits without rounding.
    std::vector<std::vector<int>> integers (format == 2 ? 0 : (size_t) channels, std::vector<int> (deliveryBlockFrames));
    std::vector<const int*> integerPointers;
    for (auto& channel : integers)
        integerPointers.push_back (channel.data());
    // AudioFormatWriter::write expects the list of channel pointers to end with null.
    integerPointers.push_back (nullptr);
    const double steps = format == 0 ? 32768.0 : 8388608.0;
    const int shift = format == 0 ? 16 : 8;

    for (std::int64_t position = 0; position < frames; position += deliveryBlockFrames)
    {
        if (cancelRequested (cancel))
            return "Cancelled.";
        const int n = (int) std::min<std::int64_t> (deliveryBlockFrames, frames - position);
        if (! reader.read (&block, 0, n, position, true, channels > 1))
            return "Reading the rendered audio failed.";

        for (int c = 0; c < channels; ++c)
        {
            float* samples = block.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                float x = samples[i] * gain;
                if (dither)
                    x += generator.nextTriangular (lsb);
                samples[i] = x;
            }
            if (format != 2)
            {
                auto* out = integers[(size_t) c].data();
                for (int i = 0; i < n; ++i)
                {
                    // Positive full scale is one step short of negative: in 16-bit, 1.0 gives
                    // 32768 and is clamped to 32767, while -1.0 stays -32768. The clamp follows
                    // the dither, so added noise cannot make a loud sample wrap.
                    const double q = std::clamp (std::round ((double) samples[i] * steps), -steps, steps - 1.0);
                    // Moves the value to the top of the 32-bit word: 0.5 in 16-bit becomes 16384 x
                    // 65536 = 1073741824.
                    out[i] = static_cast<int> (static_cast<std::int64_t> (q) * (std::int64_t (1) << shift));
                }
            }
        }

        const bool ok = format == 2 ? writer.writeFromAudioSampleBuffer (block, 0, n) : writer.write (integerPointers.data(), n);
        if (! ok)
            return "Writing the delivery file failed.";
    }
    return {};
}

juce::String formatTrim (double headroom)
{
    return juce::String (headroom, 2);
}
} // namespace

DeliveryReport deliverMaster (const MasteringTake& take, const MasteringState& settings, const DeliveryRequest& request,
                              const std::atomic<bool>* cancel)
{
    DeliveryReport report;
    // Records and logs the sentence, then returns a copy of the report with whatever is filled in
    // so far, such as the verification.
    auto fail = [&report] (const juce::String& text)
    {
        report.error = text;
        ORVEL_LOG_WARN ("Mastering delivery: %s", text.toRawUTF8());
        return report;
    };

    const auto output = request.output;
    if (output == juce::File())
        return fail ("Choose an output file.");
    // Tested before anything is created, since the final rename would otherwise replace the take
    // with its own master.
    if (isSameFileOnDisk (output, take.file))
        return fail ("Choose a different output file to preserve the original take.");

    auto reader = openTakeReader (take.file);
    if (auto error = checkTakeReader (reader.get()); error.isNotEmpty())
        return fail (error);

    if (! output.getParentDirectory().createDirectory())
        return fail ("Could not create the destination directory.");

    const auto state = sanitize (settings);
    const double takeRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;

    double targetRate = request.sampleRate;
    // Must precede the range test: comparisons with NaN are false, so it would pass both limits.
    if (! std::isfinite (targetRate) || targetRate < 0.0)
        return fail ("Unsupported delivery sample rate.");
    if (targetRate == 0.0)
        targetRate = takeRate;
    if (targetRate < minimumTakeSampleRate || targetRate > maximumTakeSampleRate)
        return fail ("Unsupported delivery sample rate.");

    // The chain's filters and time constants are designed for 32..192 kHz; a take outside that
    // range would be processed as if it were at another rate.
    if (takeRate < MasteringChainEngine::minimumSampleRate || takeRate > MasteringChainEngine::maximumSampleRate)
        return fail ("Mastering renders need a take recorded at 32 to 192 kHz.");

    const auto outputPath = output.getFullPathName();
    // TemporaryFile picks a name beside its target and deletes the file in its destructor, so the
    // returns below also clean up the stage.
    juce::TemporaryFile floatStage (juce::File (outputPath + ".float-stage"));
    if (auto error = renderFloatStage (*reader, state, floatStage.getFile(), cancel); error.isNotEmpty())
        return fail (error);
    reader.reset();

    juce::TemporaryFile rateStage (juce::File (outputPath + ".src-stage"));
    const bool converted = std::abs (targetRate - takeRate) > 0.01;
    juce::File stage = floatStage.getFile();
    if (converted)
    {
        if (auto error = convertSampleRate (stage, rateStage.getFile(), cancel, targetRate); error.isNotEmpty())
            return fail (error);
        stage = rateStage.getFile();
    }

    MasteringTake stageTake;
    if (auto error = probeTakeFile (stage, stageTake, TakeSource::written); error.isNotEmpty())
        return fail (error);
    // Measured after the rate conversion, because resampling can raise peaks and the trim must fit
    // the samples that get quantised.
    const auto stageAnalysis = measureTake (stageTake, cancel, TakeSource::written);
    if (stageAnalysis.error.isNotEmpty())
        return fail (stageAnalysis.error);

    // The distance to the ceiling less a 0.02 dB margin; the level is turned down, never up. A
    // ceiling of -1.0 and a true peak of 0.5 give -1.52 dB, a gain of about 0.84. A peak of -3.0
    // gives +1.98, so the trim is 0 and the gain 1.
    const double headroom = (double) state.maximizer.ceiling - 0.02 - (double) stageAnalysis.meter.truePeakDb;
    const double trimDb = std::min (headroom, 0.0);
    if (trimDb < deliveryDeepestTrimDb)
        return fail ("The render peaks far above the ceiling; more than 60 dB of trim would leave a nearly silent master.");
    const auto gain = (float) std::pow (10.0, trimDb / 20.0);

    // Lies beside the output, so the later rename stays in one folder. Being declared before the
    // writer, it is destroyed after it, so an early return closes the file before deleting it.
    juce::TemporaryFile finalFile (output);
    auto writer = createStageWriter (finalFile.getFile(), channels, request.format, targetRate);
    auto stageReader = openTakeReader (stage, TakeSource::written);
    if (writer == nullptr || stageReader == nullptr || request.format < 0 || request.format > 2)
        return fail ("Could not prepare the delivery file.");

    report.dithered = request.format != 2 && request.dither;
    if (auto error = quantiseStage (*stageReader, *writer, request.format, gain, report.dithered, cancel); error.isNotEmpty())
        return fail (error);
    // The WAV must be complete and closed before it is probed.
    writer.reset();
    stageReader.reset();

    MasteringTake finalTake;
    if (auto error = probeTakeFile (finalFile.getFile(), finalTake, TakeSource::written); error.isNotEmpty())
        return fail (error);
    // Dither and rounding can move peaks after the trim was chosen, so the written file is
    // measured too.
    report.verification = measureTake (finalTake, cancel, TakeSource::written);
    if (report.verification.error.isNotEmpty())
        return fail (report.verification.error);

    report.measuredTruePeakDb = report.verification.meter.truePeakDb;
    // With a ceiling of -1.0, a measured -0.95 passes and -0.85 fails.
    report.ceilingPassed = report.measuredTruePeakDb <= state.maximizer.ceiling + 0.1f;
    if (! report.ceilingPassed)
        return fail ("The delivery failed the estimated true-peak ceiling check.");
    // The last point at which cancelling keeps the old output; the rename below replaces it.
    if (cancelRequested (cancel))
        return fail ("Cancelled.");

    if (! replaceFileDurably (finalFile.getFile(), output))
        return fail ("Could not commit the verified delivery file.");

    // The probe saw the temporary name. The rename keeps the contents, so the probed data still
    // holds and the path and name are changed to the output's.
    report.take = finalTake;
    report.take.file = output;
    report.take.name = output.getFileNameWithoutExtension();
    report.verification.take = report.take;

    report.summary = "Verified by decoding the written file. Take duration preserved to the nearest output sample. "
                     "True-peak estimates require external conformance verification.";
    if (converted)
    {
        std::ostringstream rateText;
        rateText << targetRate;
        report.summary << " Converted with soxr at " << juce::String (rateText.str())
                       << " Hz before final peak verification and quantization.";
    }
    if (headroom < 0.0)
        report.summary << " Delivery trim: " << formatTrim (headroom) << " dB.";

    ORVEL_LOG_INFO ("Mastering delivery: wrote %s (%lld frames at %g Hz)", outputPath.toRawUTF8(),
                    static_cast<long long> (report.take.frames), targetRate);
    return report;
}

} // namespace orvel::mastering
