/*
 * Copies short messages from the block being rendered into a ring of slots allocated at
 * construction, for a reader to take out later. juce::AbstractFifo only hands out indices and
 * moves its positions when a scope ends, so a slot is filled before the reader can see it and
 * copied out before the writer can reuse it.
 */
#include "audio/MidiTapPlugin.h"

#include "engine/playback/MidiMessageArray.h"

#include <cstring>

namespace orvel
{

MidiTapPlugin::MidiTapPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), slots ((size_t) fifoSlots)
{
}

void MidiTapPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (! active.load (std::memory_order_acquire))
        return;

    const auto* midi = rc.bufferForMidiMessages;
    if (midi == nullptr || midi->isEmpty())
        return;

    const int numMessages = midi->size();
    for (int i = 0; i < numMessages; ++i)
    {
        const int numBytes = midi->getNumBytes (i);
        if (numBytes > 3 || numBytes < 1)
            continue; // system exclusive stays on the track only

        // A request for one slot never wraps round the end of the ring, so only the first index
        // and size matter.
        const auto scope = fifo.write (1);
        if (scope.blockSize1 < 1)
        {
            // Full: the rest of this block's short messages are lost.
            std::uint64_t lost = 0;
            // Counting starts at the message that found no room: ten short messages meeting four
            // free slots queue four and add six here, if nothing is read meanwhile.
            for (int j = i; j < numMessages; ++j)
                if (const int n = midi->getNumBytes (j); n >= 1 && n <= 3)
                    ++lost;
            dropped.fetch_add (lost, std::memory_order_relaxed);
            return;
        }

        auto& slot = slots[(size_t) scope.startIndex1];
        std::memcpy (slot.data, midi->getData (i), (size_t) numBytes);
        slot.numBytes = (std::uint8_t) numBytes;
        slot.time = 0.0;
        // The write position moves when the scope ends, after the bytes are in place.
    }
}

bool MidiTapPlugin::readMessage (Message& out) noexcept
{
    const auto scope = fifo.read (1);
    if (scope.blockSize1 < 1)
        return false;
    out = slots[(size_t) scope.startIndex1];
    return true;
}

int MidiTapPlugin::drainMessages (const std::function<void (const juce::MidiMessage&)>& handler)
{
    int taken = 0;
    Message m;
    // Messages queued while the handler runs are taken too. An empty handler discards them but
    // still counts them.
    while (readMessage (m))
    {
        ++taken;
        if (handler != nullptr)
            handler (m.toMidiMessage());
    }
    return taken;
}

int MidiTapPlugin::getNumWaitingMessages() const noexcept
{
    return fifo.getNumReady();
}

} // namespace orvel
