#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

class CompositionNode;
class NodeCanvas;
class OrvelProject;

/** The keyboard connect and disconnect menus as data. A choice names its nodes by id, never by
    pointer: the graph can change while a menu is open, so whoever acts on a choice finds the
    nodes again and does nothing when one is gone. Message thread only. */
struct ConnectionMenus
{
    /** One target of the node being connected. */
    struct ConnectChoice
    {
        juce::String label;
        juce::Uuid targetId;
        int sourcePort = 0;
        int targetPort = 0;
    };

    /** One cable of the node, outgoing or incoming. */
    struct DisconnectChoice
    {
        juce::String label;
        juce::Uuid sourceId, targetId;
        int sourcePort = 0;
        int targetPort = 0;
    };

    /** Every cable the node could still make from one of its outputs, sorted by source port and
        then by label: a plain choice per compatible target, " — Sidechain" and " — MIDI in"
        choices where the target has those inputs. Targets are the nodes with a box and an input
        in the group the canvas shows; choices matching an existing cable are left out. */
    static std::vector<ConnectChoice> buildConnectChoices (const OrvelProject& project, const NodeCanvas& canvas,
                                                           const CompositionNode& node);

    /** The menu of those choices (item id = 1-based position): flat for a box with one output,
        else one sub-menu per output port, titled with the port's name or "Port " + number. */
    static juce::PopupMenu makeConnectMenu (const std::vector<ConnectChoice>& choices, const CompositionNode& node,
                                            int numOutputs);

    /** The node's cables: outgoing ones ("→ " + target) first, then incoming ("← " + source),
        each with " (port name)" when the source's output port has a name. */
    static std::vector<DisconnectChoice> buildDisconnectChoices (const OrvelProject& project, const CompositionNode& node);

    static juce::PopupMenu makeDisconnectMenu (const std::vector<DisconnectChoice>& choices);

    /** The class of an existing cable into a target: 1 sidechain, 2 MIDI input, 0 otherwise. */
    static int inputClassOf (const OrvelProject& project, int targetPort, const juce::Uuid& targetId);
};

} // namespace orvel
