// The cables the canvas shows: made, removed, placed at their boxes and lit by the selection.

#include "ui/canvas/parts/NodeCanvasCableLayer.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"

#include <algorithm>

namespace orvel
{

// Keeps two lists of cable components in step with the canvas: the real cables, which report to
// the canvas, and the proxies that stand in for connections crossing a group's border. Real cables
// are added and removed one at a time, while the proxies are thrown away and built anew from the
// group boxes' ports. Removal from either list ends in destroy(). Highlights follow the selection
// at a cable's two boxes, and the refresh methods cover both lists.
void NodeCanvas::CableLayer::destroy (std::vector<std::unique_ptr<ConnectionComponent>>& list, size_t index)
{
    // Taking ownership out of the list first keeps the cable alive until it is detached from the
    // canvas; it is deleted when this method returns.
    auto cable = std::move (list[index]);
    list.erase (list.begin() + (std::ptrdiff_t) index);
    cable->removeListener (&canvas);
    canvas.removeChildComponent (cable.get());
}

// The input port comes before the output port here, while remove() takes them the other way round.
// A missing box at either end means no cable is made.
void NodeCanvas::CableLayer::add (NodeComponent* sourceBox, NodeComponent* destinationBox, int inputPort, int outputPort)
{
    if (sourceBox == nullptr || destinationBox == nullptr)
        return;

    auto cable = std::make_unique<ConnectionComponent>();
    cable->setZoom (canvas.zoom);
    if (auto* sourceNode = sourceBox->getNode())
        cable->setKind (sourceNode->getOutputPortKind (outputPort));
    cable->addListener (&canvas);
    canvas.addAndMakeVisible (*cable);
    cable->toBack();
    cable->setSource (sourceBox, outputPort);
    cable->setDestination (destinationBox, inputPort);
    // A cable shows only if both of its boxes do, so one that leads to a box hidden by the group
    // view stays hidden.
    cable->setVisible (sourceBox->isVisible() && destinationBox->isVisible());
    // Only the new cable needs placing and its highlight; the others are unchanged, and
    // refreshing them all would make loading a large graph quadratic.
    cable->setHighlightFlags (! canvas.getSelectedBoxes().empty(), canvas.isSelected (sourceBox) || canvas.isSelected (destinationBox));
    canvas.cables.push_back (std::move (cable));
}

void NodeCanvas::CableLayer::removeBetween (NodeComponent* sourceBox, NodeComponent* destinationBox)
{
    // Walks backwards because destroy() closes the gap: erasing index 2 shifts only later cables,
    // which were already checked. Every cable between the two boxes goes, whatever its ports.
    for (size_t i = canvas.cables.size(); i-- > 0;)
        if (canvas.cables[i]->getSourceBox() == sourceBox && canvas.cables[i]->getDestinationBox() == destinationBox)
            destroy (canvas.cables, i);
    canvas.repaint();
}

void NodeCanvas::CableLayer::remove (NodeComponent* sourceBox, NodeComponent* destinationBox, int outputPort, int inputPort)
{
    for (size_t i = canvas.cables.size(); i-- > 0;)
    {
        const auto& c = *canvas.cables[i];
        // Both ports must match as well, so parallel cables between the same boxes stay.
        if (c.getSourceBox() == sourceBox && c.getDestinationBox() == destinationBox
            && c.getSourcePort() == outputPort && c.getDestinationPort() == inputPort)
            destroy (canvas.cables, i);
    }
    canvas.repaint();
}

void NodeCanvas::CableLayer::updateHighlights()
{
    const bool anySelected = ! canvas.getSelectedBoxes().empty();
    const auto apply = [this, anySelected] (ConnectionComponent& c)
    {
        const bool lit = canvas.isSelected (c.getSourceBox()) || canvas.isSelected (c.getDestinationBox());
        // Only a cable for which setHighlightFlags returns true is drawn again, so a selection
        // change doesn't redraw the whole graph.
        if (c.setHighlightFlags (anySelected, lit))
        {
            c.markDrawingStale();
            c.repaint();
        }
    };
    for (auto& c : canvas.cables)
        apply (*c);
    for (auto& c : canvas.groupCables)
        apply (*c);
}

void NodeCanvas::CableLayer::refreshAll()
{
    // For changes that concern all cables, such as a new zoom; after moving a few boxes,
    // refreshAt() does less work.
    updateHighlights();
    for (auto* list : { &canvas.cables, &canvas.groupCables })
        for (auto& c : *list)
        {
            c->setZoom (canvas.zoom);
            c->repaint();
            c->updateBounds();
        }
}

void NodeCanvas::CableLayer::refreshAt (const std::vector<NodeComponent*>& moved)
{
    // One moved end is enough, as the cable's shape depends on both. Boxes are compared by
    // pointer.
    const auto touches = [&moved] (const ConnectionComponent& c)
    {
        return std::find (moved.begin(), moved.end(), c.getSourceBox()) != moved.end()
            || std::find (moved.begin(), moved.end(), c.getDestinationBox()) != moved.end();
    };
    for (auto* list : { &canvas.cables, &canvas.groupCables })
        for (auto& c : *list)
            if (touches (*c))
                c->updateBounds();
}

void NodeCanvas::CableLayer::rebuildGroupCables()
{
    // Removing from the end shifts no other entries. This comes before the project check, so
    // without a project no old proxies remain.
    while (! canvas.groupCables.empty())
        destroy (canvas.groupCables, canvas.groupCables.size() - 1);
    if (canvas.project == nullptr)
        return;

    const auto addProxy = [this] (NodeComponent* from, int outputPort, NodeComponent* to, int inputPort, PortKind kind)
    {
        // Proxy cables have no listener: a removal request from one goes nowhere.
        auto cable = std::make_unique<ConnectionComponent>();
        cable->setZoom (canvas.zoom);
        cable->setKind (kind);
        canvas.addAndMakeVisible (*cable);
        cable->toBack();
        cable->setSource (from, outputPort);
        cable->setDestination (to, inputPort);
        canvas.groupCables.push_back (std::move (cable));
    };

    for (auto& box : canvas.boxes)
    {
        auto* groupBox = dynamic_cast<GroupNodeComponent*> (box.get());
        if (groupBox == nullptr || groupBox->getGroup() == nullptr)
            continue;
        // The ports must be rebuilt before the lists below are read, since the proxies are made
        // from them.
        groupBox->rebuildPorts (canvas.project);
        const auto& inbound = groupBox->getExternalInputs();
        // The index in the list is the port on the group box: entry 2 goes to input 2. Entries
        // whose outside box is hidden or absent are skipped but still count, so the others keep
        // their ports.
        for (size_t i = 0; i < inbound.size(); ++i)
            if (auto* outside = canvas.findComponentForNode (inbound[i].outside); outside != nullptr && outside->isVisible())
                addProxy (outside, inbound[i].port, groupBox, (int) i, inbound[i].kind);
        const auto& outbound = groupBox->getExternalOutputs();
        for (size_t i = 0; i < outbound.size(); ++i)
            if (auto* outside = canvas.findComponentForNode (outbound[i].outside); outside != nullptr && outside->isVisible())
                addProxy (groupBox, (int) i, outside, outbound[i].port, outbound[i].kind);
    }
    // addProxy() sets no highlight, unlike add(), so the new proxies get theirs here in one pass.
    updateHighlights();
}

} // namespace orvel
