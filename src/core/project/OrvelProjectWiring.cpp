// Wiring nodes for playback: clock assignment, note and MIDI sinks, Sequencer links and the
// removal of connection records.

#include "core/project/OrvelProject.h"

#include "composition/sources/Generator.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/transformers/Transformer.h"

#include <utility>

namespace orvel
{

namespace
{
/** Swaps a callback in under the graph lock; the old one dies after the lock is released, so it
    is never destroyed while a tick may be inside it. */
template <typename Function>
void replaceCallback (juce::CriticalSection& lock, Function& slot, Function replacement)
{
    {
        // Only the swap happens under the lock, which keeps the time a tick may have to wait
        // short.
        const juce::ScopedLock sl (lock);
        std::swap (slot, replacement);
    }
    // After the swap this parameter holds the old callback, so clearing it destroys that callback
    // and whatever it captured.
    replacement = nullptr;
}
} // namespace

void OrvelProject::assignToMasterClock (CompositionNode& node)
{
    clock.assignNode (&node, 0);
}

// Picks the wiring by node type, the first match winning. Types without a branch get only the
// clock; the sinks of Transformer and MidiCCOutNode come from wireUpTransformer and
// wireUpMidiCCOut, which must be called separately.
void OrvelProject::wireUpNodeForPlayback (CompositionNode* node)
{
    if (node == nullptr)
        return;

    if (auto* generator = dynamic_cast<Generator*> (node))
        wireUpGenerator (generator);
    else if (auto* pattern = dynamic_cast<Pattern*> (node))
        wireUpPattern (pattern);
    else if (auto* rhythm = dynamic_cast<Rhythm*> (node))
        wireUpRhythm (rhythm);
    else if (auto* liveCode = dynamic_cast<LiveCode*> (node))
        wireUpLiveCode (liveCode);
    else if (auto* sequencer = dynamic_cast<Sequencer*> (node))
    {
        assignToMasterClock (*node);
        // Restores the link from the stored target id, so the target must already be findable in
        // the project.
        reconnectSequencerTarget (sequencer);
    }
    else
        assignToMasterClock (*node);
}

void OrvelProject::wireUpPattern (Pattern* pattern)
{
    if (pattern == nullptr)
        return;
    assignToMasterClock (*pattern);
    // The new sink is built before replaceCallback takes the lock. Wiring the node again replaces
    // the sink, so notes are not delivered twice.
    replaceCallback (getGraphLock(), pattern->onNoteEvent, makeNoteSink (*pattern));
}

void OrvelProject::wireUpRhythm (Rhythm* rhythm)
{
    if (rhythm == nullptr)
        return;
    assignToMasterClock (*rhythm);
    replaceCallback (getGraphLock(), rhythm->onNoteEvent, makeNoteSink (*rhythm));
}

void OrvelProject::wireUpGenerator (Generator* generator)
{
    if (generator == nullptr)
        return;
    assignToMasterClock (*generator);
    replaceCallback (getGraphLock(), generator->onNoteEvent, makeNoteSink (*generator));
}

void OrvelProject::wireUpLiveCode (LiveCode* liveCode)
{
    if (liveCode == nullptr)
        return;
    assignToMasterClock (*liveCode);
    replaceCallback (getGraphLock(), liveCode->onNoteEvent, makeNoteSink (*liveCode));
}

void OrvelProject::wireUpTransformer (Transformer* transformer)
{
    if (transformer == nullptr)
        return;
    assignToMasterClock (*transformer);
    // The sink continues the hop count of the delivery that called the Transformer.
    replaceCallback (getGraphLock(), transformer->onNoteEvent, makeNoteSink (*transformer));
}

void OrvelProject::wireUpMidiCCOut (MidiCCOutNode* node)
{
    if (node == nullptr)
        return;
    assignToMasterClock (*node);

    // The connections are read at each message rather than captured, so cable changes take effect
    // without rewiring. The node pointer is captured raw, which works because the callback is
    // stored in that same node.
    std::function<void (const juce::MidiMessage&)> sink = [this, node] (const juce::MidiMessage& message)
    {
        // Runs in the node's tick (graph lock held): the connection list is stable.
        for (const auto& connection : node->getOutputs())
            if (auto* target = findNode (connection.targetId))
                routeMidiMessage (target, message, 0);
    };
    replaceCallback (getGraphLock(), node->midiSender, std::move (sink));
}

//==============================================================================
void OrvelProject::connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target)
{
    if (sequencer == nullptr || target == nullptr || ! target->acceptsSequencer())
        return;

    // The id is what reconnectSequencerTarget and disconnectSequencer use to find the target
    // again. The number of states is a copy taken now and does not follow later changes in the
    // target.
    sequencer->targetNodeId = target->getId();
    sequencer->targetNumStates.store (target->getNumStates());

    // Holds raw pointers to both nodes and is stored in the target, so disconnectSequencer must
    // run before the Sequencer is destroyed. A target has one such slot: the Sequencer connected
    // last takes it over.
    std::function<void()> step = [sequencer, target] { sequencer->targetLoopCompleted (target); };
    replaceCallback (getGraphLock(), target->onLoopCompleted, std::move (step));
}

void OrvelProject::reconnectSequencerTarget (Sequencer* sequencer)
{
    if (sequencer == nullptr || sequencer->targetNodeId.isNull())
        return;
    // If the target is not found the id is kept, so a later call can still make the link.
    if (auto* target = findNode (sequencer->targetNodeId))
        connectSequencerToTarget (sequencer, target);
}

void OrvelProject::disconnectSequencer (Sequencer* sequencer)
{
    if (sequencer == nullptr)
        return;

    // The target is looked up before the id is cleared below, since the id is the only way from
    // here to the callback that must be removed.
    if (! sequencer->targetNodeId.isNull())
        if (auto* target = findNode (sequencer->targetNodeId))
            replaceCallback (getGraphLock(), target->onLoopCompleted, std::function<void()> {});

    // Cleared even when the target no longer exists, so the Sequencer does not keep pointing at a
    // node that is gone.
    sequencer->targetNodeId = juce::Uuid::null();
    sequencer->targetNumStates.store (0);
}

//==============================================================================
void OrvelProject::removeConnectionRecords (CompositionNode* source, CompositionNode* target, bool singleConnection,
                                            int sourcePort, int targetPort)
{
    // Each connection is recorded at both ends, and both records must go together, so nothing is
    // removed unless both nodes are given.
    if (source == nullptr || target == nullptr)
        return;

    // A single removal takes only the cable with exactly these two ports. Otherwise the ports are
    // ignored and every cable from source to target goes; cables in the opposite direction stay.
    if (singleConnection)
    {
        source->removeOutputConnection (target->getId(), sourcePort, targetPort);
        target->removeInputConnection (source->getId(), sourcePort, targetPort);
    }
    else
    {
        source->removeOutputConnectionsTo (target->getId());
        target->removeInputConnectionsFrom (source->getId());
    }
}

} // namespace orvel
