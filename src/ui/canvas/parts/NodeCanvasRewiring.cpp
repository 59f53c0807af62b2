// Rewiring by dropping a box: into a cable (A -> B becomes A -> box -> B) with Ctrl/Command held,
// or out of its chain (A -> box -> B, C becomes A -> B, A -> C) with Alt held. Both gestures are
// ordinary disconnections and cable drags inside one compound edit, so they undo in one step.

#include "ui/canvas/parts/NodeCanvasRewiring.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "ui/canvas/ConnectionRules.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/canvas/parts/NodeCanvasSelection.h"

#include <algorithm>

namespace orvel
{

// Turns the end of a box's drag into a change of cables. boxDropped reads the modifiers and picks
// lifting or inserting; the chosen path first checks the ports or the chain, then copies the ports
// and mixer channel settings it needs, removes the old cables and replays the new ones as cable
// drags. The copies come first because the cable pointers are not used once their removal has been
// requested. Whether a drag connected is read from the cable drag, and the reason for a refusal
// from the toast.
NodeCanvas::SavedMixerChannel NodeCanvas::Rewiring::captureMixerChannel (CompositionNode* node, int port)
{
    SavedMixerChannel saved;
    auto* mixer = dynamic_cast<MixerNode*> (node);
    if (mixer == nullptr)
        return saved;
    saved.mixer = mixer;
    // A port outside the mixer's channels, or one with no channel yet, leaves the channel fields
    // at their defaults.
    if (port < 0 || port >= mixer->channelCount || ! mixer->hasChannel (port))
        return saved;
    const auto state = mixer->getChannelState (port);
    saved.channel = port;
    saved.volumeDb = state.volumeDb;
    saved.pan = state.pan;
    saved.muted = state.muted;
    saved.soloed = state.soloed;
    saved.name = state.name;
    saved.sends[0] = state.bfx1Send;
    saved.sends[1] = state.bfx2Send;
    return saved;
}

// Writes a captured channel back. It does nothing when the capture came from a node that is not a
// mixer or when the channel is negative, so callers may pass any capture without checking it.
void NodeCanvas::Rewiring::restoreMixerChannel (const SavedMixerChannel& saved)
{
    auto* mixer = dynamic_cast<MixerNode*> (saved.mixer);
    if (mixer == nullptr || saved.channel < 0)
        return;
    mixer->setChannelVolume (saved.channel, saved.volumeDb);
    mixer->setChannelPan (saved.channel, saved.pan);
    mixer->setChannelMuted (saved.channel, saved.muted);
    mixer->setChannelSoloed (saved.channel, saved.soloed);
    mixer->setChannelName (saved.channel, saved.name);
    mixer->setChannelSend (saved.channel, 0, saved.sends[0]);
    mixer->setChannelSend (saved.channel, 1, saved.sends[1]);
}

//==============================================================================
void NodeCanvas::Rewiring::boxDropped (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;

    // Moving several boxes never rewires; a move shorter than 5 px carries no modifiers.
    const juce::ModifierKeys mods (canvas.selection->getBoxes().size() <= 1 ? box->getDragEndModifiers() : 0);
    // Alt wins over Ctrl/Command: with both held the box is lifted and no cable is searched for.
    const bool lift = mods.isAltDown();
    auto* cable = ! lift && (mods.isCtrlDown() || mods.isCommandDown()) ? findCableUnderNode (box) : nullptr;

    // The move and the rewiring it ends with are one undo step.
    const bool rewiring = lift || cable != nullptr;
    // Inserting and lifting open a compound edit of their own inside this one, so each begin must
    // keep its matching end. This outer pair also takes in the move reported below.
    if (rewiring)
        canvas.listeners.call (canvas, [] (Listener& l) { l.beginCompoundEdit(); });
    if (lift)
        liftNodeOutOfChain (box);
    else if (cable != nullptr)
        insertNodeIntoCable (box, cable);

    // The move is reported whether or not there was a rewiring, and also when the rewiring was
    // refused.
    auto* node = box->getNode();
    canvas.listeners.call (canvas, [node] (Listener& l) { l.nodesMoved (node); });
    if (rewiring)
        canvas.listeners.call (canvas, [] (Listener& l) { l.endCompoundEdit(); });
}

// Samples 49 points along each cable and keeps the cable with the sample nearest the box's centre,
// counting only samples inside the box. Cables being dragged, cables lacking a box or node at
// either end, and the box's own cables are passed over.
ConnectionComponent* NodeCanvas::Rewiring::findCableUnderNode (NodeComponent* box) const
{
    if (box == nullptr || box->getNode() == nullptr)
        return nullptr;

    const auto area = BoxLayout::screenBoundsOf (*box);
    const auto centre = area.getCentre();
    ConnectionComponent* best = nullptr;
    float bestDistance = 0.0f;

    for (const auto& cable : canvas.cables)
    {
        auto* from = cable->getSourceBox();
        auto* to = cable->getDestinationBox();
        if (cable->isDragging() || from == nullptr || to == nullptr || from->getNode() == nullptr
            || to->getNode() == nullptr || from == box || to == box)
            continue;

        const auto fromCentre = BoxLayout::screenBoundsOf (*from).getCentre();
        const auto toCentre = BoxLayout::screenBoundsOf (*to).getCentre();
        for (int i = 0; i <= 48; ++i)
        {
            const float t = (float) i / 48.0f;
            // A point at exactly (0, 0) is taken as no usable path, and the straight line between
            // the two box centres stands in. With centres (100, 100) and (300, 200), t = 0.5 gives
            // (200, 150). Other points are local to the cable and need its position added.
            const auto local = cable->getPointAlongPath (t);
            const auto p = local.isOrigin() ? fromCentre + (toCentre - fromCentre) * t
                                            : local + cable->getPosition().toFloat();
            // Left and top edges count as inside, right and bottom do not.
            if (! area.contains (p))
                continue;
            const float d = p.getDistanceFrom (centre);
            // The comparison is strict, so at equal distances the cable that comes first in the
            // canvas's list is kept.
            if (best == nullptr || d < bestDistance)
            {
                best = cable.get();
                bestDistance = d;
            }
        }
    }
    return best;
}

// Picks the first input of the box that accepts the cable's source and the first output that its
// destination accepts, both of the cable's kind. The rules are asked while the old cable is still
// in place. Callers must read ok before using the ports.
NodeCanvas::InsertPorts NodeCanvas::Rewiring::findInsertPorts (NodeComponent* box, ConnectionComponent* cable) const
{
    InsertPorts ports;
    if (box == nullptr || cable == nullptr || box->getNode() == nullptr || cable->isDragging())
        return ports;
    auto* a = cable->getSourceBox();
    auto* b = cable->getDestinationBox();
    if (a == nullptr || b == nullptr || a == box || b == box)
        return ports;

    const int kind = toInt (cable->getKind());
    for (int j = 0; j < box->getNumInputs() && ports.inputPort < 0; ++j)
    {
        const auto check = ConnectionRules::validateConnection (a, cable->getSourcePort(), box, j);
        // The check reports an input port of its own, which may differ from the one asked about;
        // only an answer for this very port counts.
        if (check.ok && check.inputPort == j && check.kind == kind)
            ports.inputPort = j;
    }
    for (int i = 0; i < box->getNumOutputs() && ports.outputPort < 0; ++i)
        if (ConnectionRules::outputKindOf (*box, i) == kind && ConnectionRules::validateConnection (box, i, b, cable->getDestinationPort()).ok)
            ports.outputPort = i;

    ports.ok = ports.inputPort >= 0 && ports.outputPort >= 0;
    return ports;
}

// Returns false only when no ports fit, and then nothing has changed. True means that the edit was
// carried out, even if a reconnection was refused; the toast tells the two apart.
bool NodeCanvas::Rewiring::insertNodeIntoCable (NodeComponent* box, ConnectionComponent* cable)
{
    const auto ports = findInsertPorts (box, cable);
    if (! ports.ok)
    {
        canvas.showToast ("This node can't go into that cable", true);
        return false;
    }

    auto* a = cable->getSourceBox();
    const int aPort = cable->getSourcePort();
    auto* b = cable->getDestinationBox();
    const int bPort = cable->getDestinationPort();
    // Captured while the old cable still feeds the channel, because the settings are put back
    // after its removal.
    const auto savedChannel = captureMixerChannel (b->getNode(), bPort);

    canvas.listeners.call (canvas, [] (Listener& l) { l.beginCompoundEdit(); });
    canvas.connectionRemoveRequested (cable);

    canvas.cableDrag->begin (a, aPort);
    canvas.cableDrag->complete (box, ports.inputPort);
    bool allMade = canvas.cableDrag->lastConnected();
    // The text is read at once, as the second drag may put its own message in the toast.
    juce::String refusal = allMade ? juce::String() : canvas.toast.getText();

    // Put back before the box is connected to the destination, the same order as in
    // liftNodeOutOfChain.
    restoreMixerChannel (savedChannel);
    canvas.cableDrag->begin (box, ports.outputPort);
    canvas.cableDrag->complete (b, bPort);
    // Only a first failure is recorded here: if the first cable was refused, its message stays.
    if (allMade && ! canvas.cableDrag->lastConnected())
        refusal = canvas.toast.getText();
    allMade = allMade && canvas.cableDrag->lastConnected();

    // A refused reconnection keeps its message: a lost cable is never reported as a success.
    if (allMade)
        canvas.showToast ("Inserted " + NodeComponent::titleForNode (box->getNode()) + " into the cable", false);
    else
        canvas.showToast (refusal.isNotEmpty() ? refusal : juce::String ("A cable could not be reconnected"), true);

    canvas.listeners.call (canvas, [] (Listener& l) { l.endCompoundEdit(); });
    return true;
}

// Collects the finished cables into and out of the box. The pointers belong to the canvas, so the
// result holds only until cables are removed.
NodeCanvas::Chain NodeCanvas::Rewiring::analyseChain (NodeComponent* box) const
{
    Chain chain;
    if (box == nullptr || box->getNode() == nullptr)
        return chain;
    for (const auto& cable : canvas.cables)
    {
        if (cable->isDragging())
            continue;
        if (cable->getDestinationBox() == box && cable->getSourceBox() != nullptr)
            chain.incoming.push_back (cable.get());
        if (cable->getSourceBox() == box && cable->getDestinationBox() != nullptr)
            chain.outgoing.push_back (cable.get());
    }
    // A -> box -> B, C has one cable in and two out and can be lifted if all three are of one
    // kind. With two cables in there would be no single source for the outputs. The test for an
    // empty list is needed because all_of is true for one, and the size test guards front().
    chain.liftable = chain.incoming.size() == 1 && ! chain.outgoing.empty()
                  && std::all_of (chain.outgoing.begin(), chain.outgoing.end(),
                                  [&chain] (const ConnectionComponent* c) { return c->getKind() == chain.incoming.front()->getKind(); });
    return chain;
}

bool NodeCanvas::Rewiring::liftNodeOutOfChain (NodeComponent* box)
{
    const auto chain = analyseChain (box);
    if (! chain.liftable)
    {
        canvas.showToast ("Only a node with one cable in can be lifted out of a chain", true);
        return false;
    }

    auto* upstream = chain.incoming.front()->getSourceBox();
    const int upstreamPort = chain.incoming.front()->getSourcePort();
    // Holds what a new cable needs at its far end, so that the loop below does not depend on the
    // removed cables.
    struct Destination { NodeComponent* box; int port; SavedMixerChannel channel; };
    std::vector<Destination> destinations;
    for (auto* c : chain.outgoing)
        destinations.push_back ({ c->getDestinationBox(), c->getDestinationPort(),
                                  captureMixerChannel (c->getDestinationBox()->getNode(), c->getDestinationPort()) });

    canvas.listeners.call (canvas, [] (Listener& l) { l.beginCompoundEdit(); });
    // This walks the chain's own list rather than the canvas's, so removing cables does not
    // disturb the loop.
    for (auto* c : chain.outgoing)
        canvas.connectionRemoveRequested (c);
    canvas.connectionRemoveRequested (chain.incoming.front());

    bool allMade = true;
    juce::String refusal;
    for (const auto& d : destinations)
    {
        restoreMixerChannel (d.channel);
        canvas.cableDrag->begin (upstream, upstreamPort);
        canvas.cableDrag->complete (d.box, d.port);
        // Must run before allMade is updated, so that the first refusal is the one kept. If B
        // connects, C is refused and D connects, the toast gives C's reason and D's cable stays.
        if (! canvas.cableDrag->lastConnected() && allMade)
            refusal = canvas.toast.getText();
        allMade = allMade && canvas.cableDrag->lastConnected();
    }

    if (allMade)
        canvas.showToast ("Lifted " + NodeComponent::titleForNode (box->getNode()) + " out; the cable is reconnected", false);
    else
        canvas.showToast (refusal.isNotEmpty() ? refusal : juce::String ("A cable could not be reconnected"), true);

    canvas.listeners.call (canvas, [] (Listener& l) { l.endCompoundEdit(); });
    return true;
}

} // namespace orvel
