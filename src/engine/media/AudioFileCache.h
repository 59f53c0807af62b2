#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvel::engine
{

/** Streams audio files for the audio thread and offline renders. Each reader keeps a window
    of its file around its read position that one shared background thread fills ahead of it.
    The read side never locks, allocates or waits when asked not to: a real-time read whose
    data is not in the window yet gives silence and counts a miss; an offline read waits for
    the data up to its time-out. Readers are created on the message thread. */
class AudioFileCache : private juce::Thread
{
public:
    static constexpr int realtimeTimeoutMs = 0;
    static constexpr int offlineTimeoutMs = 10000;
    /** Frames of each reader's window. */
    static constexpr int windowFrames = 1 << 16;

    class Reader : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Reader>;
        static constexpr int maxChannels = 2;

        ~Reader() override;

        int getNumChannels() const noexcept { return numChannels; }
        double getSampleRate() const noexcept { return sampleRate; }
        juce::int64 getLengthInSamples() const noexcept { return length; }

        /** Moves the read position (in frames of the file). One reading thread at a time. */
        void setReadPosition (juce::int64 frame) noexcept;
        juce::int64 getReadPosition() const noexcept { return readPosition.load (std::memory_order_relaxed); }

        /** Reads numSamples frames from the read position into dest at startSample and moves
            the position on. Frames before the start or past the end of the file are silent.
            A destination with more channels than the file repeats the file's last channel.
            With timeoutMs 0 missing data gives silence at once; otherwise the call waits for it
            up to timeoutMs. Returns false when any frame was missing (that part is silent and a
            miss is counted). */
        bool readSamples (float* const* dest, int numDestChannels, int startSample, int numSamples, int timeoutMs) noexcept;

        /** Reads that found their data missing. */
        juce::uint64 getNumMisses() const noexcept { return misses.load(); }

    private:
        friend class AudioFileCache;
        Reader (AudioFileCache&, std::unique_ptr<juce::AudioFormatReader>);

        bool fillSome();  // background thread: true when it loaded something
        bool tryCopy (float* const* dest, int numDestChannels, int destStart, juce::int64 from, int num) const noexcept;
        std::atomic<float>& slot (int channel, juce::int64 frame) noexcept
        {
            return ring[(size_t) channel * windowFrames + (size_t) (frame & (windowFrames - 1))];
        }
        const std::atomic<float>& slot (int channel, juce::int64 frame) const noexcept
        {
            return ring[(size_t) channel * windowFrames + (size_t) (frame & (windowFrames - 1))];
        }

        AudioFileCache& cache;
        std::unique_ptr<juce::AudioFormatReader> source; // background thread only
        const int numChannels;
        const double sampleRate;
        const juce::int64 length;
        std::vector<std::atomic<float>> ring;
        juce::AudioBuffer<float> loadBuffer;             // background thread only

        // The window [validStart, validEnd) is guarded by a sequence counter: odd while the
        // background thread changes it, so a reader can tell that what it copied was torn.
        std::atomic<juce::uint32> sequence { 0 };
        std::atomic<juce::int64> validStart { 0 }, validEnd { 0 };
        std::atomic<juce::int64> readPosition { 0 };
        std::atomic<juce::uint64> misses { 0 };

        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    AudioFileCache();
    ~AudioFileCache() override;

    /** A reader of up to two channels of the file, or none when it cannot be read. The file is
        opened as outside audio (openAudioFile): at the length it holds, its samples checked. */
    Reader::Ptr createReader (const juce::File&);
    /** A reader over any source (a memory stream, a network source, a test source). */
    Reader::Ptr createReader (std::unique_ptr<juce::AudioFormatReader>);

    int getNumReaders() const;

private:
    void run() override;

    juce::CriticalSection readersLock;
    juce::ReferenceCountedArray<Reader> readers;

    JUCE_DECLARE_NON_COPYABLE (AudioFileCache)
};

} // namespace orvel::engine
