#pragma once

#include "audio/OwnEnginePlugin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvel
{

/** "orvel_midi_tap": sits after a plug-in whose MIDI output feeds other nodes and copies the
    short MIDI messages of every block into a lock-free queue, so the composition graph can route
    them on. Audio and the block's MIDI pass through unchanged.

    The queue has one writer (the audio thread) and one reader at a time (the clock thread at each
    pre-tick, or the message thread while the clock is stopped). It has 1024 slots and keeps one
    free, so at most 1023 messages wait; a full queue loses the rest of the block's messages,
    which are counted. The tap captures nothing until it is made active. */
class MidiTapPlugin : public OwnEnginePlugin<MidiTapPlugin>
{
public:
    static constexpr const char* description = "Orvel MIDI Tap";
    static constexpr const char* name = "MIDI Tap";
    static constexpr const char* xmlTypeName = "orvel_midi_tap";

    static constexpr int fifoSlots = 1024;
    static constexpr int maxWaitingMessages = fifoSlots - 1;

    /** One waiting message: up to three data bytes and a time stamp (always 0). */
    struct Message
    {
        std::uint8_t data[3] {};
        std::uint8_t numBytes = 0;
        double time = 0.0;

        juce::MidiMessage toMidiMessage() const { return juce::MidiMessage (data, (int) numBytes, time); }
    };

    explicit MidiTapPlugin (const engine::PluginCreationInfo&);

    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Written by the owner (message thread); read once per block. */
    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive, std::memory_order_release); }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    // Reader side: one reader at a time.
    /** Takes the oldest waiting message; false when none waits. */
    bool readMessage (Message&) noexcept;
    /** Takes every waiting message in order and hands each on as a MIDI message with time 0;
        returns how many were taken. */
    int drainMessages (const std::function<void (const juce::MidiMessage&)>&);
    int getNumWaitingMessages() const noexcept;

    /** Short messages lost because the queue was full, since construction. */
    std::uint64_t getNumDroppedMessages() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    std::vector<Message> slots;
    juce::AbstractFifo fifo { fifoSlots };
    std::atomic<bool> active { false };
    std::atomic<std::uint64_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (MidiTapPlugin)
};

} // namespace orvel
