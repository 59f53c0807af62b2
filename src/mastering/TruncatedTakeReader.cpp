/*
 * Wraps another reader, copies its format fields and turns reads beyond a given frame count into
 * failures. framesPresentInFile() works out that count by comparing the declared length with what
 * a memory map of the file covers.
 */
#include "mastering/TruncatedTakeReader.h"

#include <algorithm>

namespace orvel::mastering
{

// The format name is read while sourceReader still holds the reader, since the base is initialised
// before `source` takes it over. The base gets no stream of its own; reading goes through
// `source`.
TruncatedTakeReader::TruncatedTakeReader (std::unique_ptr<juce::AudioFormatReader> sourceReader,
                                          std::int64_t present)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (std::move (sourceReader)),
      framesPresent (std::max<std::int64_t> (0, present))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool TruncatedTakeReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // A read that ends exactly at the limit passes: with 1000 frames present, 100 frames from 900
    // are read, but 101 fail as a whole.
    if (startSampleInFile < 0 || startSampleInFile + numSamples > framesPresent)
        return false;
    return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

std::int64_t TruncatedTakeReader::framesPresentInFile (const juce::File& file, juce::AudioFormatManager& formats,
                                                       const juce::AudioFormatReader& reader)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (format->getFormatName() != reader.getFormatName())
            continue;

        // A memory map is limited to the file's size, so the mapped section of the whole
        // declared range ends where the file's data really ends.
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
        if (mapped == nullptr)
            return reader.lengthInSamples;
        // A mapping that reports another length cannot be compared with this reader, so the
        // declared length stands.
        if (mapped->lengthInSamples != reader.lengthInSamples)
            return reader.lengthInSamples;
        if (! mapped->mapEntireFile())
            return 0; // the data begins past the end of the file
        // With 48000 frames declared and a mapping that ends at 30000, the result is 30000.
        return std::min<std::int64_t> (reader.lengthInSamples, mapped->getMappedSection().getEnd());
    }
    return reader.lengthInSamples;
}

} // namespace orvel::mastering
