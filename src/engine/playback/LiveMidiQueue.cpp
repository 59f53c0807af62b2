/*
 * Passes short MIDI messages from several producer threads to one consumer without locks. Each
 * cell's sequence number tells whose turn it is: push claims a position, fills the cell and
 * publishes it, and drain reads the cell and frees it for the next lap.
 */
#include "engine/playback/LiveMidiQueue.h"

#include "engine/playback/MidiMessageArray.h"

#include <cstring>

namespace orvel::engine
{

static_assert ((LiveMidiQueue::capacity & (LiveMidiQueue::capacity - 1)) == 0, "capacity must be a power of two");

LiveMidiQueue::LiveMidiQueue() : cells (new Cell[(size_t) capacity])
{
    // A sequence equal to a position marks the cell as free for that position.
    for (size_t i = 0; i < (size_t) capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

bool LiveMidiQueue::push (const std::uint8_t* data, int numBytes, std::uint32_t sourceID) noexcept
{
    if (data == nullptr || numBytes < 1 || numBytes > maxBytes)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    auto pos = enqueuePos.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cells[pos & (size_t) (capacity - 1)];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        // Zero means free, negative means the cell is still occupied from the previous lap and the
        // queue is full, positive means another producer was faster.
        const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;
        if (diff == 0)
        {
            // On failure pos is reloaded with the current value and the loop tries again.
            if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                std::memcpy (cell.data, data, (size_t) numBytes);
                cell.numBytes = (std::uint8_t) numBytes;
                cell.sourceID = sourceID;
                cell.sequence.store (pos + 1, std::memory_order_release);
                return true;
            }
        }
        else if (diff < 0)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            pos = enqueuePos.load (std::memory_order_relaxed);
        }
    }
}

// Only one thread may drain at a time, as dequeuePos advances without a claim.
template <typename Fn>
void LiveMidiQueue::drain (Fn&& fn) noexcept
{
    for (;;)
    {
        auto& cell = cells[dequeuePos & (size_t) (capacity - 1)];
        const auto seq = cell.sequence.load (std::memory_order_acquire);
        if ((std::intptr_t) seq - (std::intptr_t) (dequeuePos + 1) < 0)
            return; // empty, or a producer is still writing this cell: it arrives next block

        fn (cell);
        // Cell 3 goes from 3 to 4 when filled, then to 3 plus capacity, the next position that
        // maps to it.
        cell.sequence.store (dequeuePos + (size_t) capacity, std::memory_order_release);
        ++dequeuePos;
    }
}

void LiveMidiQueue::drainInto (MidiMessageArray& list) noexcept
{
    drain ([&list] (Cell& c) { list.addMidiMessage (c.data, c.numBytes, 0.0, c.sourceID); });
}

void LiveMidiQueue::discardAll() noexcept
{
    drain ([] (Cell&) {});
}

} // namespace orvel::engine
