/*
 * Reads and writes patch files, trees whose root holds a list of node trees and, where there is
 * any, the modulation among them. The two dialog methods only pick a file and pass it to
 * importFile or exportSelectionTo, which do the work and report in the status line. Import inserts
 * the nodes first, since modulation can be merged only once old ids are mapped to new ones. Export
 * settles the set of ids first, since both the cable filter and the modulation depend on it.
 */
#include "ui/main/PatchActions.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "core/presets/PresetFiles.h"
#include "core/project/OrvelProject.h"
#include "core/project/PatchModulation.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/main/MainComponent.h"
#include "ui/modulation/ModulationMatrixPanel.h"

#include <set>

namespace orvel
{
namespace
{

const juce::Identifier patchRootType ("OrvelPatch"), patchNodesType ("Nodes"), patchModulationType ("Modulation"),
    connectionsType ("Connections");

} // namespace

void PatchActions::importPatch()
{
    // The window may be deleted while the dialog is open, so the callback holds a SafePointer,
    // which then turns null, and builds a new PatchActions rather than relying on this one still
    // existing.
    juce::Component::SafePointer<MainComponent> window (&main);
    dialogs::launchOpenDialog ("Import Patch", {}, filePatterns, [window] (const dialogs::PickedFile& picked)
                               {
                                   if (window != nullptr)
                                       PatchActions (*window).importFile (picked.file);
                               });
}

bool PatchActions::importFile (const juce::File& file)
{
    // The preset reader's rules apply: a regular file within the size cap, parsed as XML.
    const auto tree = readPresetTree (file);
    if (! tree.isValid())
    {
        main.setStatusText ("Invalid patch file");
        return false;
    }
    if (! tree.hasType (patchRootType))
    {
        main.setStatusText ("Not a valid Orvel patch file");
        return false;
    }
    const auto nodes = tree.getChildWithName (patchNodesType);
    // A missing node list gives an invalid tree, which has no children, so it ends here just as an
    // empty list does.
    if (nodes.getNumChildren() == 0)
    {
        main.setStatusText ("Patch contains no nodes");
        return false;
    }

    NodeTreeInserter::IdMap idMap;
    const auto made = main.getNodeTrees().insertNodeTrees (nodes, &idMap);
    if (made.empty())
    {
        main.setStatusText ("Patch import failed");
        return false;
    }

    // Only the nodes that were made count: ids of trees that gave no node are left unmapped.
    NodeTreeInserter::IdMap madeIds;
    // If a maps to x and b to y but only x is found in the project, just a -> x is kept, so the
    // merge below is given no id without a node behind it.
    for (const auto& [oldId, newId] : idMap)
        if (main.getProject().findNode (juce::Uuid (newId)) != nullptr)
            madeIds[oldId] = newId;

    if (PatchModulation::merge (main.getProject().getModulationMatrix(), tree.getChildWithName (patchModulationType), madeIds) >= 0)
        if (auto* panel = main.getModulationMatrixPanel())
        {
            panel->refresh();
            panel->reconnectMacroCCBindings();
        }

    main.markProjectModified();
    main.setStatusText ("Imported " + juce::String ((int) made.size()) + " nodes from patch");
    ORVEL_LOG_INFO ("PatchActions::importFile: %d nodes from %s", (int) made.size(), file.getFullPathName().toRawUTF8());
    return true;
}

void PatchActions::exportSelection()
{
    auto* canvas = main.getCanvas();
    if (canvas == nullptr || canvas->getSelectedBoxes().empty())
        return;
    juce::Component::SafePointer<MainComponent> window (&main);
    dialogs::launchSaveDialog ("Export Selection", {}, filePatterns, [window] (const dialogs::PickedFile& picked)
                               {
                                   // The extension is replaced, not appended: "lead.txt" becomes
                                   // "lead.ovpatch". The selection is read again at this point,
                                   // not remembered from when the dialog opened.
                                   if (window != nullptr)
                                       PatchActions (*window).exportSelectionTo (picked.file.withFileExtension (".ovpatch"));
                               },
                               &main);
}

bool PatchActions::exportSelectionTo (const juce::File& file)
{
    auto* canvas = main.getCanvas();
    if (canvas == nullptr)
        return false;

    std::vector<const CompositionNode*> selected;
    std::set<juce::String> ids;
    // The insert comes last in the condition so that the Mixer's id never enters `ids`; cables to
    // the Mixer are therefore dropped below. A node met twice fails the insert and is written
    // once.
    for (auto* box : canvas->getSelectedBoxes())
        if (auto* node = box != nullptr ? box->getNode() : nullptr;
            node != nullptr && node->getNodeType() != toInt (NodeType::mixer) && ids.insert (node->getId().toString()).second)
            selected.push_back (node);
    if (selected.empty())
    {
        main.setStatusText ("Select nodes to export");
        return false;
    }

    // Cables stay only where both ends are exported, as a copy of several nodes keeps them.
    juce::ValueTree patch (patchRootType), nodes (patchNodesType);
    for (const auto* node : selected)
    {
        auto tree = saveNodeForTransfer (*node);
        auto cables = tree.getChildWithName (connectionsType);
        // `cables` shares its data with `tree`, so removals show in the exported node. The walk
        // runs backwards because a removal shifts the later children. With A and B selected, A's
        // cable to B stays and its cable to C goes. The trip through Uuid gives the target the
        // same spelling as the entries in `ids`.
        for (int i = cables.getNumChildren(); --i >= 0;)
            if (ids.count (juce::Uuid (cables.getChild (i).getProperty ("targetId").toString()).toString()) == 0)
                cables.removeChild (i, nullptr);
        nodes.appendChild (tree, nullptr);
    }
    patch.appendChild (nodes, nullptr);
    if (const auto modulation = PatchModulation::collect (main.getProject().getModulationMatrix(), ids); modulation.isValid())
        patch.appendChild (modulation, nullptr);

    if (! writeXmlDurably (file, patch))
    {
        ORVEL_LOG_WARN ("PatchActions::exportSelectionTo: could not write %s", file.getFullPathName().toRawUTF8());
        main.setStatusText ("Couldn't write " + file.getFileName());
        return false;
    }
    main.setStatusText ("Exported " + juce::String ((int) selected.size()) + " nodes to " + file.getFileName());
    return true;
}

} // namespace orvel
