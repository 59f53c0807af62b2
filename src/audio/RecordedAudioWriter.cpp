/*
 * Saves a finished recording as a 16-bit WAV file and returns that file, or an empty File when a
 * step fails. The name is claimed first by creating an empty file on disk; only then is a stream
 * opened on it, the audio written, the writer closed and the result read back. From the claim
 * onwards, each failure goes through one lambda that logs the step and deletes the claimed file.
 */
#include "audio/RecordedAudioWriter.h"

#include "base/Logger.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvel
{

// Tries stem.wav, then stem_1.wav up to stem_99.wav. O_CREAT with O_EXCL makes the check and the
// creation one step, so two callers cannot both get the same name.
juce::File RecordedAudioWriter::createExclusively (const juce::File& folder, const juce::String& stem)
{
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto name = stem + (attempt == 0 ? juce::String() : "_" + juce::String (attempt)) + ".wav";
        const auto file = folder.getChildFile (name);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }
        // Only a taken name is worth another try; an error such as a missing permission would meet
        // the next name too.
        if (errno != EEXIST)
            break;
    }
    return {};
}

juce::File RecordedAudioWriter::write (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& folder,
                                       juce::int64 millisecondsSinceEpoch, const StreamOpener& openStream)
{
    // The negated comparison also turns away a NaN rate, which `sampleRate <= 0.0` would let
    // through.
    if (audio.getNumChannels() < 1 || audio.getNumSamples() < 1 || ! (sampleRate > 0.0) || folder == juce::File())
    {
        ORVEL_LOG_WARN ("RecordedAudioWriter::write: nothing to write or no folder");
        return {};
    }
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        ORVEL_LOG_WARN ("RecordedAudioWriter::write: cannot create %s", folder.getFullPathName().toRawUTF8());
        return {};
    }

    const auto file = createExclusively (folder, "audio_rec_" + juce::String (millisecondsSinceEpoch));
    if (file == juce::File())
    {
        ORVEL_LOG_WARN ("RecordedAudioWriter::write: no new file could be made in %s", folder.getFullPathName().toRawUTF8());
        return {};
    }

    const auto fail = [&file] (const char* step)
    {
        ORVEL_LOG_WARN ("RecordedAudioWriter::write: %s failed for %s", step, file.getFullPathName().toRawUTF8());
        file.deleteFile();
        return juce::File();
    };

    std::unique_ptr<juce::OutputStream> stream;
    if (openStream != nullptr)
        stream = openStream (file);
    else
        stream = std::make_unique<juce::FileOutputStream> (file, bufferSizeBytes);
    if (stream == nullptr)
        return fail ("opening");
    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()); fileStream != nullptr && fileStream->failedToOpen())
        return fail ("opening");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 16, {}, 0));
    if (writer == nullptr)
        return fail ("starting the WAV data");
    stream.release(); // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) && writer->flush();
    // Destroying the writer closes its stream, so buffered data reaches the file before it is
    // opened again for the check below.
    writer.reset();
    if (! written)
        return fail ("writing");

    // Only a file that reads back whole counts as written.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr || reader->lengthInSamples != audio.getNumSamples()
        || static_cast<int> (reader->numChannels) != audio.getNumChannels() || reader->bitsPerSample != 16)
    {
        reader.reset();
        return fail ("reading back");
    }
    return file;
}

} // namespace orvel
