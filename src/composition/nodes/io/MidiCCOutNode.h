#pragma once

#include "composition/nodes/CompositionNode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvel
{

/** Node type 22 ("CC Out"): turns its modulatable "value" parameter into a MIDI controller
    message on every clock step. It sends when the rounded value changes, or on every step when
    `sendContinuously` is set.

    `tick` runs on the clock thread and calls `midiSender` there, so the sender is installed
    before the node goes on the clock and replaced later only under the graph lock. The four
    settings are atomics: the editor writes them on the message thread while the clock reads. */
class MidiCCOutNode : public CompositionNode
{
public:
    MidiCCOutNode();

    /** When a sender is installed: n = the parameter's effective value (or `value` when the
        parameter is missing) rounded half away from zero and clamped to 0..127; sends it as
        controller `ccNumber` on `channel` when sending continuously or when n differs from the
        last value sent. A value that is not a finite number sends nothing. */
    void tick (double deltaBeats) override;
    /** Forgets the last value sent, so the next tick sends again. */
    void reset() override;

    PortKind getOutputKind() const override { return PortKind::notes; }
    PortKind getInputKind() const override { return PortKind::control; }
    bool acceptsSequencer() const override { return true; }
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    std::atomic<std::int32_t> ccNumber { 1 };        // 0..127
    std::atomic<std::int32_t> channel { 1 };         // 1..16
    std::atomic<float> value { 0.0f };               // 0..127, used when the parameter is missing
    std::atomic<bool> sendContinuously { false };
    std::int32_t lastSent = -1;       // -1 = none
    std::atomic<std::int32_t> activityCount { 0 };
    std::function<void (const juce::MidiMessage&)> midiSender;
};

} // namespace orvel
