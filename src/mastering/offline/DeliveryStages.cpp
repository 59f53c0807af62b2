/*
 * Creates the WAV files of a delivery, resamples one into another and puts a finished file in
 * place on disk. convertSampleRate opens its target through createStageWriter, feeds each channel
 * in blocks to its own resampler and gathers the results per channel before writing them together.
 * The file helpers use POSIX calls: isSameFileOnDisk compares resolved paths, then inodes, and
 * replaceFileDurably syncs, renames and syncs again. Failures come back as an empty pointer, false
 * or an error sentence.
 */
#include "mastering/offline/DeliveryStages.h"

#include "mastering/MasteringTake.h"
#include "mastering/offline/SoxrChannelResampler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel::mastering
{

namespace
{
constexpr int stageBlockFrames = 4096;
constexpr double conversionPassbandEnd = 0.98;

// realpath follows links and needs the file to exist, so a missing file gives an empty string.
// Callers must test for empty before comparing, or two unresolvable names would look equal.
juce::String realPathOf (const juce::File& file)
{
    // With a null buffer realpath allocates the result itself, hence the free below once the
    // String holds a copy.
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

/** The resolved folder joined with the file's name: where a file that does not exist yet would
    be created. Empty when the folder does not exist either. */
juce::String plannedPathOf (const juce::File& file)
{
    const auto folder = realPathOf (file.getParentDirectory());
    return folder.isEmpty() ? juce::String() : juce::File (folder).getChildFile (file.getFileName()).getFullPathName();
}

// The flags let one helper serve files and folders. fsync acts on the file behind the descriptor,
// so data written earlier through another, already closed stream is covered too.
bool syncDescriptorOf (const juce::File& file, int flags)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createStageWriter (const juce::File& file, int channels, int formatCode,
                                                            double sampleRate)
{
    if (channels < 1 || formatCode < 0 || formatCode > 2)
        return {};
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    // FileOutputStream opens an existing file at its end. Without the move to 0 and the
    // truncation, the new WAV would be appended to the old bytes.
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
        return {};

    const int bits = formatCode == 0 ? 16 : (formatCode == 1 ? 24 : 32);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    // When the format is refused the stream stays with its unique_ptr, which closes it; releasing
    // it without a writer would leak it.
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

juce::String convertSampleRate (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel,
                                double targetRate)
{
    const auto reader = openTakeReader (source, TakeSource::written);
    if (auto error = checkTakeReader (reader.get(), TakeSource::written); error.isNotEmpty())
        return error;

    const int channels = (int) reader->numChannels;
    const double sourceRate = reader->sampleRate;
    const std::int64_t frames = reader->lengthInSamples;
    auto writer = createStageWriter (target, channels, 2, targetRate);
    if (writer == nullptr)
        return "Could not create the sample-rate conversion stage.";

    // Fixes the length before anything is converted: 1000 frames from 44100 to 48000 Hz give
    // 1088.44, so 1088. writeProduced cuts its output to this total.
    const auto outputFrames = (std::int64_t) std::llround ((double) frames * targetRate / sourceRate);

    std::vector<std::unique_ptr<SoxrChannelResampler>> resamplers;
    for (int c = 0; c < channels; ++c)
    {
        resamplers.push_back (std::make_unique<SoxrChannelResampler> (sourceRate, targetRate, conversionPassbandEnd,
                                                                      stageBlockFrames));
        if (! resamplers.back()->isValid())
            return "Could not create the sample-rate conversion stage.";
    }

    juce::AudioBuffer<float> input (channels, stageBlockFrames);
    std::vector<double> scratch ((size_t) stageBlockFrames);
    // Room for one converted block plus 8192 frames of slack: 44100 to 48000 Hz gives 4459 + 8192
    // = 12651. This is a starting size, not a limit, since the vectors grow and writeProduced
    // enlarges the buffer.
    const auto outputCapacity = (size_t) std::ceil (stageBlockFrames * targetRate / sourceRate) + 8192;
    std::vector<std::vector<double>> produced ((size_t) channels);
    for (auto& p : produced)
        p.reserve (outputCapacity);
    juce::AudioBuffer<float> output (channels, (int) outputCapacity);

    std::vector<double>* collecting = nullptr;
    // The pointer is captured by reference, so one sink serves all channels. collecting must point
    // at the right vector before each process or flush call.
    const SoxrChannelResampler::Sink collect = [&collecting] (const double* samples, int count)
    { collecting->insert (collecting->end(), samples, samples + count); };

    std::int64_t written = 0;
    // Writes what every channel produced; empty on success.
    auto writeProduced = [&]() -> juce::String
    {
        // Channel 0 exists because createStageWriter has refused a count below 1. The lengths must
        // agree since all channels are written in one call.
        const size_t count = produced[0].size();
        for (const auto& p : produced)
            if (p.size() != count)
                return "The converter returned inconsistent channel lengths.";
        // With 100 frames left and 130 produced, 100 are written and 30 dropped. A block that
        // yields nothing yet returns without an error.
        auto toWrite = (int) std::min<std::int64_t> ((std::int64_t) count, outputFrames - written);
        if (toWrite <= 0)
            return {};
        if (output.getNumSamples() < toWrite)
            output.setSize (channels, toWrite, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < toWrite; ++i)
                output.setSample (c, i, (float) produced[(size_t) c][(size_t) i]);
        if (! writer->writeFromAudioSampleBuffer (output, 0, toWrite))
            return "Writing the sample-rate conversion stage failed.";
        written += toWrite;
        return {};
    };

    for (std::int64_t position = 0; position < frames && written < outputFrames; position += stageBlockFrames)
    {
        if (cancel != nullptr && cancel->load())
            return "Cancelled.";
        const int n = (int) std::min<std::int64_t> (stageBlockFrames, frames - position);
        if (! reader->read (&input, 0, n, position, true, channels > 1))
            return "Reading audio for sample-rate conversion failed.";
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = input.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                scratch[(size_t) i] = samples[i];
            produced[(size_t) c].clear();
            collecting = &produced[(size_t) c];
            resamplers[(size_t) c]->process (scratch.data(), n, collect);
        }
        if (auto error = writeProduced(); error.isNotEmpty())
            return error;
    }

    if (cancel != nullptr && cancel->load())
        return "Cancelled.";
    // The resamplers can still hold delayed frames after the last input; the flush brings them out
    // and writeProduced limits them like a normal block.
    for (int c = 0; c < channels; ++c)
    {
        produced[(size_t) c].clear();
        collecting = &produced[(size_t) c];
        resamplers[(size_t) c]->flush (collect);
    }
    if (auto error = writeProduced(); error.isNotEmpty())
        return error;

    // The flushed tail may end a few frames short of the rounded length: pad with silence. A
    // shortfall of more than a second means the converter did not deliver its output.
    const auto missing = outputFrames - written;
    if ((double) missing > targetRate)
        return "The sample-rate converter did not finish.";
    if (missing > 0)
    {
        output.clear();
        if (output.getNumSamples() < missing)
            output.setSize (channels, (int) missing);
        if (! writer->writeFromAudioSampleBuffer (output, 0, (int) missing))
            return "Writing the sample-rate conversion stage failed.";
    }

    // Destroying the writer completes the file and closes it, so the caller can open target as
    // soon as this returns.
    writer.reset();
    return {};
}

bool isSameFileOnDisk (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    const auto pathA = realPathOf (a), pathB = realPathOf (b);
    if (pathA.isNotEmpty() && pathA == pathB)
        return true;
    // A name that does not exist yet still reaches the file it will become through its folder.
    const auto plannedA = pathA.isNotEmpty() ? pathA : plannedPathOf (a);
    // If /link points to /music and out.wav does not exist yet, /link/out.wav and /music/out.wav
    // both become /music/out.wav and match.
    const auto plannedB = pathB.isNotEmpty() ? pathB : plannedPathOf (b);
    if (plannedA.isNotEmpty() && plannedA == plannedB)
        return true;
    // Hard links have different resolved paths but share device and inode, so the path tests miss
    // them. If either file is missing, the answer is false.
    struct stat infoA {}, infoB {};
    if (::stat (a.getFullPathName().toRawUTF8(), &infoA) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &infoB) != 0)
        return false;
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool syncFileToDisk (const juce::File& file)
{
    return syncDescriptorOf (file, O_RDONLY);
}

bool replaceFileDurably (const juce::File& source, const juce::File& target)
{
    // The data must reach the disk before the name does: after a power loss, an unsynced source
    // could leave target naming incomplete contents.
    if (! syncFileToDisk (source))
        return false;
    if (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    // The new name is an entry in the folder, so the folder is synced as well. Target is already
    // replaced by now, so this result does not affect the return value.
    syncDescriptorOf (target.getParentDirectory(), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace orvel::mastering
