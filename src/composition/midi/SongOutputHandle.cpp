#include "composition/midi/SongOutputHandle.h"

#include <thread>

namespace orvel
{

// The in-use count and the pointer use sequentially consistent operations: the sender's
// increment must be ordered before its read of the pointer, and the node's clearing of the
// pointer before its read of the count, or each could miss the other.

bool MidiOutputNode::SongOutputHandle::sendSongMidi (const juce::MidiBuffer& buffer, bool immediate,
                                                     double startMillis, double sampleRate) noexcept
{
    return sendSongMidi (buffer, nullptr, 0, immediate, startMillis, sampleRate);
}

bool MidiOutputNode::SongOutputHandle::sendSongMidi (const juce::MidiBuffer& buffer, const double* eventBeats, int numEvents,
                                                     bool immediate, double startMillis, double sampleRate) noexcept
{
    inUse.fetch_add (1);
    auto* target = node.load();
    if (target != nullptr)
        target->sendSongMidi (buffer, eventBeats, numEvents, immediate, startMillis, sampleRate);
    inUse.fetch_sub (1);
    return target != nullptr;
}

void MidiOutputNode::SongOutputHandle::fillTargetChangeSilence (juce::MidiBuffer& buffer)
{
    buffer.clear();
    for (int channel = 1; channel <= 16; ++channel)
        for (const int controller : { 64, 120, 123 })
            buffer.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 0), 0);
}

void MidiOutputNode::SongOutputHandle::withdraw() noexcept
{
    node.store (nullptr);
    while (inUse.load() != 0)
        std::this_thread::yield();
}

void MidiOutputNode::SongOutputHandle::publish (MidiOutputNode* owner) noexcept
{
    node.store (owner);
}

} // namespace orvel
