#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel::song
{

/** Live MIDI for song playback: a fixed ring of 2048 slots shared (by shared pointer) between
    the project, Plugin nodes and MIDI output nodes. Any number of threads push, lock-free; one
    reader pops. Each slot carries the generation current when it was pushed, the time stamp
    in beats, the sender's silencing marker and up to 1024 bytes. The reader drops slots whose
    generation differs from the current one, so bumping the generation (on detach and at every
    node reset) discards what was queued before. */
class SongMidiInputQueue
{
public:
    static constexpr int numSlots = 2048;
    static constexpr int maxMessageBytes = 1024;
    static constexpr int maxClaimAttempts = 16;

    struct Message
    {
        std::uint64_t generation = 0;
        double beat = 0.0;
        int numBytes = 0;
        std::uint8_t marker = 0;
        std::uint8_t bytes[maxMessageBytes] {};

        juce::MidiMessage toMidiMessage() const { return juce::MidiMessage (bytes, numBytes, beat); }
    };

    SongMidiInputQueue();

    /** Refused (false, nothing stored) when the queue is inactive, the beat is not finite or the
        message is not 1 to 1024 bytes long; false with the overflow flag set when no slot could
        be claimed within 16 attempts. Any thread, never blocks. */
    bool push (const juce::MidiMessage& message, std::uint8_t marker, double beat) noexcept;
    bool push (const std::uint8_t* data, int numBytes, std::uint8_t marker, double beat) noexcept;

    /** The single reader: the next message of the current generation (older ones are dropped
        on the way); false when nothing is left. */
    bool pop (Message& out) noexcept;

    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive ? 1 : 0, std::memory_order_release); }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire) != 0; }

    std::uint64_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }
    /** Makes everything queued so far stale for the reader. */
    void bumpGeneration() noexcept { generation.fetch_add (1, std::memory_order_acq_rel); }

    bool hasOverflowed() const noexcept { return overflow.load (std::memory_order_relaxed) != 0; }
    void clearOverflow() noexcept { overflow.store (0, std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };
        Message message;
    };

    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<std::uint64_t> writeIndex { 0 };
    alignas (64) std::uint64_t readIndex = 0;
    std::atomic<std::uint8_t> active { 0 };
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<std::uint8_t> overflow { 0 };

    JUCE_DECLARE_NON_COPYABLE (SongMidiInputQueue)
};

} // namespace orvel::song
