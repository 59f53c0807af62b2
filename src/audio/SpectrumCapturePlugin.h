#pragma once

#include "audio/OwnEnginePlugin.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel
{

/** "orvel_spectrum_capture": copies its track's audio into a ring of stereo frames while a
    display wants it; a reader on the message thread takes blocks of it for analysis. Audio
    passes through unchanged.

    The ring has one writer (the audio thread) and one reader. Both positions are running frame
    counts; one slot stays free, so at most capacity - 1 frames wait. A writer that finds too
    little room moves the read position past the oldest frames itself, with a single
    compare-and-swap, so the audio never waits for the reader; a read that overlaps such a
    discard returns newer frames than it expected, which only affects the display. The samples
    are relaxed atomics, so such an overlap is no data race. */
class SpectrumCapturePlugin : public OwnEnginePlugin<SpectrumCapturePlugin>
{
public:
    static constexpr const char* description = "Spectrum Capture Plugin";
    static constexpr const char* name = "Spectrum Capture";
    static constexpr const char* xmlTypeName = "orvel_spectrum_capture";

    static constexpr int defaultCapacity = 4096;
    static constexpr int numRingChannels = 2;

    explicit SpectrumCapturePlugin (const engine::PluginCreationInfo&);

    /** Capacity = 2 x block size when that is above 4096, else 4096; empties the ring. */
    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Whether the audio thread copies blocks into the ring (off when made). */
    void setActive (bool shouldCapture) noexcept { active.store (shouldCapture, std::memory_order_relaxed); }
    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }

    int getCapacity() const noexcept { return capacity; }
    /** Frames waiting to be read. */
    int getNumReady() const noexcept;

    /** When at least numFrames frames wait: copies exactly that many into every channel of the
        buffer from startSample (a buffer channel beyond the ring's takes the ring's last
        channel), marks them read and returns true. Otherwise reads nothing and returns false. */
    bool read (juce::AudioBuffer<float>& buffer, int startSample, int numFrames) noexcept;

private:
    void allocateRing (int newCapacity);

    std::unique_ptr<std::atomic<float>[]> ring;   // channel c, frame i at c * capacity + i
    int capacity = 0;
    std::atomic<std::int64_t> writePosition { 0 }, readPosition { 0 };
    std::atomic<bool> active { false };

    JUCE_DECLARE_NON_COPYABLE (SpectrumCapturePlugin)
};

} // namespace orvel
