#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace orvel::engine
{

/** A track's timed MIDI list for one block: messages with a time in seconds from the block
    start, their raw bytes (1..1024) and a 32-bit source id, plus an all-notes-off flag.
    Entries and bytes live in storage reserved when the render plan is built, so adding never
    allocates: a full list drops further messages and sets its overflow flag. */
class MidiMessageArray
{
public:
    static constexpr std::uint32_t flushSourceID = 0xFFFFFFFFu;
    static constexpr int defaultCapacity = 1024;
    static constexpr int maxMessageBytes = 1024;

    MidiMessageArray() = default;

    /** Reserves room for the given number of messages (message thread). */
    void reserve (int maxMessages);
    int getCapacity() const noexcept { return capacity; }

    /** False (and the overflow flag set) when the list is full or the size is not 1..1024. */
    bool addMidiMessage (const std::uint8_t* data, int numBytes, double timeSeconds, std::uint32_t sourceID = 0) noexcept;
    bool addMidiMessage (const juce::MidiMessage& m, double timeSeconds, std::uint32_t sourceID = 0) noexcept
    {
        return addMidiMessage (m.getRawData(), m.getRawDataSize(), timeSeconds, sourceID);
    }

    int size() const noexcept { return numEntries; }
    bool isEmpty() const noexcept { return numEntries == 0; }
    double getTime (int index) const noexcept { return entries[index].time; }
    std::uint32_t getSourceID (int index) const noexcept { return entries[index].sourceID; }
    const std::uint8_t* getData (int index) const noexcept { return bytes.get() + entries[index].byteOffset; }
    int getNumBytes (int index) const noexcept { return entries[index].numBytes; }
    /** Builds a juce::MidiMessage; messages of up to 8 bytes need no heap memory. */
    juce::MidiMessage getMessage (int index) const { return juce::MidiMessage (getData (index), getNumBytes (index), getTime (index)); }

    void setTime (int index, double timeSeconds) noexcept { entries[index].time = timeSeconds; }
    void setSourceID (int index, std::uint32_t sourceID) noexcept { entries[index].sourceID = sourceID; }
    void remove (int index) noexcept;
    /** Moves one entry to another index, shifting those between; other entries keep their order. */
    void move (int fromIndex, int toIndex) noexcept;
    /** Stable sort by time, in place. */
    void sortByTime() noexcept;
    /** Stable sort by time in which, at equal times, flush-marked messages (flushSourceID) come
        first. */
    void sortByTimeFlushFirst() noexcept;
    /** Empties the list and clears both flags. */
    void clear() noexcept;

    bool isAllNotesOff() const noexcept { return allNotesOff; }
    void setAllNotesOff (bool shouldBeSet) noexcept { allNotesOff = shouldBeSet; }
    bool hasOverflowed() const noexcept { return overflowed; }

    /** Capacity for a plug-in asking for n output messages: n + n/2 rounded down to a multiple
        of 8, plus 8 (n clamped to 0..65536; 0 asks for nothing extra). */
    static int capacityForOutputRequest (int n) noexcept;

private:
    // Trivial, so reserving leaves the memory untouched (a plan reserves a list per track).
    struct Entry
    {
        double time;
        std::uint32_t sourceID;
        std::uint32_t byteOffset;
        std::uint16_t numBytes;
    };

    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<std::uint8_t[]> bytes;
    int capacity = 0, numEntries = 0;
    size_t byteCapacity = 0, usedBytes = 0;
    bool allNotesOff = false, overflowed = false;
};

} // namespace orvel::engine
