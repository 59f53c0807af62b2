#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <vector>

namespace orvel
{

class CompositionNode;
class MainComponent;

/** Turns node save trees (from the clipboard or a patch) back into live nodes of the main
    window's project: each gets a new id, a place 40 px right of and below its old one and a fresh
    name; group membership and cables are kept only inside the inserted set, and the new nodes are
    left selected on the canvas. Message thread only. */
class NodeTreeInserter
{
public:
    using IdMap = std::map<juce::String, juce::String>;

    /** Cable ports outside this range are dropped as damaged. */
    static constexpr int maxPort = 255;

    explicit NodeTreeInserter (MainComponent& owner) : main (owner) {}

    /** Inserts every child of the list (its own type is not checked); returns the nodes made, in
        tree order, and hands out the old-to-new id map when asked. Trees that give no node are
        skipped with their cables. */
    std::vector<CompositionNode*> insertNodeTrees (const juce::ValueTree& list, IdMap* idMapOut = nullptr);

    /** Makes one node from a tree as it stands (id, place and name are the tree's). A Plugin node
        joins the Mixer unless one of `portsKeptInside` (its outputs cabled to other inserted
        nodes) is an audio output; an effect joins it only when it is `fedFromInside` (the end of
        an inserted chain), a MIDI effect never. Null for a Mixer tree, an unknown kind or a hosted
        plug-in that is not known on this machine. */
    CompositionNode* createNodeFromTree (const juce::ValueTree& tree, const std::vector<int>& portsKeptInside = {},
                                         bool fedFromInside = false);

    /** Sets the property to its mapped id when it is not empty and the map holds it. */
    static void remapIdProperty (juce::ValueTree& tree, const juce::Identifier& property, const IdMap& map);
    /** The name without trailing white space and digits ("Pattern 3" -> "Pattern"); the whole name
        when nothing would be left. */
    static juce::String nameBaseOf (const juce::String& name);

private:
    CompositionNode* createPluginNode (const juce::ValueTree& tree, const std::vector<int>& portsKeptInside, bool fedFromInside);
    CompositionNode* createOtherNode (const juce::ValueTree& tree);

    MainComponent& main;
};

} // namespace orvel
