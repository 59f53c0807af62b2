/*
 * Derives the ports of a collapsed group from the project's cables and draws its box. rebuildPorts
 * does the work: it gathers the members, lists the cables that cross the group's border, and from
 * these sets the port counts, the port kinds and the height. The kind and colour getters and the
 * body text read those stored results, so they reflect the project as it was at the last rebuild.
 * Cables whose other end is not found in the project are left out of the lists.
 */
#include "ui/canvas/boxes/GroupNodeComponent.h"

#include "composition/nodes/GroupNode.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <set>

namespace orvel
{

namespace
{
/** The highest port the boundary node's cables use on either side, or -1. */
int groupBoundaryHighestPort (const CompositionNode& boundary)
{
    int highest = -1;
    for (const auto& c : boundary.getInputs())
        highest = std::max (highest, c.targetPort);
    for (const auto& c : boundary.getOutputs())
        highest = std::max (highest, c.sourcePort);
    // Capped one below maxPorts because callers add 1 to turn the port into a count; -1 becomes 0
    // ports that way.
    return std::min (highest, GroupNodeComponent::maxPorts - 1);
}

PortKind groupKindAt (const std::vector<PortKind>& kinds, int port) noexcept
{
    return port >= 0 && port < (int) kinds.size() ? kinds[(size_t) port] : PortKind::notes;
}
} // namespace

GroupNodeComponent::GroupNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), group (dynamic_cast<GroupNode*> (nodeToShow))
{
    setSize (160, 70);
}

void GroupNodeComponent::rebuildPorts (const OrvelProject* project)
{
    externalInputs.clear();
    externalOutputs.clear();
    if (group == nullptr || project == nullptr)
    {
        numInputs = numOutputs = 0;
        return;
    }

    // Each member once, in child order; the group itself is never its own member.
    std::vector<CompositionNode*> members;
    // Holding the group's own id from the start makes the loop skip the group as well as repeated
    // children. The later comparison with group tests the node found, not the id's text.
    std::set<juce::String> seen { group->getIdText() };
    CompositionNode* groupInput = nullptr;
    CompositionNode* groupOutput = nullptr;
    for (const auto& childId : group->getChildren())
    {
        if (! seen.insert (childId).second)
            continue;
        auto* member = project->findNode (juce::Uuid (childId));
        if (member == nullptr || member == group)
            continue;
        members.push_back (member);
        if (member->getNodeType() == toInt (NodeType::groupInput))
            groupInput = member;
        else if (member->getNodeType() == toInt (NodeType::groupOutput))
            groupOutput = member;
    }
    // The Group Input and Output nodes carry the group's cables; they are not its modules.
    numModules = (int) members.size() - (groupInput != nullptr ? 1 : 0) - (groupOutput != nullptr ? 1 : 0);

    const auto portOk = [] (int port) { return port >= 0 && port < maxPorts; };

    // With a Group Input present, the cables into it from outside are the group's inputs, and
    // their kind is that of the source's output.
    if (groupInput != nullptr)
        for (const auto& c : groupInput->getInputs())
            if (auto* source = project->findNode (c.sourceId); source != nullptr && portOk (c.sourcePort))
                externalInputs.push_back ({ source, groupInput, c.sourcePort, source->getOutputKind() });

    if (groupOutput != nullptr)
        for (const auto& c : groupOutput->getOutputs())
            if (auto* target = project->findNode (c.targetId); target != nullptr && portOk (c.targetPort))
            {
                // The kind comes from inside the group: a cable leaving port 2 of the Group Output
                // takes the output kind of the node feeding its port 2. Without such a feeder it
                // stays notes.
                PortKind kind = PortKind::notes;
                for (const auto& in : groupOutput->getInputs())
                    if (in.targetPort == c.sourcePort)
                    {
                        if (auto* feeder = project->findNode (in.sourceId))
                            kind = feeder->getOutputKind();
                        break;
                    }
                externalOutputs.push_back ({ target, groupOutput, c.targetPort, kind });
            }

    // A group without boundary nodes shows the cables that run between a member and a node outside
    // it.
    if (groupInput == nullptr && groupOutput == nullptr)
    {
        // Filled completely before the cables are looked at; otherwise a cable to a later member
        // would pass for an external one.
        std::set<juce::Uuid> memberIds;
        for (auto* m : members)
            memberIds.insert (m->getId());
        for (auto* m : members)
        {
            for (const auto& c : m->getInputs())
                if (memberIds.count (c.sourceId) == 0 && portOk (c.sourcePort))
                    if (auto* source = project->findNode (c.sourceId))
                        externalInputs.push_back ({ source, m, c.sourcePort, source->getOutputKind() });
            for (const auto& c : m->getOutputs())
                if (memberIds.count (c.targetId) == 0 && portOk (c.targetPort))
                    if (auto* target = project->findNode (c.targetId))
                        externalOutputs.push_back ({ target, m, c.targetPort, m->getOutputKind() });
        }
    }

    // The larger of two needs: one outside cable gives 1, but if the Group Input's cables reach
    // port 2, three ports are shown. Both values stay within maxPorts.
    numInputs = std::min ((int) externalInputs.size(), maxPorts);
    if (groupInput != nullptr)
        numInputs = std::max (numInputs, 1 + groupBoundaryHighestPort (*groupInput));
    numOutputs = std::min ((int) externalOutputs.size(), maxPorts);
    if (groupOutput != nullptr)
        numOutputs = std::max (numOutputs, 1 + groupBoundaryHighestPort (*groupOutput));

    // Sized to the port count and reset to notes, which remains for a port whose kind can't be
    // found.
    outputKinds.assign ((size_t) numOutputs, PortKind::notes);
    for (int i = 0; i < numOutputs; ++i)
    {
        // Ports are filled from the external cables in list order, and those beyond the list from
        // the cables inside. With three ports and one external cable, port 0 uses that cable,
        // while 1 and 2 look for a cable into the same port of the Group Output.
        if (i < (int) externalOutputs.size())
            outputKinds[(size_t) i] = externalOutputs[(size_t) i].kind;
        else if (groupOutput != nullptr)
            for (const auto& c : groupOutput->getInputs())
                if (c.targetPort == i)
                    if (auto* source = project->findNode (c.sourceId))
                    {
                        outputKinds[(size_t) i] = source->getOutputKind();
                        break;
                    }
    }
    inputKinds.assign ((size_t) numInputs, PortKind::notes);
    for (int i = 0; i < numInputs; ++i)
    {
        if (i < (int) externalInputs.size())
            inputKinds[(size_t) i] = externalInputs[(size_t) i].kind;
        else if (groupInput != nullptr)
            for (const auto& c : groupInput->getOutputs())
                if (c.sourcePort == i)
                    if (auto* target = project->findNode (c.targetId))
                    {
                        // Nothing outside feeds this port, so it takes the kind that the node
                        // behind it accepts.
                        inputKinds[(size_t) i] = target->getInputKind();
                        break;
                    }
    }

    // The fuller side sets the height: two ports (36) keep 70, three give 54 + 30 = 84.
    const int m = std::max (numInputs, numOutputs);
    setSize (160, 18 * m <= 40 ? 70 : 18 * m + 30);
}

PortKind GroupNodeComponent::getInputPortKind (int port) const noexcept  { return groupKindAt (inputKinds, port); }
PortKind GroupNodeComponent::getOutputPortKind (int port) const noexcept { return groupKindAt (outputKinds, port); }

juce::Colour GroupNodeComponent::getAccentColour() const { return ThemePalette::getGroupNodeColour(); }

juce::Colour GroupNodeComponent::getInputPortColour (int port) const  { return colourForPortKind (toInt (getInputPortKind (port))); }
juce::Colour GroupNodeComponent::getOutputPortColour (int port) const { return colourForPortKind (toInt (getOutputPortKind (port))); }

juce::StringArray GroupNodeComponent::getBodyLines() const
{
    if (group == nullptr)
        return {};
    // A negative numModules falls back to the plain number of children, which counts boundary
    // nodes too.
    const int count = numModules >= 0 ? numModules : group->getChildren().size();
    return { juce::String (count) + (count == 1 ? " module" : " modules"), "Double-click to explore" };
}

void GroupNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto lines = getBodyLines();
    if (lines.isEmpty())
        return;
    const float w = std::max (area.getWidth() - 8.0f, 0.0f);
    const float h = std::max (area.getHeight() - 2.0f, 0.0f);
    // Never more than h, so the second line's height, h - first, can't fall below 0: an area 30
    // high gives 15 and 13.
    const float first = std::min (h, 15.0f);
    g.setColour (ThemePalette::getTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    g.drawText (lines[0], juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 1.0f, w, first), juce::Justification::centredLeft, true);
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
    g.drawText (lines[1], juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 1.0f + first, w, h - first),
                juce::Justification::centredLeft, true);
}

} // namespace orvel
