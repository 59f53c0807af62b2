#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"
#include "core/seams/OscConnection.h"

#include <atomic>
#include <cstdint>

namespace orvel
{

/** Node type 18: receives note events from the graph and sends each as an OSC message through
    the OSC service's sender. `targetHost` and `oscTargetPort` are saved settings that the editor
    shows; sending always goes to the service's own host and port. The texts are read by the
    delivery that reaches the node, which holds the graph lock, so the editor writes them under
    that lock; the port is an atomic value. */
class OscOutputNode : public CompositionNode
{
public:
    OscOutputNode();

    /** A note-on with velocity above 0 goes to `noteAddress` with (pitch int32, velocity
        float32), anything else to `noteOffAddress` with (pitch int32). Nothing is sent or
        counted without a service, for a pitch outside 0..127, for a velocity that is not a finite
        number, or when the address is not a
        valid OSC address. Runs on the thread of the delivery that reaches the node. */
    void sendNoteEvent (const NoteEvent& event);

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    juce::String targetHost;
    std::atomic<std::int32_t> oscTargetPort { 9001 };
    juce::String noteAddress { "/note" };
    juce::String noteOffAddress { "/noteoff" };
    /** The service used for sending; set by the main window, null sends nothing. */
    std::atomic<OscConnection*> service { nullptr };
    std::atomic<std::int32_t> activityCount { 0 };
};

} // namespace orvel
