/*
 * Carries MIDI messages from many pushing threads to one reader through a ring of numbered slots,
 * then lays out a block's share in beat order. A slot's sequence tells whose turn it is: equal to
 * a position, it is free for a push there; one higher, it is ready to read; the reader then sets
 * it to the position plus the ring size for the next lap. For slot 5 that runs 5, 6, 2053. Both
 * pop and drainBlock advance the non-atomic readIndex, so they must stay on the same single
 * reader.
 */
#include "song/SongMidiInputQueue.h"

#include <cmath>
#include <cstring>

namespace orvel::song
{

// Lets a bit mask stand in for a modulo: position 2050 lands on slot 2.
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
    if (! isActive())
        return false;

    if (! std::isfinite (beat) || data == nullptr || numBytes < 1 || numBytes > maxMessageBytes)
    {
        markDropped();
        return false;
    }

    constexpr std::uint64_t mask = (std::uint64_t) numSlots - 1;
    // Read before a slot is claimed, so if a bump lands after this load the message carries the
    // older generation and the reader discards it.
    const auto pushGeneration = generation.load (std::memory_order_acquire);
    auto pos = writeIndex.load (std::memory_order_relaxed);

    for (int attempt = 0; attempt < maxClaimAttempts; ++attempt)
    {
        auto& slot = slots[(size_t) (pos & mask)];
        const auto seq = slot.sequence.load (std::memory_order_acquire);
        // The unsigned difference is read as signed: at position 2048 with slot 0 still unread at
        // sequence 1, it is -2047, so the ring is full.
        const auto diff = (std::int64_t) (seq - pos);

        if (diff < 0)
            break; // the reader has not freed this slot yet: full

        if (diff > 0)
        {
            pos = writeIndex.load (std::memory_order_relaxed); // another producer took it
            continue;
        }

        // A failed exchange leaves the current position in pos for the next attempt.
        if (! writeIndex.compare_exchange_strong (pos, pos + 1, std::memory_order_relaxed))
            continue;

        auto& m = slot.message;
        m.generation = pushGeneration;
        m.beat = beat;
        m.numBytes = numBytes;
        m.marker = marker;
        std::memcpy (m.bytes, data, (size_t) numBytes);
        // Must come last: this release pairs with the reader's acquire, which makes the message
        // fields visible once the slot counts as ready.
        slot.sequence.store (pos + 1, std::memory_order_release);
        return true;
    }

    markDropped();
    return false;
}

bool SongMidiInputQueue::pop (Message& out) noexcept
{
    constexpr std::uint64_t mask = (std::uint64_t) numSlots - 1;

    for (;;)
    {
        auto& slot = slots[(size_t) (readIndex & mask)];
        // A slot that is claimed but not yet written stops the reader even when later ones are
        // ready, so messages leave in claim order.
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

        // Hands the slot back to the pushers, so the message has to be copied out before this
        // store.
        slot.sequence.store (readIndex + (std::uint64_t) numSlots, std::memory_order_release);
        ++readIndex;

        if (current)
            return true;
    }
}

SongMidiInputQueue::DrainResult SongMidiInputQueue::drainBlock (double blockStartBeat, double blockEndBeat,
                                                                SongQueueBlock& block, const DrainOptions& options) noexcept
{
    constexpr std::uint64_t mask = (std::uint64_t) numSlots - 1;
    DrainResult result;

    result.wasDropped = takeDropped();
    if (result.wasDropped)
    {
        // Something was lost, possibly a note-off: start the block by releasing everything.
        block.clear();
        for (int channel = 1; channel <= 16; ++channel)
        {
            // Sustain is lifted first, since a held pedal can keep notes sounding after all notes
            // off. Both events share beat and rank, so the stable sort keeps this order.
            const auto sustainOff = juce::MidiMessage::controllerEvent (channel, 64, 0);
            const auto allOff = juce::MidiMessage::allNotesOff (channel);
            block.add (blockStartBeat, SongQueueBlock::Rank::dropReset, sustainOff.getRawData(), sustainOff.getRawDataSize());
            block.add (blockStartBeat, SongQueueBlock::Rank::dropReset, allOff.getRawData(), allOff.getRawDataSize());
        }
    }

    // One lap at most, so pushers that keep refilling the ring cannot hold the audio thread here.
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) (readIndex & mask)];
        if (slot.sequence.load (std::memory_order_acquire) != readIndex + 1)
            break;

        const auto& m = slot.message;
        const bool wanted = ! options.discardAll && isActive() && m.generation == getGeneration();

        if (wanted && ! result.wasDropped)
        {
            // For a block from 8.0 to 8.5 with a late limit of 9.0, a stamp of 7.9 plays at 8.0,
            // 8.6 stays queued and 9.2 plays at 8.0. The break below skips the release store, so
            // the next call meets the same slot again.
            auto beat = std::max (m.beat, blockStartBeat);
            if (! (m.beat < blockEndBeat))
            {
                if (! options.lateSlotsAtStart && m.beat < options.lateLimitBeat)
                    break; // due in a later block: stays queued
                beat = blockStartBeat;
            }

            const auto rank = m.marker != 0 ? SongQueueBlock::Rank::flagged : SongQueueBlock::Rank::plain;
            block.add (beat, rank, m.bytes, m.numBytes);
            ++result.taken;
        }
        else
        {
            ++result.discarded;
        }

        slot.sequence.store (readIndex + (std::uint64_t) numSlots, std::memory_order_release);
        ++readIndex;
    }

    block.sort();
    return result;
}

//==============================================================================
SongQueueBlock::SongQueueBlock (int maxEvents, int poolBytes)
    : events ((size_t) std::max (1, maxEvents)),
      pool ((size_t) std::max (SongMidiInputQueue::maxMessageBytes, poolBytes))
{
}

void SongQueueBlock::clear() noexcept
{
    // The overflow flag survives a clear; clearOverflow resets it.
    numEvents = 0;
    poolUsed = 0;
}

bool SongQueueBlock::add (double beat, Rank rank, const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1 || numEvents >= (int) events.size() || poolUsed + numBytes > (int) pool.size())
    {
        overflowed = true;
        return false;
    }

    std::memcpy (pool.data() + poolUsed, data, (size_t) numBytes);
    // The event keeps an offset into the pool, so sorting moves these small records and leaves the
    // bytes in place.
    events[(size_t) numEvents++] = Event { beat, rank, poolUsed, numBytes };
    poolUsed += numBytes;
    return true;
}

void SongQueueBlock::sort() noexcept
{
    const auto before = [] (const Event& a, const Event& b)
    {
        return a.beat < b.beat || (a.beat == b.beat && a.rank < b.rank);
    };

    for (int i = 1; i < numEvents; ++i)
    {
        const auto e = events[(size_t) i];
        int j = i;
        // The comparison is strict, so an event never passes an equal one, which preserves arrival
        // order.
        for (; j > 0 && before (e, events[(size_t) j - 1]); --j)
            events[(size_t) j] = events[(size_t) j - 1];
        events[(size_t) j] = e;
    }
}

juce::MidiMessage SongQueueBlock::getMessage (int index) const
{
    const auto& e = getEvent (index);
    return juce::MidiMessage (getBytes (index), e.numBytes, e.beat);
}

} // namespace orvel::song
