/*
 * Wraps a set of project nodes in a new group, or dissolves a group again, while keeping the
 * cables that cross its border. Grouping splits a crossing cable in two at a port node, on a
 * channel of its own; ungrouping follows those channels back and joins the outer ends directly.
 * Both work on node pointers looked up by id in the project and fill a GroupingResult, whose
 * status text is set on refusal as well as on success. Mixer channels are saved before cables come
 * down and restored after the new ones are up, and that order must hold.
 */
#include "core/project/OrvelProject.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/MixerNode.h"
#include "base/Logger.h"

#include <set>

namespace orvel
{
namespace
{

// An empty id stands for a node in no group, and gives null. An id that belongs to another kind of
// node gives null too, because of the cast.
GroupNode* findGroup (const OrvelProject& project, const juce::String& idText)
{
    if (idText.isEmpty())
        return nullptr;
    return dynamic_cast<GroupNode*> (project.findNode (juce::Uuid (idText)));
}

/** Records one cable on both of its ends. */
void addRecords (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
{
    const NodeConnection c { source.getId(), target.getId(), sourcePort, targetPort };
    source.addOutputConnection (c);
    target.addInputConnection (c);
}

// One cable to be made once the port nodes are gone. It holds ids rather than pointers, so the
// ends are looked up again after nodes have been removed.
struct DirectCable
{
    juce::Uuid sourceId, targetId;
    int sourcePort = 0, targetPort = 0;
};

/** A Mixer channel whose cable is taken down and made again. Taking a cable off the Mixer resets
    and forgets its channel; kept here, the channel comes back with its id and settings. */
struct KeptChannel
{
    MixerNode* mixer = nullptr;
    int port = 0;
    MixerNode::ChannelState state;
};

// Must run before the cable is taken off, since it copies the state the channel has at that
// moment. Targets that aren't Mixers, and ports without a channel, are passed over.
void keepChannel (std::vector<KeptChannel>& kept, CompositionNode* target, int port)
{
    auto* mixer = dynamic_cast<MixerNode*> (target);
    if (mixer == nullptr || ! mixer->hasChannel (port))
        return;
    // The first copy wins. If two cables lead to the same channel, a second copy would be taken
    // after the first disconnect and could hold the reset state.
    for (const auto& k : kept)
        if (k.mixer == mixer && k.port == port)
            return;
    kept.push_back ({ mixer, port, mixer->getChannelState (port) });
}

/** Puts the kept channels back and has the engine play them as stored: the channel slots of the
    tracks that now feed them, and their bus sends. */
void restoreChannels (OrvelProject& project, const std::vector<KeptChannel>& kept)
{
    if (kept.empty())
        return;
    // Channel states go back first, because the two calls below work from what the Mixers then
    // hold.
    for (const auto& k : kept)
        k.mixer->restoreChannel (k.port, k.state);
    project.syncMixerChannels();
    project.reconnectBusSendsAfterLoad();
}

} // namespace

OrvelProject::GroupingResult OrvelProject::groupNodes (const juce::Array<CompositionNode*>& chosen,
                                                        const juce::String& groupName,
                                                        const std::function<float (const CompositionNode&)>& boxWidth)
{
    GroupingResult result;

    // Drops nulls, repeats, pointers the project doesn't own, Mixers and Groups. The minimum of
    // two is checked on what remains, so choosing one node and a Mixer is refused before anything
    // is changed.
    juce::Array<CompositionNode*> candidates;
    for (auto* node : chosen)
        if (node != nullptr && findNode (node->getId()) == node && ! candidates.contains (node)
            && dynamic_cast<MixerNode*> (node) == nullptr && dynamic_cast<GroupNode*> (node) == nullptr)
            candidates.add (node);

    if (candidates.size() < 2)
    {
        result.status = "Select 2+ nodes to group";
        return result;
    }

    std::set<juce::Uuid> inside;
    for (auto* node : candidates)
        inside.insert (node->getId());
    // An id the project can't find counts as neither inside nor outside, so a stale record creates
    // no port node.
    const auto isOutside = [&] (const juce::Uuid& id) { return inside.count (id) == 0 && findNode (id) != nullptr; };

    float sumX = 0.0f, sumY = 0.0f, minX = candidates.getFirst()->posX, maxRight = -std::numeric_limits<float>::max();
    bool entering = false, leaving = false;
    for (auto* node : candidates)
    {
        sumX += node->posX;
        sumY += node->posY;
        minX = juce::jmin (minX, node->posX);
        // Starts from the lowest float so that the first node always sets it, even at a negative
        // position. With nodes at x 100 and 300, both 160 wide, maxRight is 460: the output port
        // node lands at 500 and the input one at -100.
        maxRight = juce::jmax (maxRight, node->posX + (boxWidth ? boxWidth (*node) : defaultNodeBoxWidth));
        for (const auto& c : node->getInputs())
            entering = entering || isOutside (c.sourceId);
        for (const auto& c : node->getOutputs())
            leaving = leaving || isOutside (c.targetId);
    }
    const auto count = (float) candidates.size();
    const float meanX = sumX / count, meanY = sumY / count;

    // The new group takes the place of its members in the group they were shown in.
    const auto parentId = candidates.getFirst()->groupId;
    // Taken from the first candidate alone. If its id finds no group, the new group gets an empty
    // groupId instead of carrying the dead id on.
    auto* parent = findGroup (*this, parentId);

    auto* group = static_cast<GroupNode*> (addNode (std::make_unique<GroupNode>()));
    group->name = groupName;
    group->posX = meanX;
    group->posY = meanY;
    group->groupId = parent != nullptr ? parentId : juce::String();
    const auto groupIdText = group->getId().toString();

    for (auto* node : candidates)
    {
        if (parent != nullptr)
            parent->removeChild (node->getId().toString());
        node->groupId = groupIdText;
        group->addChild (node->getId().toString());
    }
    if (parent != nullptr)
        parent->addChild (groupIdText);

    // The replaced direct cables are taken down in the engine too, so that playback follows the
    // cables the model now holds (through the port nodes) and nothing plays twice.
    std::vector<NodeConnection> entryCables, exitCables;
    std::vector<KeptChannel> keptChannels;
    GroupInputNode* input = nullptr;
    if (entering)
    {
        input = static_cast<GroupInputNode*> (addNode (std::make_unique<GroupInputNode>()));
        input->posX = minX - 200.0f;
        input->posY = meanY;
        input->groupId = groupIdText;
        group->addChild (input->getId().toString());
        ++result.conduits;

        for (auto* node : candidates)
        {
            // A copy, since the loop takes records off this node and adds new ones while it runs.
            const auto cables = node->getInputs();
            for (const auto& c : cables)
            {
                // The port node isn't in the inside set, so isOutside would accept it; the
                // comparison with input keeps a cable that has already been rerouted from being
                // split again.
                auto* source = isOutside (c.sourceId) ? findNode (c.sourceId) : nullptr;
                if (source == nullptr || source == input)
                    continue;
                // The count of outputs so far is the next free channel: the first crossing cable
                // gets 0, the second 1. Both halves carry this number, and ungroupNode relies on
                // it to match them.
                const int channel = (int) input->getOutputs().size();
                disconnectNodes (source, node, c.sourcePort, c.targetPort, 0);
                addRecords (*source, c.sourcePort, *input, channel);
                addRecords (*input, channel, *node, c.targetPort);
            }
        }
        // Taken after the loop, so it lists the outer halves with their final channels.
        entryCables = input->getInputs();
    }

    GroupOutputNode* output = nullptr;
    if (leaving)
    {
        output = static_cast<GroupOutputNode*> (addNode (std::make_unique<GroupOutputNode>()));
        output->posX = maxRight + 40.0f;
        output->posY = meanY;
        output->groupId = groupIdText;
        group->addChild (output->getId().toString());
        ++result.conduits;

        for (auto* node : candidates)
        {
            const auto cables = node->getOutputs();
            for (const auto& c : cables)
            {
                auto* target = isOutside (c.targetId) ? findNode (c.targetId) : nullptr;
                if (target == nullptr || target == output || target == input)
                    continue;
                const int channel = (int) output->getInputs().size();
                // Has to come before the disconnect, which resets the channel if the target is a
                // Mixer.
                keepChannel (keptChannels, target, c.targetPort);
                disconnectNodes (node, target, c.sourcePort, c.targetPort, 0);
                addRecords (*node, c.sourcePort, *output, channel);
                addRecords (*output, channel, *target, c.targetPort);
            }
        }
        exitCables = output->getOutputs();
    }

    // Engine connections wait until the records of both port nodes are complete. The loops run
    // over copies, so they don't depend on the nodes' own lists staying unchanged.
    for (const auto& c : entryCables)
        connectNodes (findNode (c.sourceId), input, 0);
    for (const auto& c : exitCables)
        connectNodes (output, findNode (c.targetId), 0);
    restoreChannels (*this, keptChannels);

    ORVEL_LOG_INFO ("OrvelProject::groupNodes: '%s' holds %d nodes, %d entering and %d leaving cables",
                    groupName.toRawUTF8(), candidates.size(), (int) entryCables.size(), (int) exitCables.size());
    result.done = true;
    result.group = group;
    result.members = candidates;
    result.status = "Grouped " + juce::String (candidates.size()) + " nodes";
    return result;
}

// Refuses null, a pointer the project doesn't own, and a node that isn't a Group, leaving the
// project as it was.
OrvelProject::GroupingResult OrvelProject::ungroupNode (CompositionNode* node)
{
    GroupingResult result;
    auto* group = node != nullptr && findNode (node->getId()) == node ? dynamic_cast<GroupNode*> (node) : nullptr;
    if (group == nullptr)
    {
        result.status = "Select a Group node to ungroup";
        return result;
    }

    // The members: the listed ids (each once; the group itself never) and any node that names
    // the group without being listed, so that no node is left inside a group that is gone.
    const auto groupIdText = group->getId().toString();
    juce::Array<CompositionNode*> members;
    // A listed id counts only if the node also names this group as its own; a stale entry for a
    // node that has since moved elsewhere is ignored.
    for (const auto& childId : group->getChildren())
        if (auto* member = findNode (juce::Uuid (childId)); member != nullptr && member != group && ! members.contains (member)
                                                             && member->groupId == groupIdText)
            members.add (member);
    for (const auto& n : getNodes())
        if (n.get() != group && n->groupId == groupIdText && ! members.contains (n.get()))
            members.add (n.get());

    juce::Array<CompositionNode*> conduits;
    for (auto* member : members)
        if (dynamic_cast<GroupInputNode*> (member) != nullptr || dynamic_cast<GroupOutputNode*> (member) != nullptr)
            conduits.add (member);
    // An unknown id gives a null pointer, which is never in the list, so it counts as no conduit.
    const auto isConduit = [&] (const juce::Uuid& id) { return conduits.contains (findNode (id)); };

    // Cables through the port nodes become direct cables again; one that runs from the Group
    // Input straight to the Group Output joins the outside source to the outside target.
    std::vector<DirectCable> direct;
    // Follows one channel out of a port node and adds a direct cable for each target, so a channel
    // that fans out gives several. Example: A port 1 enters on channel 0, which feeds B port 2;
    // the result is A port 1 to B port 2. The lambda receives itself as the last argument in order
    // to recurse.
    const auto outsideTargetsOf = [&] (CompositionNode& conduit, int channel, const juce::Uuid& sourceId, int sourcePort,
                                       const auto& self) -> void
    {
        for (const auto& out : conduit.getOutputs())
        {
            if (out.sourcePort != channel || findNode (out.targetId) == nullptr)
                continue;
            auto* next = findNode (out.targetId);
            if (isConduit (out.targetId))
            {
                // Only the step from input to output is followed, with the target port as the next
                // channel. That limits the recursion to one level, so cables looped between port
                // nodes can't make it run on.
                if (dynamic_cast<GroupOutputNode*> (next) != nullptr && dynamic_cast<GroupInputNode*> (&conduit) != nullptr)
                    self (*next, out.targetPort, sourceId, sourcePort, self);
                continue;
            }
            direct.push_back ({ sourceId, out.targetId, sourcePort, out.targetPort });
        }
    };

    // Starts from sources that aren't port nodes: outside nodes for the input side, members for
    // the output side. A cable between two port nodes is reached through the recursion instead,
    // and so isn't counted twice.
    for (auto* conduit : conduits)
        for (const auto& in : conduit->getInputs())
            if (findNode (in.sourceId) != nullptr && ! isConduit (in.sourceId))
                outsideTargetsOf (*conduit, in.targetPort, in.sourceId, in.sourcePort, outsideTargetsOf);

    ORVEL_LOG_INFO ("Ungrouping '%s': %d children, %d conduits, %d direct cables", group->name.toRawUTF8(),
                    members.size(), conduits.size(), (int) direct.size());

    // The Mixer channels the port nodes fed are the ones the direct cables feed again.
    std::vector<KeptChannel> keptChannels;
    // Done while the port nodes still feed the Mixers; removing them below takes those cables off.
    for (const auto& cable : direct)
        keepChannel (keptChannels, findNode (cable.targetId), cable.targetPort);

    for (auto* conduit : conduits)
    {
        // Leaves the list before the node is removed, so that neither the loops below nor
        // result.members holds a pointer to a removed node.
        members.removeFirstMatchingValue (conduit);
        removeNode (conduit);
    }

    const auto parentId = group->groupId;
    auto* parent = findGroup (*this, parentId);
    // A group that names itself as parent would otherwise hand its members back to the group about
    // to be removed.
    if (parent == group)
        parent = nullptr;
    for (auto* member : members)
    {
        member->groupId = parent != nullptr ? parentId : juce::String();
        if (parent != nullptr)
            parent->addChild (member->getId().toString());
    }
    if (parent != nullptr)
        parent->removeChild (groupIdText);
    removeNode (group);

    for (const auto& cable : direct)
    {
        auto* source = findNode (cable.sourceId);
        auto* target = findNode (cable.targetId);
        // Counts the cables addConnection accepted, so directCables can be lower than the number
        // collected.
        if (source != nullptr && target != nullptr
            && addConnection (source, cable.sourcePort, target, cable.targetPort) == ConnectionResult::connected)
            ++result.directCables;
    }
    restoreChannels (*this, keptChannels);

    result.done = true;
    result.members = members;
    result.conduits = conduits.size();
    result.status = "Ungrouped " + juce::String (members.size()) + " nodes";
    return result;
}

} // namespace orvel
