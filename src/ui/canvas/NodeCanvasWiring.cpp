// Wiring on the canvas: the calls that name the connection rules, the dragged cable and the
// rewiring by a dropped box, handed on to those parts.

#include "ui/canvas/NodeCanvas.h"

#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/canvas/parts/NodeCanvasRewiring.h"

namespace orvel
{

//==============================================================================
NodeCanvas::ConnectionCheck NodeCanvas::validateConnection (NodeComponent* source, int outputPort,
                                                            NodeComponent* destination, int inputPort) const
{
    // Asked of the rules class itself, with nothing handed over but these four arguments, so a
    // check changes nothing on the canvas.
    return ConnectionRules::validateConnection (source, outputPort, destination, inputPort);
}

int NodeCanvas::lowestUnusedPort (const std::vector<NodeConnection>& connections, bool targetSide)
{
    // Works on the list the caller passes in, not on the canvas's own connections, so that list
    // has to be complete and current.
    return ConnectionRules::lowestUnusedPort (connections, targetSide);
}

//==============================================================================
void NodeCanvas::beginCableDrag (NodeComponent* box, int outputPort)                  { cableDrag->begin (box, outputPort); }
// Takes a position in the canvas component's coordinates; mouseDrag passes its event position
// straight in while a cable is being dragged.
void NodeCanvas::updateCableDrag (juce::Point<float> p)                               { cableDrag->update (p); }
// This is the way out for Escape in keyPressed. A mouse release goes to the cable drag's end
// instead, with the position where it happened.
void NodeCanvas::cancelCableDrag()                                                    { cableDrag->clear(); }
// Names the destination box and port outright, where a release on the canvas gives only a point.
void NodeCanvas::completeConnectionDrag (NodeComponent* destination, int inputPort)   { cableDrag->complete (destination, inputPort); }

//==============================================================================
ConnectionComponent* NodeCanvas::findCableUnderNode (NodeComponent* box) const        { return rewiring->findCableUnderNode (box); }
NodeCanvas::InsertPorts NodeCanvas::findInsertPorts (NodeComponent* box, ConnectionComponent* cable) const
{
    // The cable is the caller's choice, and one returned by findCableUnderNode fits here and in
    // insertNodeIntoCable.
    return rewiring->findInsertPorts (box, cable);
}
bool NodeCanvas::insertNodeIntoCable (NodeComponent* box, ConnectionComponent* cable) { return rewiring->insertNodeIntoCable (box, cable); }
// Const, so it only inspects the chain; liftNodeOutOfChain is the call that may change it.
NodeCanvas::Chain NodeCanvas::analyseChain (NodeComponent* box) const                 { return rewiring->analyseChain (box); }
bool NodeCanvas::liftNodeOutOfChain (NodeComponent* box)                              { return rewiring->liftNodeOutOfChain (box); }

} // namespace orvel
