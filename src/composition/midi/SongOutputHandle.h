#pragma once

#include "composition/nodes/io/MidiOutputNode.h"

#include <atomic>

namespace orvel
{

/** The only way from the audio thread to a MIDI output node: an atomic node pointer (null while
    the node is withdrawn) and a count of senders inside a call to the node. The sender counts
    itself in, reads the pointer, sends and counts itself out, never blocking in between; the
    node withdraws its pointer and waits for the count to reach 0 before it opens, replaces or
    closes its device. The handle outlives the node as long as a sender holds it (pointer null). */
class MidiOutputNode::SongOutputHandle
{
public:
    explicit SongOutputHandle (MidiOutputNode* owner) noexcept : node (owner) {}

    std::atomic<MidiOutputNode*> node;
    std::atomic<int> inUse { 0 };

    //==============================================================================
    // Sending side (audio thread)
    /** Hands one block to the node when it is published; false when it is withdrawn or gone. */
    bool sendSongMidi (const juce::MidiBuffer& buffer, bool immediate, double startMillis, double sampleRate) noexcept;
    /** The same with the song beat of each of the buffer's first numEvents messages. */
    bool sendSongMidi (const juce::MidiBuffer& buffer, const double* eventBeats, int numEvents, bool immediate,
                       double startMillis, double sampleRate) noexcept;

    /** Fills the buffer with what a sender sends, immediately, to a target it leaves:
        controllers 64, 120 and 123 = 0 on channels 1 to 16. Reserve 48 x 3 bytes to avoid
        allocating. */
    static void fillTargetChangeSilence (juce::MidiBuffer& buffer);

    //==============================================================================
    // Node side (message thread)
    /** Clears the pointer, then yields until no sender is inside the node. */
    void withdraw() noexcept;
    /** Makes the node reachable again. */
    void publish (MidiOutputNode* owner) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (SongOutputHandle)
};

} // namespace orvel
