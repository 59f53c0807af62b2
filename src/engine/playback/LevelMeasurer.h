#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel::engine
{

/** Block peaks of a level meter point. The audio thread writes each block's per-channel peak
    into a small ring; readers on the message thread keep their own read position in a Client,
    so no list of clients is touched while rendering and a client may go away at any time.
    Observable through a weak reference: it dies with its plug-in. */
class LevelMeasurer
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int ringSize = 64;
    static constexpr float silenceDb = -100.0f;

    struct Level
    {
        double time = 0.0; // seconds (Time::getMillisecondCounterHiRes of the read)
        float dB = silenceDb;
    };

    /** One reader: it sees every block peak written since its own last read. */
    class Client
    {
    public:
        Client() = default;
        ~Client() = default;

        /** The highest peak of the channel since this client's last read, or silence. */
        Level getAndClearAudioLevel (int channel);
        LevelMeasurer* getMeasurer() const { return measurer.get(); }

    private:
        friend class LevelMeasurer;
        juce::WeakReference<LevelMeasurer> measurer;
        std::array<std::uint64_t, maxChannels> readPosition {};

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    LevelMeasurer() = default;
    ~LevelMeasurer();

    /** Message thread: starts the client reading from now on (a client reads one measurer). */
    void addClient (Client&);
    void removeClient (Client&);

    /** Rendering thread: records one block's peak magnitude per channel. */
    void processPeaks (const float* peaks, int numChannels) noexcept;
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;

    std::uint64_t getNumBlocksWritten() const noexcept { return written.load (std::memory_order_acquire); }

private:
    float readPeakSince (std::uint64_t& position, int channel) const noexcept;

    std::array<std::array<std::atomic<float>, maxChannels>, ringSize> ring {};
    std::atomic<std::uint64_t> written { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LevelMeasurer)
    JUCE_DECLARE_NON_COPYABLE (LevelMeasurer)
};

} // namespace orvel::engine
