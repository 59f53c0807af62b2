#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace orvel::engine
{

/** Streams audio files for the audio thread and offline renders. Each reader keeps a window
    of its file around its read position that one shared background thread fills ahead of it,
    and pre-read stretches of the file where reads are known to jump to (a loop's start, a clip's
    start, the place playback starts or is moved to), loaded before they are needed and kept,
    so a jump finds its data at once while the window catches up. The read side never locks,
    allocates or waits when asked not to: a real-time read whose data is in neither gives silence
    and counts a miss; an offline read waits for the data up to its time-out. Readers are created
    and pre-reads asked for on the message thread. */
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

        /** Frames each pre-read keeps from its start. */
        static constexpr int preReadFrames = windowFrames;
        /** Starts setPreReads keeps at most; the window alone serves any others. */
        static constexpr int maxKeptPreReads = 16;

        /** Keeps [start, start + preReadFrames) of each start loaded (message thread). Starts
            already kept stay as they are; one no longer listed gives its room to a new one only
            when the room is needed, so a schedule still playing keeps its data until it is
            replaced. Starts outside the file are ignored. */
        void setPreReads (const std::vector<juce::int64>& starts);
        /** Pre-reads one more start, where playback is about to start or move to (message
            thread); the last two of these stay loaded. */
        void preReadOnce (juce::int64 start);
        /** Whether [frame, frame + numFrames) can be read at once, from the window or a
            pre-read (frames outside the file count as readable: they are silent). */
        bool isReadable (juce::int64 frame, int numFrames) const noexcept;
        /** Waits until isReadable, up to timeoutMs; false on time-out. Never on the audio thread. */
        bool waitUntilReadable (juce::int64 frame, int numFrames, int timeoutMs);

    private:
        friend class AudioFileCache;
        Reader (AudioFileCache&, std::unique_ptr<juce::AudioFormatReader>);

        /** One pre-read stretch: the background thread moves it to `wanted` and fills it; a
            sequence counter, odd while it changes, tells a reader that what it copied was torn. */
        struct PreRead
        {
            explicit PreRead (int channels) : data ((size_t) channels * preReadFrames) {}
            std::vector<std::atomic<float>> data;
            std::atomic<juce::uint32> sequence { 0 };
            std::atomic<juce::int64> start { -1 }, loaded { 0 }, wanted { -1 };
        };
        static constexpr int onceSlots = 2;
        static constexpr int preReadSlots = maxKeptPreReads + onceSlots;

        bool fillSome();  // background thread: true when it loaded something
        bool fillWindow();
        bool fillPreReads();
        bool tryCopy (float* const* dest, int numDestChannels, int destStart, juce::int64 from, int num) const noexcept;
        bool tryCopyPreRead (float* const* dest, int numDestChannels, int destStart, juce::int64 from, int num) const noexcept;
        /** A slot for a new start among [first, last): an empty one, else one whose start is
            not among the wanted ones; null when all are in use (message thread). */
        PreRead* slotFor (int first, int last, const std::vector<juce::int64>& keep);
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

        // Pre-reads: made on the message thread and kept until the reader goes; the slots are
        // published once and read by the background thread and the reading thread.
        std::array<std::atomic<PreRead*>, preReadSlots> preReads {};
        std::vector<std::unique_ptr<PreRead>> preReadStorage; // message thread
        int nextOnce = 0;                                      // message thread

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
