/*
 * Renders a take to a PCM master once, then encodes it, decodes it back and measures the decoded
 * peak, since lossy coding can raise peaks above what the master had. While the peak is too high
 * and trimming is allowed, the master file is rewritten at a lower level and the next attempt
 * encodes that same file again. Rendering, encoding and decoding work on temporary files that are
 * deleted when the function returns. The requested destinations are replaced only after the loop,
 * so an error or a cancel before that point leaves earlier files there untouched.
 */
#include "mastering/codec/CodecDelivery.h"

#include "core/services/Logger.h"
#include "mastering/offline/DeliveryStages.h"
#include "mastering/offline/MasterDelivery.h"

#include <cmath>

namespace orvel::mastering
{

namespace
{
// Counts encodes, not trims: the last attempt fails instead of trimming, so at most three trims
// are applied.
constexpr int codecDeliveryAttempts = 4;
constexpr int codecHeadroomBlockFrames = 4096;
// At or below this gain the master would be silent; such a trim means the render is broken.
constexpr float codecHeadroomSilenceDb = -100.0f;

// A null flag means the caller cannot cancel.
bool codecDeliveryCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}
} // namespace

juce::String applyCodecHeadroom (const MasteringTake& take, const std::atomic<bool>* cancel, float gainDb)
{
    // The finite test is needed besides the limit, because NaN compares false with <= and would
    // get through.
    if (! std::isfinite (gainDb) || gainDb <= codecHeadroomSilenceDb)
        return "The codec headroom trim would silence the master.";

    auto reader = openTakeReader (take.file, TakeSource::written);
    if (auto error = checkTakeReader (reader.get(), TakeSource::written); error.isNotEmpty())
        return error;
    const int channels = (int) reader->numChannels;
    const std::int64_t frames = reader->lengthInSamples;

    // The new audio goes to a temporary sibling, so a cancel or a failed read or write leaves
    // take.file as it was.
    juce::TemporaryFile adjusted (take.file);
    auto writer = createStageWriter (adjusted.getFile(), channels, 2, reader->sampleRate);
    if (writer == nullptr)
        return "Could not create the codec headroom adjustment.";

    // For example, -0.75 dB gives 10^(-0.0375), about 0.917.
    const auto gain = (float) std::pow (10.0, (double) gainDb / 20.0);
    juce::AudioBuffer<float> block (channels, codecHeadroomBlockFrames);
    for (std::int64_t position = 0; position < frames; position += codecHeadroomBlockFrames)
    {
        if (codecDeliveryCancelled (cancel))
            return "Cancelled.";
        // The last block is shorter: 10000 frames are handled as 4096, 4096 and 1808.
        const int n = (int) std::min<std::int64_t> (codecHeadroomBlockFrames, frames - position);
        if (! reader->read (&block, 0, n, position, true, channels > 1))
            return "Reading codec headroom audio failed.";
        block.applyGain (0, n, gain);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return "Writing codec headroom audio failed.";
    }
    // Both files must be closed before the swap: the writer has to finish its file, and the reader
    // still holds take.file open.
    writer.reset();
    reader.reset();
    if (! replaceFileDurably (adjusted.getFile(), take.file))
        return "Could not commit the codec headroom adjustment.";
    return {};
}

CodecDeliveryReport deliverWithCodec (const MasteringTake& take, const MasteringState& settings,
                                      const CodecDeliveryRequest& request, const std::shared_ptr<MasteringCodec>& codec,
                                      const std::atomic<bool>* cancel)
{
    CodecDeliveryReport report;
    // Returns a copy of the report as filled so far. A failed report can still carry a codec name,
    // an analysis or a trim, so callers must test error first.
    auto fail = [&report] (const juce::String& text)
    {
        report.error = text;
        ORVEL_LOG_WARN ("Codec delivery: %s", text.toRawUTF8());
        return report;
    };

    if (codec == nullptr)
        return fail ("No MP3 encoder is available.");
    report.codecName = codec->name();

    const auto& output = request.output;
    const auto& decodedOutput = request.decodedOutput;
    const auto& inputOutput = request.encoderInputOutput;
    const bool keepDecoded = decodedOutput != juce::File();
    const bool keepInput = inputOutput != juce::File();
    // The stages later replace these paths, so two equal paths would make one result overwrite
    // another, or the source take.
    if (output == juce::File() || isSameFileOnDisk (output, take.file)
        || (keepDecoded && (isSameFileOnDisk (decodedOutput, take.file) || isSameFileOnDisk (decodedOutput, output))))
        return fail ("Choose separate codec output files that preserve the source take.");
    if (keepInput
        && (isSameFileOnDisk (inputOutput, take.file) || isSameFileOnDisk (inputOutput, output)
            || (keepDecoded && isSameFileOnDisk (inputOutput, decodedOutput))))
        return fail ("The retained encoder input must use a separate file.");

    if (! output.getParentDirectory().createDirectory())
        return fail ("Could not create the codec delivery directory.");

    // The render and the peak check use the same sanitized state, so the decoded peak is compared
    // with the ceiling the master was made for.
    const auto state = sanitize (settings);
    const float ceiling = state.maximizer.ceiling;
    const auto outputPath = output.getFullPathName();

    // The stages are named after their destinations and so lie in the same directory. For audio
    // that is not kept, the name is derived from the output path, which also gives the stage a
    // .wav extension.
    juce::TemporaryFile pcmStage (keepInput ? inputOutput : juce::File (outputPath + ".codec-pcm.wav"));
    juce::TemporaryFile encodedStage (output);
    juce::TemporaryFile decodedStage (keepDecoded ? decodedOutput : juce::File (outputPath + ".codec-decoded.wav"));

    DeliveryRequest pcmRequest;
    pcmRequest.output = pcmStage.getFile();
    // The same float format applyCodecHeadroom writes, so repeated trims add no integer rounding
    // and dither has no use.
    pcmRequest.format = 2;
    pcmRequest.dither = false;
    pcmRequest.sampleRate = request.sampleRate;
    const auto pcm = deliverMaster (take, state, pcmRequest, cancel);
    if (pcm.error.isNotEmpty())
        return fail (pcm.error);
    // Trims rewrite the samples of this take's file but not its length, channels or rate, so the
    // description stays valid for the later attempts.
    const auto& master = pcm.take;

    for (int attempt = codecDeliveryAttempts; attempt >= 1; --attempt)
    {
        if (codecDeliveryCancelled (cancel))
            return fail ("Cancelled.");
        if (auto error = codec->encode (master, encodedStage.getFile(), decodedStage.getFile(), request.bitrateKbps, cancel);
            error.isNotEmpty())
            return fail (error);

        MasteringTake decoded;
        if (auto error = probeTakeFile (decodedStage.getFile(), decoded, TakeSource::written); error.isNotEmpty())
            return fail (error);
        // A shortened decode could miss the loudest peak, and a shifted length would not line up
        // with the master. Rates may differ by 0.01 Hz.
        if (decoded.frames != master.frames || decoded.channels != master.channels
            || std::abs (decoded.sampleRate - master.sampleRate) > 0.01)
            return fail ("The codec did not provide an aligned, complete decoded take.");

        report.decodedAnalysis = measureTake (decoded, cancel, TakeSource::written);
        if (report.decodedAnalysis.error.isNotEmpty())
            return fail (report.decodedAnalysis.error);

        // The check allows 0.1 dB over the ceiling: with a ceiling of -1.0, a peak of -0.95 passes
        // and -0.85 does not.
        const float peak = report.decodedAnalysis.meter.truePeakDb;
        report.ceilingPassed = peak <= ceiling + 0.1f;
        if (report.ceilingPassed || ! request.adjustHeadroom)
            break;
        // Tested before trimming, because no encode would follow to prove that the trim was
        // enough.
        if (attempt == 1)
            return fail ("The encoded delivery could not meet the decoded true-peak ceiling.");

        // Aims 0.05 dB below the ceiling: with a ceiling of -1.0 and a peak of -0.4 the trim is
        // -0.65 dB. The minimum with zero keeps the step from ever raising the level.
        const float trim = std::min (ceiling - 0.05f - peak, 0.0f);
        if (auto error = applyCodecHeadroom (master, cancel, trim); error.isNotEmpty())
            return fail (error);
        // Each trim acts on the already trimmed file, so the gains multiply and their dB values
        // add up.
        report.preEncodeTrimDb += trim;
    }

    // Last look at the flag; the replacements below run to their end.
    if (codecDeliveryCancelled (cancel))
        return fail ("Cancelled.");

    if (keepInput)
    {
        if (! replaceFileDurably (pcmStage.getFile(), inputOutput))
            return fail ("Could not retain the encoder input audition.");
        report.encoderInputTake = master;
        // The stage has moved, so the reported take must name its new place.
        report.encoderInputTake.file = inputOutput;
        report.encoderInputTake.name = inputOutput.getFileNameWithoutExtension();
    }
    if (keepDecoded)
    {
        if (! replaceFileDurably (decodedStage.getFile(), decodedOutput))
            return fail ("Could not retain the decoded codec audition.");
        report.decodedTake = report.decodedAnalysis.take;
        report.decodedTake.file = decodedOutput;
        report.decodedTake.name = decodedOutput.getFileNameWithoutExtension();
        report.decodedAnalysis.take = report.decodedTake;
    }
    else
    {
        // The decoded stage is deleted on return, so the path is cleared while the measurements
        // stay.
        report.decodedAnalysis.take.file = juce::File();
        report.decodedAnalysis.take.name = output.getFileNameWithoutExtension() + " (decoded)";
    }

    // Replaced last, so the encoded file changes only once the requested audition files are in
    // place.
    if (! replaceFileDurably (encodedStage.getFile(), output))
        return fail ("Could not commit the verified encoded delivery.");
    report.encodedFile = output;

    report.summary = report.codecName + " at " + juce::String (request.bitrateKbps)
                     + " kbps. Measured after actual floating-point decode; encoder delay and padding removed. "
                       "This estimates this encoder/decoder pair, not every streaming platform.";
    // Reached with a failed check only when adjustHeadroom is off; otherwise the loop has already
    // returned an error.
    if (! report.ceilingPassed)
        report.summary << " Codec stress preview exceeds the selected ceiling.";
    if (report.preEncodeTrimDb < 0.0f)
        report.summary << " Pre-encode trim: " << juce::String (report.preEncodeTrimDb, 2) << " dB.";

    ORVEL_LOG_INFO ("Codec delivery: wrote %s at %d kbps", outputPath.toRawUTF8(), request.bitrateKbps);
    return report;
}

} // namespace orvel::mastering
