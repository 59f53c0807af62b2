#include "engine/media/AudioFileManager.h"

namespace orvel::engine
{

AudioFileManager::AudioFileManager (juce::AudioFormatManager& f) : formats (f), cache (f) {}

AudioFileManager::~AudioFileManager()
{
    // A running job reads through the engine's formats: it is stopped and joined before they go,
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
    if (! file.existsAsFile())
        return {};
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

} // namespace orvel::engine
