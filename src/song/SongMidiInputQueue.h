#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace orvel::song
{

class SongQueueBlock;

/** Live MIDI for song playback: a fixed ring of 2048 slots shared (by shared pointer) between
    the project, Plugin nodes and MIDI output nodes. Any number of threads push, lock-free; one
    reader (the song's audio thread) drains. Each slot carries the generation current when it
    was pushed, the time stamp in beats, the sender's silencing marker and up to 1024 bytes. The
    reader drops slots whose generation differs from the current one, so bumping the generation
    (on detach, at every node reset and at the project's all-notes-off) discards what was queued
    before. A push that had to be refused for a bad message or a full ring sets the dropped flag;
    the reader takes it with an exchange and answers it by releasing every note. */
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

    /** False, with nothing recorded, while the queue is inactive. False with the dropped flag set
        when the beat is not finite, the message is not 1 to 1024 bytes long, the ring is full or
        no slot could be claimed within 16 attempts. Any thread, never blocks or allocates. */
    bool push (const juce::MidiMessage& message, std::uint8_t marker, double beat) noexcept;
    bool push (const std::uint8_t* data, int numBytes, std::uint8_t marker, double beat) noexcept;

    /** The single reader, one message at a time: the next message of the current generation
        (older ones are dropped on the way); false when nothing is left. */
    bool pop (Message& out) noexcept;

    struct DrainResult
    {
        bool wasDropped = false;   // the dropped flag was found set (and is now clear)
        int taken = 0;             // messages put into the block
        int discarded = 0;         // slots freed without being played
    };

    /** How a reader wants one block drained. */
    struct DrainOptions
    {
        /** Nothing can be played now (an offline render, no MIDI list, a broken block range):
            every ready slot is discarded. */
        bool discardAll = false;
        /** The reader's position jumped (a loop wrap, a seek): slots stamped at or after the
            block end were stamped before the jump and play at the block start instead of
            holding back every slot behind them. */
        bool lateSlotsAtStart = false;
        /** Slots stamped at or after this beat cannot be due soon; they play at the block start
            too (the reader passes the block end plus one block's length). */
        double lateLimitBeat = std::numeric_limits<double>::infinity();
    };

    /** The single reader's once-per-block call (audio thread; no allocation, no lock). Takes the
        dropped flag with an exchange; when it was set the block is emptied, sustain off and all
        notes off on channels 1 to 16 go first at the block start, and every queued message is
        discarded. Otherwise messages of the current generation stamped before blockEndBeat go
        into the block at max(beat, blockStartBeat) (the first one at or after the end stays
        queued for a later block, unless the options say it is late), and messages of older
        generations, or any while the queue is inactive, are discarded. At most 2048 slots per
        call. The block is sorted on return. */
    DrainResult drainBlock (double blockStartBeat, double blockEndBeat, SongQueueBlock& block) noexcept
    {
        return drainBlock (blockStartBeat, blockEndBeat, block, DrainOptions {});
    }
    DrainResult drainBlock (double blockStartBeat, double blockEndBeat, SongQueueBlock& block,
                            const DrainOptions& options) noexcept;

    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive ? 1 : 0, std::memory_order_release); }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire) != 0; }

    /** Starts at 1. */
    std::uint64_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }
    /** Makes everything queued so far stale for the reader. */
    void bumpGeneration() noexcept { generation.fetch_add (1, std::memory_order_acq_rel); }

    bool hasOverflowed() const noexcept { return dropped.load (std::memory_order_acquire) != 0; }
    /** Reads and clears the dropped flag in one step, so that a drop that lands between a read
        and a clear is never lost. */
    bool takeDropped() noexcept { return dropped.exchange (0, std::memory_order_acq_rel) != 0; }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> sequence { 0 };
        Message message;
    };

    void markDropped() noexcept { dropped.store (1, std::memory_order_release); }

    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<std::uint64_t> writeIndex { 0 };
    alignas (64) std::uint64_t readIndex = 0;
    std::atomic<std::uint8_t> active { 0 };
    std::atomic<std::uint64_t> generation { 1 };
    std::atomic<std::uint8_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (SongMidiInputQueue)
};

/** The messages the song's reader takes out of a queue for one audio block: a fixed number of
    events with their bytes in a fixed pool, both sized once at construction, so that filling,
    sorting and clearing it on the audio thread never allocates. Events are ordered by beat; at
    the same beat the reset messages of a drop come first, then flagged (silencing) messages,
    then the rest, each group in arrival order. When it is full further events are refused and
    the overflow flag is set. */
class SongQueueBlock
{
public:
    static constexpr int defaultMaxEvents = SongMidiInputQueue::numSlots + 32;
    static constexpr int defaultPoolBytes = 64 * 1024;

    explicit SongQueueBlock (int maxEvents = defaultMaxEvents, int poolBytes = defaultPoolBytes);

    enum class Rank : std::uint8_t { dropReset = 0, flagged = 1, plain = 2 };

    struct Event
    {
        double beat = 0.0;
        Rank rank = Rank::plain;
        int offset = 0;
        int numBytes = 0;
    };

    void clear() noexcept;
    /** False (and the overflow flag set) when there is no room for it. */
    bool add (double beat, Rank rank, const std::uint8_t* data, int numBytes) noexcept;
    /** Stable insertion sort by (beat, rank); arrival order is mostly beat order already. */
    void sort() noexcept;

    int size() const noexcept { return numEvents; }
    const Event& getEvent (int index) const noexcept { return events[(size_t) index]; }
    const std::uint8_t* getBytes (int index) const noexcept { return pool.data() + events[(size_t) index].offset; }
    juce::MidiMessage getMessage (int index) const;

    bool hasOverflowed() const noexcept { return overflowed; }
    void clearOverflow() noexcept { overflowed = false; }

private:
    std::vector<Event> events;
    std::vector<std::uint8_t> pool;
    int numEvents = 0;
    int poolUsed = 0;
    bool overflowed = false;
};

} // namespace orvel::song
