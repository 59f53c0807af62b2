#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class CompositionNode;
class NodeCanvas;
class OrvelProject;

/** Makes a node's box on the canvas again after its ports changed (a Plugin node that became a
    MIDI effect or stopped being one), with the cables its connection records describe. */
class PluginNodeBoxRebuild
{
public:
    /** Finds the node by id (nothing when the project no longer holds it), replaces its box and
        draws its cables again; returns whether a box was made. */
    static bool rebuild (NodeCanvas& canvas, OrvelProject& project, const juce::Uuid& nodeId);
};

} // namespace orvel
