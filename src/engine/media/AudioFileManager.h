#pragma once

#include "base/LazyThreadPool.h"
#include "engine/media/AudioFileCache.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <map>
#include <memory>

namespace orvel::engine
{

/** What the engine knows of an audio file: its format as read from its header. */
struct AudioFileInfo
{
    bool isValid = false;              // false: missing or not a readable audio file
    juce::int64 lengthInSamples = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 fileSize = 0;
    juce::Time modificationTime;

    double getLengthInSeconds() const noexcept { return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0; }
};

/** The engine's audio files: cached file information, readers for worker threads, the shared
    audio file cache, and one background thread pool for jobs that prepare audio (clips).

    File information is cached per path and read again by checkFileForChanges, which tells
    the listeners when a file's information changed. Message thread, except createReader
    (any thread but the audio thread). */
class AudioFileManager
{
public:
    AudioFileManager();
    ~AudioFileManager();

    /** The file's information, read from its header on first use. */
    AudioFileInfo getInfo (const juce::File&);

    /** Reads the file's information again; listeners hear of it when it differs. */
    void checkFileForChanges (const juce::File&);

    /** A reader for the file, or none when it is missing or unreadable (no log line; callers
        say what they could not do). The file is opened as outside audio (openAudioFile): at the
        length it holds, its samples checked. Not on the audio thread. */
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File&) const;

    AudioFileCache& getCache() noexcept { return cache; }

    /** Where clip preparation and similar jobs run. The manager's destructor waits for the
        running jobs without a time limit, so a job checks areJobsStopping() often (every
        chunk of its work) and ends when it turns true. */
    juce::ThreadPool& getBackgroundJobs() { return jobs.get(); }

    /** Any thread: true once the manager is being destroyed. */
    bool areJobsStopping() const noexcept { return stopping.load (std::memory_order_acquire); }

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void audioFileChanged (const juce::File&) = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    AudioFileInfo readInfo (const juce::File&) const;

    std::map<juce::String, AudioFileInfo> infoCache;
    juce::ListenerList<Listener> listeners;
    AudioFileCache cache;
    std::atomic<bool> stopping { false };
    LazyThreadPool jobs { 2 };

    JUCE_DECLARE_NON_COPYABLE (AudioFileManager)
};

} // namespace orvel::engine
