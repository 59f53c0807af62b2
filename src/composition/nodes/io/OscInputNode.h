#pragma once

#include "composition/nodes/CompositionNode.h"
#include "core/seams/OscConnection.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvel
{

/** Node type 17: listens to the OSC service for note messages and hands each one that matches
    its addresses to `noteCallback`, which the main window turns into a note delivery from the
    node. Message thread only (the service calls back there). */
class OscInputNode : public CompositionNode,
                     public OscConnection::Listener
{
public:
    OscInputNode();
    ~OscInputNode() override;

    /** Leaves the service it is attached to, if any, and listens to the new one (null: none). */
    void attachToService (OscConnection* newService);
    void detachFromService();
    OscConnection* getService() const noexcept { return service; }

    void handleOscValue (const juce::String&, float) override {}
    /** On an exact match of the address with `noteAddress` (note-on) or `noteOffAddress`
        (note-off): counts the message and calls `noteCallback`. */
    void handleOscNote (const juce::String& address, int pitch, bool isNoteOn, float velocity) override;

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    std::function<void (OscInputNode&, int pitch, float velocity, bool isNoteOn)> noteCallback;
    juce::String noteAddress { "/note" };
    juce::String noteOffAddress { "/noteoff" };
    std::atomic<std::int32_t> activityCount { 0 };

private:
    OscConnection* service = nullptr;
};

} // namespace orvel
