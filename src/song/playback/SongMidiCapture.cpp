/*
 * Copies MIDI messages into a preallocated ring on the writer's side and turns them into
 * beat-stamped messages on the reader's side. The fifo hands out slot indices, so writer and
 * reader never touch the same slot at once. Nothing is captured until start has made the slots.
 */
#include "song/playback/SongMidiCapture.h"

#include "engine/playback/MidiMessageArray.h"

#include <cmath>
#include <cstring>

namespace orvel::song
{

SongMidiCapture::SongMidiCapture() = default;

void SongMidiCapture::start (double newTempo)
{
    armed.store (false, std::memory_order_release);
    tempo = std::isfinite (newTempo) ? juce::jlimit (20.0, 999.0, newTempo) : 120.0;
    // One slot more than numSlots, matching the fifo's size, since its indices run up to numSlots.
    slots.reset (new Slot[(size_t) numSlots + 1]());
    fifo.reset();
    overflowed.store (false, std::memory_order_release);
}

bool SongMidiCapture::captureMessage (const std::uint8_t* data, int numBytes, double editSeconds) noexcept
{
    if (slots == nullptr)
        return false;
    if (data == nullptr || numBytes < 1 || numBytes > maxMessageBytes)
    {
        setOverflowed();
        return false;
    }

    // The scope publishes the slot when it is destroyed, after the fields below are filled, so the
    // reader never sees a half-written message.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        setOverflowed();
        return false;
    }
    auto& slot = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    // At tempo 90, 2 seconds become 2 × 90 / 60 = beat 3.
    slot.beat = editSeconds * tempo / 60.0;
    slot.size = numBytes;
    std::memcpy (slot.bytes, data, (size_t) numBytes);
    return true;
}

void SongMidiCapture::captureBlock (const engine::MidiMessageArray& midi, double editStart, double midiOffset) noexcept
{
    for (int i = 0; i < midi.size(); ++i)
    {
        const int size = midi.getNumBytes (i);
        if (size > maxMessageBytes)
        {
            setOverflowed();
            continue;
        }
        // A full ring drops the rest of the block, whereas an oversized message is skipped alone.
        if (fifo.getFreeSpace() < 1)
        {
            setOverflowed();
            return;
        }
        // A time earlier than the offset is clamped to the block start.
        captureMessage (midi.getData (i), size, std::max (0.0, midi.getTime (i) - midiOffset) + editStart);
    }
}

int SongMidiCapture::drain (std::vector<std::pair<double, juce::MidiMessage>>& out)
{
    if (slots == nullptr)
        return 0;
    const int ready = fifo.getNumReady();
    const auto scope = fifo.read (ready);
    const auto take = [&] (int start, int num)
    {
        for (int i = start; i < start + num; ++i)
        {
            const auto& s = slots[(size_t) i];
            out.emplace_back (s.beat, juce::MidiMessage (s.bytes, s.size, s.beat));
        }
    };
    // The ready slots may wrap past the ring's end, so the second range holds the newer messages.
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
    return ready;
}

} // namespace orvel::song
