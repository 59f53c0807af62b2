#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** Rewiring by dropping a box: into a cable (A -> B becomes A -> box -> B) with Ctrl/Command
    held, or out of its chain (A -> box -> B, C becomes A -> B, A -> C) with Alt held. Both are
    ordinary disconnections and cable drags inside one compound edit, so they undo in one step.
    Part of the canvas; message thread only. */
class NodeCanvas::Rewiring
{
public:
    explicit Rewiring (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    /** A box's drag ended: rewires as its modifiers ask, then reports the move. */
    void boxDropped (NodeComponent* box);

    /** The cable whose run passes nearest the box's centre inside the box, or null. */
    ConnectionComponent* findCableUnderNode (NodeComponent* box) const;
    InsertPorts findInsertPorts (NodeComponent* box, ConnectionComponent* cable) const;
    bool insertNodeIntoCable (NodeComponent* box, ConnectionComponent* cable);
    Chain analyseChain (NodeComponent* box) const;
    bool liftNodeOutOfChain (NodeComponent* box);

    static SavedMixerChannel captureMixerChannel (CompositionNode* node, int port);
    static void restoreMixerChannel (const SavedMixerChannel& saved);

private:
    NodeCanvas& canvas;

    JUCE_DECLARE_NON_COPYABLE (Rewiring)
};

} // namespace orvel
