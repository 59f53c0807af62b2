/*
 * Checks the options, suspends the edit's transport, compiles a rendering plan and pulls audio
 * through a playback context of its own, block by block. The two static functions build such a
 * renderer on the stack and loop on renderNextBlock() until the range is done. Refused options
 * leave the error text set and the context null, and isFinished() is then true from the start. The
 * destructor drops the context before it lets the transport resume.
 */
#include "engine/playback/OfflineRenderer.h"

#include "base/Logger.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/playback/TransportControl.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
constexpr double minRate = 8000.0, maxRate = 768000.0;
constexpr int maxBlock = 65536, maxChannels = 64;
} // namespace

OfflineRenderer::OfflineRenderer (Edit& e, const Options& o) : edit (e), options (o)
{
    const auto range = options.timeRange;
    if (! std::isfinite (options.sampleRate) || options.sampleRate < minRate || options.sampleRate > maxRate)
        error = "Sample rate " + juce::String (options.sampleRate) + " Hz is outside 8000..768000 Hz";
    else if (options.blockSize < 1 || options.blockSize > maxBlock)
        error = "Block size " + juce::String (options.blockSize) + " is outside 1..65536";
    else if (options.numChannels < 1 || options.numChannels > maxChannels)
        error = "Channel count " + juce::String (options.numChannels) + " is outside 1..64";
    else if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()) || range.getStart() < 0.0
             || range.getEnd() < range.getStart())
        error = "The time range is not a valid range of seconds";

    if (error.isNotEmpty())
    {
        ORVEL_LOG_WARN ("Offline render refused: %s", error.toRawUTF8());
        // Leaves before the transport is suspended; the suspended flag stays false, so the
        // destructor does not resume a transport this object never stopped.
        return;
    }

    edit.getTransport().suspendForRender();
    suspended = true;

    RenderPlan::Settings settings;
    settings.sampleRate = options.sampleRate;
    settings.maxBlockSize = options.blockSize;
    settings.isRendering = true;
    settings.numOutputChannels = options.numChannels;
    settings.masterPair = 0;
    settings.startTime = range.getStart();

    context = std::make_unique<EditPlaybackContext> (edit, true);
    auto plan = RenderPlan::compile (edit, settings);
    // Read before the plan is moved into the context, because the pointer is null afterwards.
    latencyToSkip = plan->getMasterLatencySamples();
    context->installPlan (std::move (plan));
    context->setPlayhead (range.getStart(), true);

    // Rounded to the nearest sample: 1.5 s at 44100 Hz gives 66150.
    totalSamples = (juce::int64) std::llround (range.getLength() * options.sampleRate);
    scratch.setSize (options.numChannels, options.blockSize);
}

OfflineRenderer::~OfflineRenderer()
{
    context.reset();
    if (suspended)
        edit.getTransport().resumeAfterRender();
}

void OfflineRenderer::renderRaw (int numSamples)
{
    // The plan adds its tracks and master to the output channels, so what the last block left here
    // has to go first.
    scratch.clear (0, numSamples);
    context->process (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), numSamples);
}

int OfflineRenderer::renderNextBlock (juce::AudioBuffer<float>& dest, int destStartSample)
{
    if (isFinished() || context == nullptr)
        return 0;

    // Latency first: render and drop it, so the output starts with the edit's first sample.
    while (latencyToSkip > 0)
    {
        // A latency of 150 with blocks of 64 is dropped in passes of 64, 64 and 22. These samples
        // are not counted in samplesRendered, so the output keeps its full length and ends with
        // the delayed tail.
        const int n = juce::jmin (latencyToSkip, options.blockSize);
        renderRaw (n);
        latencyToSkip -= n;
    }

    // The smallest of three limits: the block size, what is left of the range and the room in
    // dest. With 100 samples in total and blocks of 64 the calls give 64 and then 36.
    const int n = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - samplesRendered,
                                    (juce::int64) (dest.getNumSamples() - destStartSample));
    if (n <= 0)
        return 0;

    renderRaw (n);
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
    {
        // Channels of dest beyond the rendered ones get silence, so no old content stays in the
        // written span.
        if (ch < scratch.getNumChannels())
            dest.copyFrom (ch, destStartSample, scratch, ch, 0, n);
        else
            dest.clear (ch, destStartSample, n);
    }
    samplesRendered += n;
    return n;
}

juce::AudioBuffer<float> OfflineRenderer::renderToBuffer (Edit& edit, const Options& options, juce::String* errorOut)
{
    OfflineRenderer renderer (edit, options);
    if (errorOut != nullptr)
        *errorOut = renderer.getError();
    if (renderer.getError().isNotEmpty())
        return {};

    juce::AudioBuffer<float> result (options.numChannels, (int) renderer.getTotalSamples());
    result.clear();
    int pos = 0;
    while (! renderer.isFinished())
    {
        const int n = renderer.renderNextBlock (result, pos);
        // A block of 0 samples would not move the position, so the loop has to end here.
        if (n <= 0)
            break;
        pos += n;
    }
    return result;
}

juce::Result OfflineRenderer::renderToWavFile (Edit& edit, const Options& options, const juce::File& file)
{
    OfflineRenderer renderer (edit, options);
    if (renderer.getError().isNotEmpty())
        return juce::Result::fail (renderer.getError());

    // The render goes to a sibling file and is moved over the target only when complete, so a
    // failed write leaves an existing target as it was.
    auto temp = file.getSiblingFile (file.getFileName() + ".partial");
    std::unique_ptr<juce::FileOutputStream> stream (temp.createOutputStream());
    if (stream == nullptr || ! stream->openedOk())
        return juce::Result::fail ("Cannot write '" + temp.getFullPathName() + "'");
    // A FileOutputStream opens an existing file at its end; rewinding and truncating discards an
    // earlier partial render.
    stream->setPosition (0);
    stream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), options.sampleRate, (unsigned int) options.numChannels, 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail ("Cannot create a WAV writer for '" + file.getFullPathName() + "'");
    // Released only after the null check: a failed createWriterFor() leaves the stream with this
    // function, which then still has to delete it.
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> block (options.numChannels, options.blockSize);
    bool written = true;
    while (! renderer.isFinished() && written)
    {
        const int n = renderer.renderNextBlock (block, 0);
        if (n <= 0)
            break;
        written = writer->writeFromAudioSampleBuffer (block, 0, n);
    }
    // Destroying the writer completes the WAV header and closes the stream, which must happen
    // before the file is moved or deleted.
    writer.reset();

    if (! written)
    {
        temp.deleteFile();
        return juce::Result::fail ("Writing '" + file.getFullPathName() + "' failed");
    }
    if (! temp.moveFileTo (file))
    {
        temp.deleteFile();
        return juce::Result::fail ("Cannot move the render into '" + file.getFullPathName() + "'");
    }
    return juce::Result::ok();
}

} // namespace orvel::engine
