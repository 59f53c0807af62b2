#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel::engine
{

class MidiMessageArray;

/** A track's queue of live MIDI: many producers (the clock thread, the message thread) push
    short messages, the thread rendering the track drains them at the start of a block. A
    bounded lock-free ring (sequence-numbered cells); a full queue drops and counts. */
class LiveMidiQueue
{
public:
    static constexpr int capacity = 1024;
    static constexpr int maxBytes = 16;

    LiveMidiQueue();

    /** Any thread. False (and counted) when the queue is full or the message is too long. */
    bool push (const std::uint8_t* data, int numBytes, std::uint32_t sourceID) noexcept;

    /** The consumer only: moves every complete entry into the list at time 0. */
    void drainInto (MidiMessageArray&) noexcept;
    /** The consumer only: throws the queued messages away. */
    void discardAll() noexcept;

    std::uint32_t getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        std::uint8_t data[maxBytes] {};
        std::uint8_t numBytes = 0;
        std::uint32_t sourceID = 0;
    };

    template <typename Fn>
    void drain (Fn&&) noexcept;

    std::unique_ptr<Cell[]> cells;
    alignas (64) std::atomic<size_t> enqueuePos { 0 };
    alignas (64) size_t dequeuePos = 0;
    std::atomic<std::uint32_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (LiveMidiQueue)
};

} // namespace orvel::engine
