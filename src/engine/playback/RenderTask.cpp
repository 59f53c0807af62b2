/*
 * Sets a render up in the constructor, then pulls audio from the offline renderer into a WAV
 * writer one slice per runJob() call. Every ending after setup goes through finish(), which closes
 * the writer, moves or deletes the temporary file and publishes the outcome. The writer is closed
 * before the temporary file is moved or deleted, because it holds that file open.
 */
#include "engine/playback/RenderTask.h"

#include "base/Logger.h"

namespace orvel::engine
{

RenderTask::RenderTask (const juce::String& taskName, Edit& edit, const Parameters& p)
    : juce::ThreadPoolJob (taskName), params (p)
{
    OfflineRenderer::Options options;
    options.sampleRate = params.sampleRate;
    options.blockSize = params.blockSize;
    options.timeRange = params.time;
    options.numChannels = params.numChannels;
    renderer = std::make_unique<OfflineRenderer> (edit, options);

    // A refused setup leaves the task already finished, so runJob() returns at once and never
    // reaches the null writer.
    auto fail = [this] (const juce::String& text) {
        error = text;
        finished = true;
        writer.reset();
        temp.reset();
        ORVEL_LOG_WARN ("Render '%s' refused: %s", getJobName().toRawUTF8(), text.toRawUTF8());
    };

    if (renderer->getError().isNotEmpty())
        { fail (renderer->getError()); return; }
    if (params.time.isEmpty())
        { fail ("The time range to render is empty"); return; }
    if (params.destFile == juce::File() || params.destFile.isDirectory())
        { fail ("No file to render into"); return; }
    if (! params.destFile.getParentDirectory().createDirectory())
        { fail ("Cannot create the folder of '" + params.destFile.getFullPathName() + "'"); return; }

    temp = std::make_unique<juce::TemporaryFile> (params.destFile, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::FileOutputStream> stream (temp->getFile().createOutputStream());
    if (stream == nullptr || ! stream->openedOk())
        { fail ("Cannot write '" + params.destFile.getFullPathName() + "'"); return; }

    juce::WavAudioFormat wav;
    // When no writer can be made the stream still belongs to the unique_ptr, which closes it;
    // ownership passes only on success.
    writer.reset (wav.createWriterFor (stream.get(), params.sampleRate, (unsigned int) params.numChannels, 32, {}, 0));
    if (writer == nullptr)
        { fail ("Cannot create a WAV writer for '" + params.destFile.getFullPathName() + "'"); return; }
    stream.release(); // the writer owns it now

    block.setSize (params.numChannels, params.blockSize);
}

RenderTask::~RenderTask()
{
    // Unfinished work leaves nothing behind: the temporary file goes with its object.
    writer.reset();
    temp.reset();
    renderer.reset();
}

juce::String RenderTask::getErrorMessage() const
{
    const juce::ScopedLock sl (errorLock);
    return error;
}

// Takes effect at the start of the next runJob() call; a slice already under way is completed
// first.
void RenderTask::signalShouldStop()
{
    stopRequested = true;
    signalJobShouldExit();
}

juce::ThreadPoolJob::JobStatus RenderTask::finish (const juce::String& text)
{
    writer.reset(); // flushes and closes the file
    // A failed move calls finish() again with a text, so the second pass skips this branch and
    // deletes the temporary file instead.
    if (text.isEmpty() && temp != nullptr && ! temp->overwriteTargetFileWithTemporary())
        return finish ("Cannot move the render into '" + params.destFile.getFullPathName() + "'");
    if (text.isNotEmpty())
    {
        temp.reset(); // deletes the partial file
        ORVEL_LOG_WARN ("Render '%s' failed: %s", getJobName().toRawUTF8(), text.toRawUTF8());
    }
    {
        // The text is stored before finished is set, so a thread that sees the job finished also
        // reads its final error.
        const juce::ScopedLock sl (errorLock);
        error = text;
    }
    progress = 1.0f;
    finished = true;
    return jobHasFinished;
}

juce::ThreadPoolJob::JobStatus RenderTask::runJob()
{
    if (finished)
        return jobHasFinished;

    if (stopRequested || shouldExit())
    {
        // Set before finish() so that whoever sees the job finished can already tell a
        // cancellation from a failure.
        cancelled = true;
        return finish ("The render was cancelled");
    }

    // The limit is checked between whole blocks, so a slice can overshoot: with blocks of 1000
    // samples it ends at 17000, not 16384.
    for (int done = 0; done < samplesPerStep && ! renderer->isFinished();)
    {
        const int n = renderer->renderNextBlock (block, 0);
        if (n <= 0)
            break;
        // Scanning stops for good at the first non-zero sample; the flag lasts across slices.
        if (! heardAudio)
            for (int c = 0; c < block.getNumChannels() && ! heardAudio; ++c)
                heardAudio = block.getMagnitude (c, 0, n) > 0.0f;
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return finish ("Writing '" + params.destFile.getFullPathName() + "' failed");
        done += n;
    }

    const auto total = renderer->getTotalSamples();
    // For example, 16384 of 44100 samples gives about 0.37; a total of 0 counts as complete and
    // avoids the division.
    progress = total > 0 ? (float) ((double) renderer->getSamplesRendered() / (double) total) : 1.0f;

    if (! renderer->isFinished())
        return jobNeedsRunningAgain;
    // Silence can be judged only once the whole range has been rendered.
    if (params.checkEditHoldsAudio && ! heardAudio)
        return finish ("The edit produced no audio");
    return finish ({});
}

} // namespace orvel::engine
