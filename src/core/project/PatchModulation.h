#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <set>

namespace orvel
{

class ModulationMatrix;

/** The modulation part of a patch file (".ovpatch", child "Modulation" with "Sources" and
    "Routes" in the matrix's own tree form): merged into a project's matrix under new ids when a
    patch is imported, and collected for the nodes of a selection when one is exported. Ids are
    32 lower-case hexadecimal digits. Message thread. */
class PatchModulation
{
public:
    using IdMap = std::map<juce::String, juce::String>;

    /** For each entry of the map in key order, every occurrence of the old id is replaced by the
        new one. */
    static juce::String replaceMappedIds (juce::String text, const IdMap& map);

    /** Appends the patch's sources under new ids (their "triggerNodeId" and "inputNodeId" mapped
        through the node map) and the routes whose source is among them, with new ids and targets
        mapped through both maps ("targetParam" read when "targetId" is missing). A route whose
        target names a node id that is neither a patch node nor a source is dropped; "global:" and
        "mod:" targets of patch sources stay. Returns the number of routes added, or -1 when the
        tree holds nothing to merge (the matrix is then untouched). */
    static int merge (ModulationMatrix& matrix, const juce::ValueTree& modulation, const IdMap& nodeIds);

    /** The "Modulation" tree for a selection: every route whose target belongs to one of the
        nodes (its id text before the first colon) or to a source collected here, and the sources
        of those routes. Invalid when no route reaches the nodes. */
    static juce::ValueTree collect (const ModulationMatrix& matrix, const std::set<juce::String>& nodeIds);
};

} // namespace orvel
