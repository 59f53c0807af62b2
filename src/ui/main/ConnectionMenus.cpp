/*
 * Builds the lists behind the connect and disconnect menus of a node and turns them into popup
 * menus. Each list is a vector of choices, and a menu item's id is the position of its choice plus
 * one. The caller must therefore look up the result in the same unchanged vector the menu was made
 * from. Nothing here alters the project.
 */
#include "ui/main/ConnectionMenus.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace orvel
{

namespace
{
// Group nodes and their input and output nodes are exempt from the port kind check in
// buildConnectChoices.
bool menuIsGroupType (const CompositionNode& node) noexcept
{
    const int t = node.getNodeType();
    return t == toInt (NodeType::group) || t == toInt (NodeType::groupInput) || t == toInt (NodeType::groupOutput);
}

/** Whether the canvas's current view lists the node as a target. */
bool menuPassesGroupFilter (const CompositionNode& node, const juce::String& viewedGroupId)
{
    // With no group open, nodes outside any group qualify, and so do group nodes. Inside a group,
    // its members qualify, and so does the node whose id is that of the group.
    if (viewedGroupId.isEmpty())
        return node.groupId.isEmpty() || node.getNodeType() == toInt (NodeType::group);
    return node.groupId == viewedGroupId || node.getIdText() == viewedGroupId;
}

const juce::String menuSidechainSuffix = juce::String::fromUTF8 (" \xe2\x80\x94 Sidechain");
const juce::String menuMidiInSuffix = juce::String::fromUTF8 (" \xe2\x80\x94 MIDI in");
const juce::String menuOutArrow = juce::String::fromUTF8 ("\xe2\x86\x92 ");
const juce::String menuInArrow = juce::String::fromUTF8 ("\xe2\x86\x90 ");
} // namespace

// Gives 0 for the main input, 1 for a sidechain and 2 for MIDI. The port number alone cannot tell:
// port 1 is MIDI on a plugin without a sidechain.
int ConnectionMenus::inputClassOf (const OrvelProject& project, int targetPort, const juce::Uuid& targetId)
{
    // Only the target matters to the question, so the source side of the probe carries no meaning.
    const NodeConnection probe { {}, targetId, 0, targetPort };
    if (project.isSidechainConnection (probe))
        return 1;
    if (project.isMidiInputConnection (probe))
        return 2;
    return 0;
}

// The port counts come from the canvas components, so a node without a component there can be
// neither source nor target.
std::vector<ConnectionMenus::ConnectChoice> ConnectionMenus::buildConnectChoices (const OrvelProject& project,
                                                                                   const NodeCanvas& canvas,
                                                                                   const CompositionNode& node)
{
    std::vector<ConnectChoice> choices;
    auto* box = canvas.findComponentForNode (&node);
    if (box == nullptr || box->getNumOutputs() < 1)
        return choices;

    // Keyed by input class rather than target port, so an existing connection hides a choice for
    // the same kind of input even if the port numbers differ.
    std::set<std::tuple<int, juce::String, int>> existing;
    for (const auto& c : node.getOutputs())
        existing.insert ({ (int) c.sourcePort, c.targetId.toString(), inputClassOf (project, c.targetPort, c.targetId) });

    const auto offer = [&] (int sourcePort, const CompositionNode& target, juce::String label, int targetPort, int inputClass)
    {
        if (existing.count ({ sourcePort, target.getId().toString(), inputClass }) == 0)
            choices.push_back ({ std::move (label), target.getId(), sourcePort, targetPort });
    };

    const int outputs = box->getNumOutputs();
    for (const auto& candidate : project.getNodes())
    {
        if (candidate == nullptr || candidate.get() == &node || ! menuPassesGroupFilter (*candidate, canvas.getViewedGroupId()))
            continue;
        auto* targetBox = canvas.findComponentForNode (candidate.get());
        if (targetBox == nullptr || targetBox->getNumInputs() < 1)
            continue;

        // The cast gives null for nodes that are not plugins, and both flags are then false.
        auto* effect = dynamic_cast<const PluginNode*> (candidate.get());
        const bool sidechain = effect != nullptr && effect->hasSidechainInput();
        const bool midiIn = effect != nullptr && effect->hasMidiInput();

        for (int p = 0; p < outputs; ++p)
        {
            const auto k = node.getOutputPortKind (p);
            // The main input needs matching kinds, except for group types and for control outputs
            // into a node that accepts a sequencer.
            if (menuIsGroupType (node) || menuIsGroupType (*candidate) || k == candidate->getInputKind()
                || (k == PortKind::control && candidate->acceptsSequencer()))
                offer (p, *candidate, candidate->name, 0, 0);
            // Not an alternative to the main input: an audio output may get two entries for the
            // same plugin, on ports 0 and 1.
            if (k == PortKind::audio && sidechain)
                offer (p, *candidate, candidate->name + menuSidechainSuffix, 1, 1);
            // The MIDI input follows the sidechain, so it is port 2 on plugins with one and port 1
            // on the others.
            if (k == PortKind::notes && midiIn)
                offer (p, *candidate, candidate->name + menuMidiInSuffix, sidechain ? 2 : 1, 2);
        }
    }

    // Sorted by source port, then by label with case counted, so capitals come before small
    // letters. Nodes with equal names keep their project order.
    std::stable_sort (choices.begin(), choices.end(), [] (const ConnectChoice& a, const ConnectChoice& b)
    {
        if (a.sourcePort != b.sourcePort)
            return a.sourcePort < b.sourcePort;
        return a.label.compare (b.label) < 0;
    });
    return choices;
}

juce::PopupMenu ConnectionMenus::makeConnectMenu (const std::vector<ConnectChoice>& choices, const CompositionNode& node,
                                                  int numOutputs)
{
    juce::PopupMenu menu;
    if (numOutputs <= 1)
    {
        // Ids start at 1 because a popup menu returns 0 when it is dismissed without a choice.
        for (size_t i = 0; i < choices.size(); ++i)
            menu.addItem ((int) i + 1, choices[i].label);
        return menu;
    }

    for (int port = 0; port < numOutputs; ++port)
    {
        juce::PopupMenu sub;
        // The id is the position in the whole list, not in the submenu, so it is unique across
        // submenus. With two choices on port 0, the first item of port 1 has id 3.
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].sourcePort == port)
                sub.addItem ((int) i + 1, choices[i].label);
        // A port with nothing to offer gets no submenu.
        if (sub.getNumItems() == 0)
            continue;
        auto title = node.getOutputPortName (port);
        if (title.isEmpty())
            title = "Port " + juce::String (port + 1);
        menu.addSubMenu (title, sub);
    }
    return menu;
}

// Lists outgoing connections first, then incoming ones. Each choice is stored from source to
// target whichever end the node is, and connections whose other node is not found are left out.
std::vector<ConnectionMenus::DisconnectChoice> ConnectionMenus::buildDisconnectChoices (const OrvelProject& project,
                                                                                         const CompositionNode& node)
{
    std::vector<DisconnectChoice> choices;
    const auto withPort = [] (juce::String label, const CompositionNode& source, int sourcePort)
    {
        if (const auto portName = source.getOutputPortName (sourcePort); portName.isNotEmpty())
            label << " (" << portName << ")";
        return label;
    };

    for (const auto& c : node.getOutputs())
        if (auto* target = project.findNode (c.targetId))
            choices.push_back ({ withPort (menuOutArrow + target->name, node, c.sourcePort),
                                 node.getId(), target->getId(), c.sourcePort, c.targetPort });

    // The port belongs to the other node here, so its name is read from the source.
    for (const auto& c : node.getInputs())
        if (auto* source = project.findNode (c.sourceId))
            choices.push_back ({ withPort (menuInArrow + source->name, *source, c.sourcePort),
                                 source->getId(), node.getId(), c.sourcePort, c.targetPort });
    return choices;
}

juce::PopupMenu ConnectionMenus::makeDisconnectMenu (const std::vector<DisconnectChoice>& choices)
{
    juce::PopupMenu menu;
    for (size_t i = 0; i < choices.size(); ++i)
        menu.addItem ((int) i + 1, choices[i].label);
    return menu;
}

} // namespace orvel
