#pragma once

#include "engine/playback/MidiMessageArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace orvel
{

/** Room for a whole block of the engine's MIDI at its default capacity (a short message takes
    nine bytes in a MidiBuffer); an instrument reserves it once so the audio thread never grows
    its buffer. */
inline constexpr int blockMidiBufferBytes = engine::MidiMessageArray::defaultCapacity * 16;

/** Copies a block's MIDI into a synthesiser's buffer (which the caller cleared) at sample
    positions inside [start, start + num): each message at start + round ((time + offset) × rate),
    clamped into the block. A short message whose data bytes carry the top bit (a note number
    above 127) is malformed and dropped rather than played at a wild pitch; past
    blockMidiBufferBytes an event is dropped rather than allocated for. Audio thread. */
inline void copyBlockMidi (const engine::MidiMessageArray& midi, juce::MidiBuffer& into, double midiBufferOffset, int start,
                           int num, double sampleRate) noexcept
{
    for (int i = 0; i < midi.size(); ++i)
    {
        const auto* data = midi.getData (i);
        const int numBytes = midi.getNumBytes (i);
        if (numBytes <= 3 && data[0] < 0xf0 && ((numBytes > 1 && data[1] > 0x7f) || (numBytes > 2 && data[2] > 0x7f)))
            continue;
        const int bytesNeeded = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t)) + numBytes;
        if (into.data.size() + bytesNeeded > blockMidiBufferBytes)
            continue;
        const double t = midi.getTime (i) + midiBufferOffset;
        const int pos = juce::jlimit (start, start + num - 1, start + juce::roundToInt (t * sampleRate));
        into.addEvent (data, numBytes, pos);
    }
}

} // namespace orvel
