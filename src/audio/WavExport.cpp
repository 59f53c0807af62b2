/*
 * Converts audio files and buffers to 16-bit WAV files. The export functions build a file name and
 * call the file converter, which decodes the whole source into memory and passes it to the buffer
 * writer. That writer encodes to a temporary file, closes it, reads its header back, syncs it and
 * swaps it in. Failures come back as false or an empty File.
 */
#include "audio/WavExport.h"

#include "core/services/DurableFile.h"
#include "core/services/Logger.h"
#include "core/services/UserTempRoot.h"
#include "engine/media/AudioFileOpener.h"

#include <cmath>
#include <limits>
#include <new>

namespace orvel
{

namespace
{
constexpr int wavExportBits = 16;
constexpr int wavExportMaxNameLength = 120;

std::unique_ptr<juce::OutputStream> openWavTemporaryFile (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (! stream->openedOk())
        return {};
    // JUCE opens an existing file at its end, ready to append, so the stream is rewound and old
    // contents are cut off.
    stream->setPosition (0);
    stream->truncate();
    return stream;
}

/** True when the file reads back as a WAV of the expected shape. */
bool wavFileHasShape (const juce::File& file, double rate, int channels, juce::int64 samples)
{
    // Compares header values, not samples. A WAV header stores whole hertz, so a rate of 44100.4
    // reads back as 44100 and passes the 0.5 tolerance.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && (int) reader->numChannels == channels && reader->lengthInSamples == samples
           && (int) reader->bitsPerSample == wavExportBits && std::abs (reader->sampleRate - rate) < 0.5;
}
} // namespace

bool writeAudioFileAsWav (const juce::File& source, const juce::File& destination)
{
    return writeAudioFileAsWav (source, destination, &openWavTemporaryFile);
}

bool writeAudioFileAsWav (const juce::File& source, const juce::File& destination, const WavStreamOpener& openStream)
{
    if (! source.existsAsFile() || destination == juce::File() || destination.isDirectory())
        return false;

    // Outside audio: read by its signature, at the length it holds, its samples checked.
    auto reader = std::move (engine::openAudioFile (source).reader);
    // The upper limit protects the casts to int below, since AudioBuffer counts samples in int.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 44100.0;
    const int channels = (int) reader->numChannels;
    const int samples = (int) reader->lengthInSamples;

    juce::AudioBuffer<float> audio;
    // The whole file is held as floats: ten minutes of stereo at 48000 Hz need about 230 MB, so a
    // failed allocation is turned into a false result.
    try
    {
        audio.setSize (channels, samples);
    }
    catch (const std::bad_alloc&)
    {
        ORVEL_LOG_WARN ("writeAudioFileAsWav: no memory for %d samples of %d channels: %s", samples, channels,
                        source.getFullPathName().toRawUTF8());
        return false;
    }
    audio.clear();
    if (! reader->read (&audio, 0, samples, 0, true, true))
        return false;
    // Lets go of the source before writing, which matters when source and destination are the same
    // file.
    reader.reset();

    return writeBufferAsWav (audio, rate, destination, openStream);
}

bool writeBufferAsWav (const juce::AudioBuffer<float>& audio, double rate, const juce::File& destination,
                       const WavStreamOpener& openStream)
{
    const int channels = audio.getNumChannels();
    const int samples = audio.getNumSamples();
    if (destination == juce::File() || destination.isDirectory() || channels <= 0 || ! std::isfinite (rate) || rate <= 0.0)
        return false;

    const auto folder = destination.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // Declared outside the block below, so on an early return the stream closes first and temp
    // deletes its file afterwards.
    juce::TemporaryFile temp (destination);
    {
        auto stream = openStream != nullptr ? openStream (temp.getFile()) : openWavTemporaryFile (temp.getFile());
        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) channels, wavExportBits, {}, 0));
        // On failure the stream still belongs to its unique_ptr, which closes it.
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, samples))
        {
            ORVEL_LOG_WARN ("writeBufferAsWav: writing %s failed", destination.getFullPathName().toRawUTF8());
            return false;   // the temporary file goes, the destination stays as it was
        }
    }

    // The header is finished when the writer closes, without a result: read the file back.
    if (! wavFileHasShape (temp.getFile(), rate, channels, samples))
    {
        ORVEL_LOG_WARN ("writeBufferAsWav: %s did not read back", destination.getFullPathName().toRawUTF8());
        return false;
    }
    // Synced before the swap: in the other order the destination's name could point at data not
    // yet on disk.
    syncFileToDisk (temp.getFile());
    return temp.overwriteTargetFileWithTemporary();
}

juce::String makeExportFileName (const juce::String& name)
{
    // "../take: 1 " loses its slash and colon, then the leading dots and the trailing space, and
    // becomes "take 1.wav".
    auto legal = juce::File::createLegalFileName (name).trimStart();
    while (legal.startsWithChar ('.') || legal.startsWithChar (' '))
        legal = legal.substring (1);
    // Trimmed after the cut, which may itself end on a space. The limit excludes the extension, so
    // the result has up to 124 characters.
    legal = legal.substring (0, wavExportMaxNameLength).trimEnd();
    if (legal.isEmpty())
        legal = "audio";
    return legal + ".wav";
}

juce::File exportAudioToWavIn (const juce::File& folder, const juce::File& source, const juce::String& name)
{
    if (folder == juce::File())
        return {};
    const auto destination = folder.getChildFile (makeExportFileName (name));
    // The folder is compared before the write, so a name that resolves to another folder writes
    // nothing.
    if (destination.getParentDirectory() != folder || ! writeAudioFileAsWav (source, destination))
        return {};
    return destination;
}

juce::File exportAudioToTempWav (const juce::File& source, const juce::String& name)
{
    return exportAudioToWavIn (UserTempRoot::get(), source, name);
}

} // namespace orvel
