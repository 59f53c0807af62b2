/*
 * Passes writes and flushes on to the wrapped writer and turns their results into a lasting
 * failure flag and a count of written frames.
 */
#include "song/playback/CheckedWriter.h"

namespace orvel::song
{

CheckedWriter::CheckedWriter (std::unique_ptr<juce::AudioFormatWriter> realWriter, CaptureWriteStatus& s)
    : juce::AudioFormatWriter (nullptr, "Checked", realWriter->getSampleRate(),
                               (unsigned int) realWriter->getNumChannels(), (unsigned int) realWriter->getBitsPerSample()),
      inner (std::move (realWriter)),
      status (s)
{
    // A floating-point writer receives float data through the int pointers, so the wrapper must
    // report the same sample format as the writer inside it.
    usesFloatingPointData = inner->isFloatingPoint();
}

CheckedWriter::~CheckedWriter()
{
    if (! inner->flush())
        status.writerFailed = true;
    inner.reset();
}

bool CheckedWriter::write (const int** samplesToWrite, int numSamples)
{
    if (status.writerFailed.load())
        return false;
    if (! inner->write (samplesToWrite, numSamples))
    {
        status.writerFailed = true;
        return false;
    }
    status.framesWritten.fetch_add (numSamples);
    return true;
}

bool CheckedWriter::flush()
{
    if (inner->flush())
        return true;
    status.writerFailed = true;
    return false;
}

} // namespace orvel::song
