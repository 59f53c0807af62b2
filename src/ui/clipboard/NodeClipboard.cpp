/*
 * Turns the selected canvas nodes into prefixed XML text and turns such text back into nodes.
 * Copying picks a form by what is selected, writes the save trees into one process-wide string and
 * leaves that string alone when there is nothing to copy. Cutting copies first and then deletes
 * through the main window. Pasting tells the two forms apart by prefix, parses the XML, shifts the
 * positions and hands a list to the inserter, which gives out the new ids and makes nodes and
 * cables.
 */
#include "ui/clipboard/NodeClipboard.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "core/presets/PresetFiles.h"
#include "core/project/OrvelProject.h"
#include "base/TreeValues.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/main/MainComponent.h"

#include <cmath>
#include <set>

namespace orvel
{

namespace
{
const juce::Identifier clipboardConnectionsType ("Connections");

// A function-local static is built at first use, so the text exists however early another static
// object asks for it.
juce::String& clipboardText()
{
    static juce::String text;
    return text;
}

/** Pasting the same text again moves each further set another 40 px right and down, so that no
    set lies exactly over the one before. */
float nextPasteShift (const juce::String& text)
{
    // The count compares contents and moves on at each call, so call this once per paste. Three
    // pastes of one text give 0, 40 and 80; with the inserter's own 40 the sets land 40, 80 and
    // 120 px from the copied nodes.
    static juce::String lastText;
    static int repeats = 0;
    repeats = text == lastText ? repeats + 1 : 0;
    lastText = text;
    return 40.0f * (float) repeats;
}

void shiftPositions (juce::ValueTree& list, float shift)
{
    if (shift == 0.0f)
        return;
    // A ValueTree is a handle to shared data, so setting a property on the loop's copy changes the
    // list itself. A missing or non-finite position counts as 100 before the shift is added.
    for (auto child : list)
        for (const auto* key : { "posX", "posY" })
        {
            const float value = readTreeFloat (child, key, 100.0f);
            child.setProperty (key, (std::isfinite (value) ? value : 100.0f) + shift, nullptr);
        }
}

bool isMixer (const CompositionNode& node)
{
    return node.getNodeType() == (int) NodeType::mixer;
}

/** The node's save tree with only the cables whose target is among the copied ids. */
juce::ValueTree treeWithCablesInside (const CompositionNode& node, const std::set<juce::String>& ids)
{
    auto tree = saveNodeForTransfer (node);
    auto cables = tree.getChildWithName (clipboardConnectionsType);
    // Runs backwards because removing a cable renumbers those after it. Going through Uuid brings
    // the target's id to the same spelling as the ids in the set. A node without a cable list
    // passes through, as an invalid tree has no children.
    for (int i = cables.getNumChildren(); --i >= 0;)
        if (ids.count (juce::Uuid (readTreeString (cables.getChild (i), "targetId")).toString()) == 0)
            cables.removeChild (i, nullptr);
    return tree;
}

juce::ValueTree parseTree (const juce::String& xmlText)
{
    // Text that is not well-formed XML gives an invalid tree, which callers must test for.
    if (auto xml = juce::parseXML (xmlText))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

std::vector<CompositionNode*> selectedNodes (NodeCanvas& canvas)
{
    std::vector<CompositionNode*> nodes;
    for (auto* box : canvas.getSelectedBoxes())
        if (box != nullptr && box->getNode() != nullptr)
            nodes.push_back (box->getNode());
    return nodes;
}
} // namespace

const juce::String& NodeClipboard::getText() noexcept
{
    return clipboardText();
}

void NodeClipboard::setText (const juce::String& text)
{
    clipboardText() = text;
}

//==============================================================================
void NodeClipboard::copySelectedNodes()
{
    auto* canvas = main.getCanvas();
    if (canvas == nullptr)
        return;
    const auto selection = selectedNodes (*canvas);
    if (selection.empty())
        return;

    // A group copied alone brings its members along. Within a larger selection only the selected
    // nodes are copied, and the inserter drops a group's entries for members that did not come.
    if (selection.size() == 1)
    {
        auto& node = *selection.front();
        if (isMixer (node))
        {
            main.setStatusText ("Cannot copy the Mixer node");
            return;
        }
        if (auto* group = dynamic_cast<GroupNode*> (&node))
        {
            // The group with the members the project still holds; cables only among them.
            std::vector<CompositionNode*> members;
            // The group's own id is in the set too, so a member's cable into the group is kept.
            std::set<juce::String> ids { group->getId().toString() };
            for (const auto& memberId : group->getChildren())
                if (auto* member = main.getProject().findNode (juce::Uuid (memberId)); member != nullptr && member != group)
                {
                    members.push_back (member);
                    ids.insert (member->getId().toString());
                }

            juce::ValueTree tree ("OrvelClipboard");
            for (auto* member : members)
                tree.appendChild (treeWithCablesInside (*member, ids), nullptr);
            auto groupTree = saveNodeForTransfer (*group);
            groupTree.removeChild (groupTree.getChildWithName (clipboardConnectionsType), nullptr);
            tree.appendChild (groupTree, nullptr);
            setText (severalPrefix + tree.toXmlString());
            main.setStatusText ("Copied group: " + (group->displayName.isNotEmpty() ? group->displayName : group->name));
            return;
        }

        // With a single node there is no other copied node to cable to, so the whole cable list
        // goes.
        auto tree = saveNodeForTransfer (node);
        tree.removeChild (tree.getChildWithName (clipboardConnectionsType), nullptr);
        setText (onePrefix + tree.toXmlString());
        main.setStatusText ("Copied: " + node.name);
        return;
    }

    std::vector<CompositionNode*> copied;
    std::set<juce::String> ids;
    for (auto* node : selection)
        if (! isMixer (*node))
        {
            copied.push_back (node);
            ids.insert (node->getId().toString());
        }
    if (copied.empty())
    {
        main.setStatusText ("No copyable nodes selected");
        return;
    }

    juce::ValueTree tree ("OrvelClipboard");
    for (auto* node : copied)
        tree.appendChild (treeWithCablesInside (*node, ids), nullptr);
    setText (severalPrefix + tree.toXmlString());
    main.setStatusText ("Copied " + juce::String ((int) copied.size()) + " nodes");
}

void NodeClipboard::cutSelectedNodes()
{
    auto* canvas = main.getCanvas();
    if (canvas == nullptr)
        return;
    const auto selection = selectedNodes (*canvas);
    if (selection.empty())
        return;
    // Tested before copying, so a selection of nothing but the Mixer leaves the held text as it
    // was.
    if (std::all_of (selection.begin(), selection.end(), [] (auto* node) { return isMixer (*node); }))
    {
        main.setStatusText ("Cannot cut the Mixer node");
        return;
    }

    copySelectedNodes();

    // By id: each deletion may take other boxes (a group's members) with it.
    std::vector<juce::Uuid> ids;
    for (auto* node : selectedNodes (*canvas))
        if (! isMixer (*node))
            ids.push_back (node->getId());
    // Nothing between begin and end may return early, or the compound edit would stay open. Each
    // id is looked up afresh, and one that an earlier deletion already took is skipped.
    main.beginCompoundEdit();
    for (const auto& id : ids)
        if (auto* node = main.getProject().findNode (id))
            main.deleteNodeRequested (node);
    main.endCompoundEdit();
}

void NodeClipboard::pasteNodes()
{
    const auto& text = getText();
    if (text.length() > maxTextLength)
        return;

    // The line feed belongs to each prefix, so neither form can be mistaken for the other although
    // one word begins the other.
    if (text.startsWith (severalPrefix))
    {
        auto tree = parseTree (text.substring (juce::String (severalPrefix).length()));
        if (! tree.isValid())
            return;
        shiftPositions (tree, nextPasteShift (text));
        // Trees that could not be made are left out of the result, so the number told may be
        // smaller than the number copied.
        const auto made = trees.insertNodeTrees (tree);
        if (made.empty())
            return;
        main.markProjectModified();
        main.setStatusText ("Pasted " + juce::String ((int) made.size()) + " nodes");
        return;
    }

    if (text.startsWith (onePrefix))
    {
        const auto tree = parseTree (text.substring (juce::String (onePrefix).length()));
        if (! tree.isValid() || readTreeInt (tree, "type", -1) == (int) NodeType::mixer)
            return;
        // The inserter reads the children of a list, so the single tree is wrapped in one; it does
        // not look at the list's type name.
        juce::ValueTree list ("Nodes");
        list.appendChild (tree, nullptr);
        shiftPositions (list, nextPasteShift (text));
        const auto made = trees.insertNodeTrees (list);
        if (made.empty())
        {
            main.setStatusText ("Plugin not available  -  cannot paste");
            return;
        }
        main.markProjectModified();
        main.setStatusText ("Pasted: " + made.front()->name);
    }
}

} // namespace orvel
