/*
 * Replaces a node's box on the canvas and draws its cables again from the node's connection
 * records, which it only reads. The selection is noted before the old box goes and restored on the
 * new one.
 */
#include "ui/plugins/PluginNodeBoxRebuild.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

bool PluginNodeBoxRebuild::rebuild (NodeCanvas& canvas, OrvelProject& project, const juce::Uuid& nodeId)
{
    auto* node = project.findNode (nodeId);
    if (node == nullptr || canvas.findComponentForNode (node) == nullptr)
        return false;

    const bool wasSelected = canvas.isSelected (canvas.findComponentForNode (node));
    canvas.removeNode (node);
    canvas.addNode (node);
    auto* box = canvas.findComponentForNode (node);
    if (box == nullptr)
        return false;

    // A record with a port outside 0 to 255 gets no cable but stays in the node.
    constexpr int highestCanvasPort = 255;
    const auto portsOk = [] (const NodeConnection& c)
    {
        return c.sourcePort >= 0 && c.sourcePort <= highestCanvasPort && c.targetPort >= 0 && c.targetPort <= highestCanvasPort;
    };
    for (const auto& c : node->getOutputs())
        if (auto* target = project.findNode (c.targetId); target != nullptr && portsOk (c))
            if (auto* targetBox = canvas.findComponentForNode (target))
                canvas.addConnection (box, targetBox, c.targetPort, c.sourcePort);
    // A cable from the node to itself was already drawn from the outputs, so it is skipped here
    // and not drawn twice.
    for (const auto& c : node->getInputs())
        if (auto* source = project.findNode (c.sourceId); source != nullptr && source != node && portsOk (c))
            if (auto* sourceBox = canvas.findComponentForNode (source))
                canvas.addConnection (sourceBox, box, c.targetPort, c.sourcePort);
    if (wasSelected)
        canvas.addToSelection (box);
    // The refresh comes last, when the box and its cables are in place.
    canvas.refreshConnections();
    return true;
}

} // namespace orvel
