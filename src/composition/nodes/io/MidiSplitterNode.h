#pragma once

#include "composition/nodes/CompositionNode.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{

/** Node type 21: up to sixteen output ports, each passing only the notes of one MIDI channel (or
    of every channel). The note router asks `portAcceptsChannel` for every cable that leaves the
    splitter and counts each event it passes through.

    The port channels and the port count are atomics: the router reads them on the clock thread
    while the editor changes them on the message thread. */
class MidiSplitterNode : public CompositionNode
{
public:
    static constexpr int maxPorts = 16;
    static constexpr int defaultNumPorts = 4;

    MidiSplitterNode();

    /** The port's channel (0 = any); 0 for a port outside 0..15. */
    int getPortChannel (int port) const noexcept;
    /** Ports 0..15 only; the channel is clamped to 0..16. */
    void setPortChannel (int port, int channel) noexcept;
    /** False for a port below 0 or not below the port count; otherwise true when the port's
        channel is 0 (any channel, whatever the event's channel) or equals the channel. */
    bool portAcceptsChannel (int port, int channel) const noexcept;

    int getNumPorts() const noexcept { return numPorts.load (std::memory_order_relaxed); }
    /** Clamped to 1..16. */
    void setNumPorts (int count) noexcept;

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** Counted by the note router for each event it passes through the splitter. */
    std::atomic<std::int32_t> activityCount { 0 };

private:
    std::array<std::atomic<std::int32_t>, maxPorts> portChannels;
    std::atomic<std::int32_t> numPorts { defaultNumPorts };
};

} // namespace orvel
