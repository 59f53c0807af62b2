/*
 * Keeps a block's MIDI as fixed-size entries that point by offset into one shared byte pool.
 * Adding appends to both, while sorting, moving and removing touch the entries only, so a
 * message's bytes stay where they were written. reserve() has to come before the first add, since
 * a list with capacity 0 refuses each message. clear() rewinds both stores for the next block
 * without freeing them.
 */
#include "engine/playback/MidiMessageArray.h"

#include <cstring>

namespace orvel::engine
{

void MidiMessageArray::reserve (int maxMessages)
{
    capacity = juce::jmax (1, maxMessages);
    entries.reset (new Entry[(size_t) capacity]);
    // Ordinary messages take three bytes; room for 8 on average leaves space for some SysEx.
    byteCapacity = (size_t) capacity * 8 + (size_t) maxMessageBytes;
    // The extra 1024 bytes let one message of the largest size fit even in the smallest list:
    // capacity 1 gives 1 * 8 + 1024 = 1032 bytes.
    bytes.reset (new std::uint8_t[byteCapacity]);
    clear();
}

bool MidiMessageArray::addMidiMessage (const std::uint8_t* data, int numBytes, double timeSeconds,
                                       std::uint32_t sourceID) noexcept
{
    // Checked before anything is written, so a refused message changes nothing but the flag.
    if (data == nullptr || numBytes < 1 || numBytes > maxMessageBytes || numEntries >= capacity
        || usedBytes + (size_t) numBytes > byteCapacity)
    {
        overflowed = true;
        return false;
    }

    auto& e = entries[numEntries++];
    e.time = timeSeconds;
    e.sourceID = sourceID;
    e.byteOffset = (std::uint32_t) usedBytes;
    e.numBytes = (std::uint16_t) numBytes;
    std::memcpy (bytes.get() + usedBytes, data, (size_t) numBytes);
    usedBytes += (size_t) numBytes;
    return true;
}

void MidiMessageArray::remove (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numEntries))
        return;
    for (int i = index + 1; i < numEntries; ++i)
        entries[i - 1] = entries[i];
    // The removed message's bytes still count in usedBytes until clear().
    --numEntries;
}

void MidiMessageArray::sortByTime() noexcept
{
    // Insertion sort: stable, in place, and lists are short and nearly sorted.
    for (int i = 1; i < numEntries; ++i)
    {
        const auto e = entries[i];
        int j = i - 1;
        // The strict comparison leaves entries with equal times in the order they were added.
        while (j >= 0 && entries[j].time > e.time)
        {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = e;
    }
}

void MidiMessageArray::move (int fromIndex, int toIndex) noexcept
{
    if (! juce::isPositiveAndBelow (fromIndex, numEntries) || ! juce::isPositiveAndBelow (toIndex, numEntries))
        return;
    const auto e = entries[fromIndex];
    for (int i = fromIndex; i > toIndex; --i)
        entries[i] = entries[i - 1];
    for (int i = fromIndex; i < toIndex; ++i)
        entries[i] = entries[i + 1];
    entries[toIndex] = e;
}

void MidiMessageArray::sortByTimeFlushFirst() noexcept
{
    const auto before = [] (const Entry& a, const Entry& b)
    {
        // False for two flush entries at one time, which therefore keep their order.
        return a.time < b.time || (a.time == b.time && a.sourceID == flushSourceID && b.sourceID != flushSourceID);
    };

    for (int i = 1; i < numEntries; ++i)
    {
        const auto e = entries[i];
        int j = i - 1;
        while (j >= 0 && before (e, entries[j]))
        {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = e;
    }
}

void MidiMessageArray::clear() noexcept
{
    numEntries = 0;
    usedBytes = 0;
    allNotesOff = false;
    overflowed = false;
}

int MidiMessageArray::capacityForOutputRequest (int n) noexcept
{
    n = juce::jlimit (0, 65536, n);
    if (n == 0)
        return 0;
    // For n = 10: 10 + 5 = 15, rounded down to 8, plus 8 gives 16.
    return ((n + n / 2) / 8) * 8 + 8;
}

} // namespace orvel::engine
