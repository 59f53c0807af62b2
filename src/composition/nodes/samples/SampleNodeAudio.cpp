#include "composition/nodes/samples/SampleNodeAudio.h"

#include "base/ScopedWavesFolder.h"
#include "base/Logger.h"
#include "base/SampleStore.h"
#include "engine/media/AudioFileFormats.h"
#include "engine/media/AudioFileOpener.h"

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
} // namespace

SampleNodeAudio::SampleNodeAudio (juce::String prefix)
    : logPrefix (std::move (prefix))
{
    engine::registerAudioFileFormats (formatManager);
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

std::unique_ptr<engine::CheckedAudioReader> SampleNodeAudio::createReader (const juce::File& file, juce::String* whyNot)
{
    engine::AudioFileRules rules;
    rules.maxChannels = maxDecodedChannels;
    rules.minSampleRate = minSampleRate;
    rules.maxSampleRate = maxSampleRate;
    auto opening = engine::openAudioFile (file, rules);
    if (const auto why = engine::describeUnplayable (opening, file, rules); why.isNotEmpty())
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return {};
    }
    return std::move (opening.reader);
}

juce::String SampleNodeAudio::whyUnplayable (const juce::File& file)
{
    juce::String why;
    createReader (file, &why);
    return why;
}

juce::String SampleNodeAudio::describeLoad (const juce::String& fileName) const
{
    if (unplayableReason.isNotEmpty())
        return "Couldn't load " + fileName + ": " + unplayableReason;
    if (damageNote.isNotEmpty())
        return "Loaded " + fileName + ", but it " + damageNote;
    return {};
}

bool SampleNodeAudio::isReadable (const juce::File& file)
{
    return file.existsAsFile() && createReader (file) != nullptr;
}

bool SampleNodeAudio::readMetadata()
{
    const auto reader = createReader (storedFile);
    if (reader == nullptr)
        return false;

    audioSampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    lengthInSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    length = 2.0 * lengthInSeconds;
    return true;
}

void SampleNodeAudio::noteDamage (const juce::File& file, const engine::CheckedAudioReader& reader)
{
    unplayableReason = {};
    damageNote = engine::describeDamage (reader);
    if (damageNote.isNotEmpty())
        ORVEL_LOG_WARN ("%s%s %s", logPrefix.toRawUTF8(), file.getFullPathName().toRawUTF8(), damageNote.toRawUTF8());
}

std::shared_ptr<juce::AudioBuffer<float>> SampleNodeAudio::decode (const juce::File& file, double* fileRate)
{
    auto empty = std::make_shared<juce::AudioBuffer<float>>();
    damageNote = {};
    const auto reader = createReader (file, &unplayableReason);
    if (reader == nullptr)
    {
        ORVEL_LOG_WARN ("%sno readable audio in %s (%s); the node stays silent", logPrefix.toRawUTF8(),
                        file.getFullPathName().toRawUTF8(), unplayableReason.toRawUTF8());
        return empty;
    }

    const double rate = reader->sampleRate;
    if (fileRate != nullptr)
        *fileRate = rate;

    const auto samples = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const double maxSamples = std::min ((double) INT_MAX, maxDecodedSeconds * rate);
    if ((double) samples > maxSamples)
    {
        unplayableReason = "longer than " + juce::String ((int) (maxDecodedSeconds / 60.0)) + " minutes, the most Orvel decodes";
        ORVEL_LOG_WARN ("%snot decoded, %lld samples of %d channels are beyond the limits: %s", logPrefix.toRawUTF8(),
                        (long long) samples, channels, file.getFullPathName().toRawUTF8());
        return empty;
    }

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) samples);
    buffer->clear();
    reader->read (buffer.get(), 0, (int) samples, 0, true, true);
    noteDamage (file, *reader);
    return buffer;
}

void SampleNodeAudio::inspectStoredFile (bool readThrough)
{
    damageNote = {};
    const auto reader = createReader (storedFile, &unplayableReason);
    if (reader == nullptr)
        return;
    if (readThrough)
        engine::scanAudio (*reader);
    noteDamage (storedFile, *reader);
}

void SampleNodeAudio::refreshThumbnail()
{
    thumbnail.clear();
    // The thumbnail reads what plays: the checked reader, at the length the file holds.
    if (auto reader = createReader (storedFile))
        thumbnail.setReader (reader.release(), storedFile.hashCode64() ^ storedFile.getSize()
                                                   ^ storedFile.getLastModificationTime().toMilliseconds());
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
