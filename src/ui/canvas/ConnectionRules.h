#pragma once

#include "composition/nodes/NodeConnection.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

class CompositionNode;
class NodeComponent;
class PluginNode;

/** What a cable from an output to an input would really do. */
struct ConnectionCheck
{
    bool ok = false;
    int inputPort = 0;     // the input the cable would use (initially the requested one)
    int kind = 0;          // the port kind it carries: 0 notes, 1 audio, 2 control
    juce::String message;  // the refusal, in words; empty when there is none
};

/** Which cables the canvas allows between two boxes' ports, and where one really lands (an
    effect's MIDI input, a free Mixer channel ...). Reads the boxes and their nodes; changes
    nothing. */
class ConnectionRules
{
public:
    /** Checks a cable from a source output to a destination input and resolves the input it
        would really use. */
    static ConnectionCheck validateConnection (NodeComponent* source, int outputPort, NodeComponent* destination, int inputPort);
    /** The smallest port n >= 0 that no record uses on the target side (or the source side). */
    static int lowestUnusedPort (const std::vector<NodeConnection>& connections, bool targetSide);
    /** The kind a box offers on one output (group boxes: the kind they list). */
    static int outputKindOf (const NodeComponent& box, int outputPort);
    /** Whether the node is a group or one of its boundary nodes. */
    static bool isGroupType (const CompositionNode& node) noexcept;
    /** An effect whose plug-in exists and plays on one output pair (the kind with sidechain and
        MIDI inputs); null for any other node. */
    static const PluginNode* plainEffect (const CompositionNode* node);
};

} // namespace orvel
