/*
 * Keeps an ordered list of member ids and saves it as an extra child after the base node's data.
 * Only this list changes here, so whoever adds or removes a member must also update that node's
 * groupId.
 */
#include "composition/nodes/GroupNode.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
namespace GroupNodeKeys
{
const juce::Identifier children ("Children");
const juce::Identifier child ("Child");
const juce::Identifier id ("id");
} // namespace GroupNodeKeys
} // namespace

GroupNode::GroupNode()
    : CompositionNode (toInt (NodeType::group))
{
    name = "Group";
}

void GroupNode::addChild (const juce::String& childId)
{
    children.addIfNotAlreadyThere (childId);
}

bool GroupNode::hasChild (const juce::String& childId) const
{
    return children.contains (childId);
}

void GroupNode::removeChild (const juce::String& childId)
{
    children.removeString (childId);
}

juce::ValueTree GroupNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    juce::ValueTree list (GroupNodeKeys::children);
    for (const auto& childId : children)
    {
        juce::ValueTree entry (GroupNodeKeys::child);
        entry.setProperty (GroupNodeKeys::id, childId, nullptr);
        list.appendChild (entry, nullptr);
    }
    // Appended even when the group is empty.
    tree.appendChild (list, nullptr);
    return tree;
}

void GroupNode::restoreState (const juce::ValueTree& tree)
{
    // The base call does not touch the member list, so the list is cleared separately to replace
    // the old members on a live node.
    CompositionNode::restoreState (tree);
    children.clear();
    for (const auto& entry : tree.getChildWithName (GroupNodeKeys::children))
    {
        const auto childId = readTreeString (entry, GroupNodeKeys::id);
        // Duplicates in the tree are kept, unlike in addChild; removeChild later removes them
        // together.
        if (childId.isNotEmpty())
            children.add (childId);
    }
}

} // namespace orvel
