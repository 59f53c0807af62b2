#include "composition/nodes/samples/SampleNodeAudio.h"

#include "core/services/ScopedWavesFolder.h"
#include "core/services/Logger.h"
#include "core/services/SampleStore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace orvel
{

namespace
{
bool fileHoldsBytes (const juce::File& file, const void* data, size_t size)
{
    if (! file.existsAsFile() || file.getSize() != (juce::int64) size)
        return false;
    juce::MemoryBlock existing;
    return file.loadFileAsData (existing) && existing.getSize() == size
           && (size == 0 || std::memcmp (existing.getData(), data, size) == 0);
}

/** A file stream that remembers whether a read came back with fewer bytes than asked for. */
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> sourceStream) : source (std::move (sourceStream)) {}

    int read (void* destination, int numBytes) override
    {
        const int got = source->read (destination, numBytes);
        if (got < numBytes)
            cameShort = true;
        return got;
    }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    bool cameShort = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

/** The extensions of the kind of audio file whose signature the first bytes carry (RIFF/RF64
    WAVE, FORM AIFF/AIFC, fLaC, OggS, an ID3 tag or an MPEG frame sync); empty for none. */
juce::StringArray extensionsForSignature (juce::InputStream& in)
{
    unsigned char head[12] {};
    const bool whole = in.read (head, (int) sizeof (head)) == (int) sizeof (head);
    in.setPosition (0);
    if (! whole)
        return {};

    auto is = [&head] (int at, const char* text) { return std::memcmp (head + at, text, std::strlen (text)) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return { ".wav", ".bwf" };
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return { ".aif", ".aiff", ".aifc" };
    if (is (0, "fLaC"))
        return { ".flac" };
    if (is (0, "OggS"))
        return { ".ogg", ".oga" };
    if (is (0, "ID3") || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return { ".mp3" };
    return {};
}

/** Whether what the header declares can be audio at all. */
bool headerMakesSense (const juce::AudioFormatReader& reader, int maxChannels)
{
    return reader.numChannels >= 1 && (int) reader.numChannels <= maxChannels && std::isfinite (reader.sampleRate)
           && reader.sampleRate >= 1.0 && reader.sampleRate <= 1.0e6 && reader.bitsPerSample > 0 && reader.lengthInSamples > 0;
}

/** Formats whose readers read sample bytes straight from the file, so that a missing end shows
    as a short read (compressed readers read ahead and meet the end of a whole file too). */
bool readsPcmFromFile (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == juce::WavAudioFormat().getFormatName() || format == juce::AiffAudioFormat().getFormatName();
}
} // namespace

SampleNodeAudio::SampleNodeAudio (juce::String prefix)
    : logPrefix (std::move (prefix))
{
    formatManager.registerBasicFormats();
}

SampleNodeAudio::~SampleNodeAudio()
{
    thumbnail.setSource (nullptr);
}

juce::File SampleNodeAudio::getFolderFor (const juce::String& wavesFolder)
{
    if (wavesFolder.isNotEmpty() && juce::File::isAbsolutePath (wavesFolder))
        return juce::File (wavesFolder);
    return ScopedWavesFolder::getEffective();
}

juce::String SampleNodeAudio::sanitiseBaseName (const juce::String& baseName)
{
    return baseName.replaceCharacters ("#%&", "___");
}

juce::File SampleNodeAudio::placeBytes (const juce::File& folder, const juce::String& fileName, const void* data,
                                        size_t size)
{
    if (folder == juce::File() || fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "."
        || fileName == "..")
        return {};
    if (! folder.createDirectory())
        return {};

    auto destination = folder.getChildFile (fileName);
    if (destination.exists() && ! fileHoldsBytes (destination, data, size))
    {
        // Another node's audio of the same name: keep it and take the next free name.
        const auto base = destination.getFileNameWithoutExtension();
        const auto extension = destination.getFileExtension();
        for (int n = 2; destination.exists() && ! fileHoldsBytes (destination, data, size); ++n)
            destination = folder.getChildFile (base + "_" + juce::String (n) + extension);
    }

    if (fileHoldsBytes (destination, data, size))
        return destination;
    return destination.replaceWithData (data, size) ? destination : juce::File();
}

bool SampleNodeAudio::copyFileIn (const juce::File& source, const juce::String& wavesFolder)
{
    if (! source.existsAsFile())
    {
        ORVEL_LOG_WARN ("%ssource does not exist: %s", logPrefix.toRawUTF8(), source.getFullPathName().toRawUTF8());
        return false;
    }

    juce::MemoryBlock bytes;
    if (! source.loadFileAsData (bytes))
    {
        ORVEL_LOG_WARN ("%sfailed to read file data: %s", logPrefix.toRawUTF8(), source.getFullPathName().toRawUTF8());
        return false;
    }

    const auto fileName = sanitiseBaseName (source.getFileNameWithoutExtension()) + source.getFileExtension();
    const auto destination = placeBytes (getFolderFor (wavesFolder), fileName, bytes.getData(), bytes.getSize());
    if (destination == juce::File())
    {
        ORVEL_LOG_WARN ("%sfailed to write the copy of %s", logPrefix.toRawUTF8(), source.getFullPathName().toRawUTF8());
        return false;
    }
    storedFile = destination;
    missingAudio.clear();
    return true;
}

bool SampleNodeAudio::writeBytesIn (const void* data, size_t size, const juce::String& name,
                                    const juce::String& wavesFolder)
{
    if (data == nullptr || size == 0)
        return false;

    const auto destination = placeBytes (getFolderFor (wavesFolder), sanitiseBaseName (name) + ".wav", data, size);
    if (destination == juce::File())
    {
        ORVEL_LOG_WARN ("%sfailed to write audio named %s", logPrefix.toRawUTF8(), name.toRawUTF8());
        return false;
    }
    storedFile = destination;
    missingAudio.clear();
    return true;
}

std::unique_ptr<juce::AudioFormatReader> SampleNodeAudio::createReader (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};

    // Only the reader of the kind the file's own signature names, and only when its extension
    // names the same kind: a file is never handed to every reader in turn.
    const auto extensions = extensionsForSignature (*stream);
    const auto extension = file.getFileExtension();
    auto* format = formatManager.findFormatForFileExtension (extension);
    if (format == nullptr || ! extensions.contains (extension, true))
        return {};

    auto watched = std::make_unique<ShortReadWatch> (std::move (stream));
    auto* watch = watched.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watched.release(), true));
    if (reader == nullptr || ! headerMakesSense (*reader, maxDecodedChannels))
        return {};

    if (readsPcmFromFile (*reader))
    {
        // The last frame lies at the end of the sample bytes the header declares: reading it
        // comes back short exactly when the file was cut off before that.
        watch->cameShort = false;
        int frame[maxDecodedChannels] {};
        int* channels[maxDecodedChannels] {};
        const int channelCount = std::min ((int) reader->numChannels, maxDecodedChannels);
        for (int c = 0; c < channelCount; ++c)
            channels[c] = frame + c;
        reader->read (channels, channelCount, reader->lengthInSamples - 1, 1, false);
        if (watch->cameShort)
            return {};
    }
    return reader;
}

bool SampleNodeAudio::isReadable (const juce::File& file)
{
    return file.existsAsFile() && createReader (file) != nullptr;
}

bool SampleNodeAudio::readMetadata()
{
    const auto reader = createReader (storedFile);
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || ! std::isfinite (reader->sampleRate))
        return false;

    audioSampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    lengthInSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    length = 2.0 * lengthInSeconds;
    return true;
}

std::shared_ptr<juce::AudioBuffer<float>> SampleNodeAudio::decode (const juce::File& file, double* fileRate)
{
    auto empty = std::make_shared<juce::AudioBuffer<float>>();
    const auto reader = createReader (file);
    if (reader == nullptr)
    {
        ORVEL_LOG_WARN ("%sno readable audio in %s (unreadable, empty or truncated); the node stays silent",
                        logPrefix.toRawUTF8(), file.getFullPathName().toRawUTF8());
        return empty;
    }

    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate <= 0.0)
    {
        ORVEL_LOG_WARN ("%sunusable sample rate in %s", logPrefix.toRawUTF8(), file.getFullPathName().toRawUTF8());
        return empty;
    }
    if (fileRate != nullptr)
        *fileRate = rate;

    const auto samples = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const double maxSamples = std::min ((double) INT_MAX, maxDecodedSeconds * rate);
    if (samples < 0 || (double) samples > maxSamples || channels < 1 || channels > maxDecodedChannels)
    {
        ORVEL_LOG_WARN ("%snot decoded, %lld samples of %d channels are beyond the limits: %s", logPrefix.toRawUTF8(),
                        (long long) samples, channels, file.getFullPathName().toRawUTF8());
        return empty;
    }

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) samples);
    buffer->clear();
    if (samples > 0)
        reader->read (buffer.get(), 0, (int) samples, 0, true, true);
    return buffer;
}

void SampleNodeAudio::refreshThumbnail()
{
    thumbnail.clear();
    if (createReader (storedFile) != nullptr)
        thumbnail.setSource (new juce::FileInputSource (storedFile));
}

void SampleNodeAudio::saveSample (juce::ValueTree& tree, const juce::String& displayName) const
{
    if (presetWaveId.isNotEmpty())
        return;
    if (storedFile.existsAsFile() && missingAudio.isEmpty())
        writeSampleState (tree, storedFile, displayName);
    else if (missingAudio.isNotEmpty())
        copySampleKeys (missingSampleKeys, tree);
}

juce::File SampleNodeAudio::restoreSample (const juce::ValueTree& tree, const juce::String& wavesFolder)
{
    missingAudio.clear();
    missingSampleKeys.removeAllProperties (nullptr);
    copySampleKeys (tree, missingSampleKeys);
    const auto folder = getFolderFor (wavesFolder);
    if (folder == juce::File())
        return {};

    // Materialised into a private staging folder first, then placed beside the other nodes'
    // audio: a file of the same name with other content keeps its name and this one takes a free one.
    const auto staging = folder.getChildFile (".restoring-" + juce::Uuid().toString());
    const auto staged = materialiseSample (tree, staging);
    juce::File placed;
    if (staged.existsAsFile())
    {
        juce::MemoryBlock bytes;
        if (staged.loadFileAsData (bytes))
            placed = placeBytes (folder, staged.getFileName(), bytes.getData(), bytes.getSize());
    }
    staging.deleteRecursively();

    if (placed == juce::File() && namesSample (tree))
    {
        missingAudio = tree.getProperty ("embeddedAudioName").toString();
        if (missingAudio.isEmpty())
            missingAudio = tree.getProperty ("embeddedAudioFileName").toString();
        ORVEL_LOG_WARN ("%sthe saved audio \"%s\" could not be restored; the node stays silent", logPrefix.toRawUTF8(),
                        missingAudio.toRawUTF8());
        if (missingAudio.isEmpty())
            missingAudio = "its audio";
    }
    return placed;
}

} // namespace orvel
