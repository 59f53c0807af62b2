#include "song/SongMidiInputQueue.h"

#include <cmath>
#include <cstring>

namespace orvel::song
{

static_assert ((SongMidiInputQueue::numSlots & (SongMidiInputQueue::numSlots - 1)) == 0, "slot count must be a power of two");

SongMidiInputQueue::SongMidiInputQueue()
    : slots (new Slot[(size_t) numSlots])
{
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i].sequence.store ((std::uint64_t) i, std::memory_order_relaxed);
}

bool SongMidiInputQueue::push (const juce::MidiMessage& message, std::uint8_t marker, double beat) noexcept
{
    return push (message.getRawData(), message.getRawDataSize(), marker, beat);
}

bool SongMidiInputQueue::push (const std::uint8_t* data, int numBytes, std::uint8_t marker, double beat) noexcept
{
    if (! isActive() || ! std::isfinite (beat) || data == nullptr || numBytes < 1 || numBytes > maxMessageBytes)
        return false;

    constexpr std::uint64_t mask = (std::uint64_t) numSlots - 1;

    for (int attempt = 0; attempt < maxClaimAttempts; ++attempt)
    {
        auto pos = writeIndex.load (std::memory_order_relaxed);
        auto& slot = slots[(size_t) (pos & mask)];
        const auto seq = slot.sequence.load (std::memory_order_acquire);
        const auto diff = (std::int64_t) (seq - pos);

        if (diff < 0)
            break; // the reader has not freed this slot yet: full

        if (diff > 0 || ! writeIndex.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            continue; // another producer took it

        auto& m = slot.message;
        m.generation = generation.load (std::memory_order_acquire);
        m.beat = beat;
        m.numBytes = numBytes;
        m.marker = marker;
        std::memcpy (m.bytes, data, (size_t) numBytes);
        slot.sequence.store (pos + 1, std::memory_order_release);
        return true;
    }

    overflow.store (1, std::memory_order_relaxed);
    return false;
}

bool SongMidiInputQueue::pop (Message& out) noexcept
{
    constexpr std::uint64_t mask = (std::uint64_t) numSlots - 1;

    for (;;)
    {
        auto& slot = slots[(size_t) (readIndex & mask)];
        if (slot.sequence.load (std::memory_order_acquire) != readIndex + 1)
            return false;

        const bool current = slot.message.generation == getGeneration();
        if (current)
        {
            const auto& m = slot.message;
            out.generation = m.generation;
            out.beat = m.beat;
            out.numBytes = m.numBytes;
            out.marker = m.marker;
            std::memcpy (out.bytes, m.bytes, (size_t) m.numBytes);
        }

        slot.sequence.store (readIndex + (std::uint64_t) numSlots, std::memory_order_release);
        ++readIndex;

        if (current)
            return true;
    }
}

} // namespace orvel::song
