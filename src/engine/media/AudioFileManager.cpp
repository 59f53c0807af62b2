#include "engine/media/AudioFileManager.h"

#include "engine/media/AudioFileOpener.h"

namespace orvel::engine
{

AudioFileManager::AudioFileManager() = default;

AudioFileManager::~AudioFileManager()
{
    // A running job reads audio files for clips: it is stopped and joined before the manager goes,
    // never left running or killed by the pool's time-out.
    stopping.store (true, std::memory_order_release);
    jobs.removeAllJobs (true, -1);
}

AudioFileInfo AudioFileManager::readInfo (const juce::File& file) const
{
    AudioFileInfo info;
    if (! file.existsAsFile())
        return info;

    info.fileSize = file.getSize();
    info.modificationTime = file.getLastModificationTime();
    if (auto reader = createReader (file))
    {
        info.isValid = reader->lengthInSamples >= 0 && reader->sampleRate > 0.0 && reader->numChannels > 0;
        info.lengthInSamples = juce::jmax ((juce::int64) 0, reader->lengthInSamples);
        info.sampleRate = reader->sampleRate;
        info.numChannels = (int) reader->numChannels;
    }
    return info;
}

AudioFileInfo AudioFileManager::getInfo (const juce::File& file)
{
    const auto key = file.getFullPathName();
    if (auto it = infoCache.find (key); it != infoCache.end())
        return it->second;
    auto info = readInfo (file);
    infoCache[key] = info;
    return info;
}

void AudioFileManager::checkFileForChanges (const juce::File& file)
{
    const auto key = file.getFullPathName();
    const auto fresh = readInfo (file);
    const auto it = infoCache.find (key);
    const bool changed = it == infoCache.end() || it->second.isValid != fresh.isValid
                      || it->second.lengthInSamples != fresh.lengthInSamples || it->second.sampleRate != fresh.sampleRate
                      || it->second.numChannels != fresh.numChannels || it->second.fileSize != fresh.fileSize
                      || it->second.modificationTime != fresh.modificationTime;
    infoCache[key] = fresh;
    if (changed)
        listeners.call ([&] (Listener& l) { l.audioFileChanged (file); });
}

std::unique_ptr<juce::AudioFormatReader> AudioFileManager::createReader (const juce::File& file) const
{
    // Outside audio: read by its signature, at the length the file holds, its samples checked.
    return std::move (openAudioFile (file).reader);
}

} // namespace orvel::engine
