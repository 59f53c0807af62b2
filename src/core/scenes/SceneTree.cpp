// The scene slots as the project tree's child "SceneManager": one "Scene" per occupied slot.

#include "core/scenes/SceneManager.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace SceneTreeKeys
{
// These strings are the saved format: writeScene and readScene share them, so a changed string
// makes the reader miss what earlier trees hold under the old one and fall back to its defaults.
const juce::Identifier sceneManager ("SceneManager");
const juce::Identifier activeSceneIndex ("activeSceneIndex");
const juce::Identifier scene ("Scene");
const juce::Identifier name ("name");
const juce::Identifier slot ("slot");
const juce::Identifier tempo ("tempo");
const juce::Identifier masterKeyEnabled ("masterKeyEnabled");
const juce::Identifier masterKeyRoot ("masterKeyRoot");
const juce::Identifier masterKeyScale ("masterKeyScale");
const juce::Identifier nodeSnapshots ("NodeSnapshots");
const juce::Identifier nodeSnapshot ("NodeSnapshot");
const juce::Identifier nodeId ("nodeId");
const juce::Identifier activeStateIndex ("activeStateIndex");
const juce::Identifier isPluginNode ("isPluginNode");
const juce::Identifier gainDb ("gainDb");
const juce::Identifier pan ("pan");
const juce::Identifier params ("Params");
const juce::Identifier param ("Param");
const juce::Identifier id ("id");
const juce::Identifier value ("value");
const juce::Identifier pluginState ("PluginState");
const juce::Identifier nodeIds ("NodeIds");
const juce::Identifier idEntry ("Id");
const juce::Identifier uuid ("uuid");
const juce::Identifier modSnapshot ("ModSnapshot");
const juce::Identifier sources ("Sources");
const juce::Identifier routes ("Routes");
const juce::Identifier routeDepths ("RouteDepths");
const juce::Identifier depth ("Depth");
const juce::Identifier routeId ("routeId");
// Identifiers are case-sensitive, so the property "depth" is distinct from the child type "Depth".
const juce::Identifier depthValue ("depth");
const juce::Identifier rateMultiplier ("rateMultiplier");
const juce::Identifier curveType ("curveType");
const juce::Identifier masteringChain ("MasteringChain");
} // namespace SceneTreeKeys

// Empty slots are left out, so position among the children says nothing about the slot: with slots
// 0 and 5 occupied, the tree has two children whose slot properties are 0 and 5. A pending recall
// and a running crossfade are not saved.
juce::ValueTree SceneManager::toValueTree() const
{
    juce::ValueTree tree (SceneTreeKeys::sceneManager);
    tree.setProperty (SceneTreeKeys::activeSceneIndex, activeSceneIndex, nullptr);
    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].occupied)
            tree.appendChild (writeScene (slots[(size_t) i], i), nullptr);
    return tree;
}

juce::ValueTree SceneManager::writeScene (const Scene& scene, int slot)
{
    using namespace SceneTreeKeys;

    // The parameters scene and slot hide the keys of the same name, so those two keys need their
    // namespace spelled out here.
    juce::ValueTree tree (SceneTreeKeys::scene);
    tree.setProperty (name, scene.name, nullptr);
    tree.setProperty (SceneTreeKeys::slot, slot, nullptr);
    tree.setProperty (tempo, scene.tempo, nullptr);
    tree.setProperty (masterKeyEnabled, scene.masterKeyEnabled, nullptr);
    tree.setProperty (masterKeyRoot, scene.masterKeyRoot, nullptr);
    tree.setProperty (masterKeyScale, scene.masterKeyScale, nullptr);

    juce::ValueTree snapshots (nodeSnapshots);
    for (const auto& snapshot : scene.nodeSnapshots)
    {
        juce::ValueTree s (nodeSnapshot);
        s.setProperty (nodeId, snapshot.nodeId.toString(), nullptr);
        s.setProperty (activeStateIndex, snapshot.activeStateIndex, nullptr);
        s.setProperty (isPluginNode, snapshot.isPluginNode, nullptr);
        s.setProperty (gainDb, (double) snapshot.gainDb, nullptr);
        s.setProperty (pan, (double) snapshot.pan, nullptr);

        // A ValueTree is a shared reference and can have only one parent, so a copy is attached
        // and the scene keeps its own tree for the next save.
        if (snapshot.nodeState.isValid())
            s.appendChild (snapshot.nodeState.createCopy(), nullptr);

        // The map keeps its keys in code-point order, the order the tree is written in.
        juce::ValueTree p (params);
        for (const auto& [parameterId, parameterValue] : snapshot.parameterValues)
        {
            juce::ValueTree entry (param);
            entry.setProperty (id, parameterId, nullptr);
            entry.setProperty (value, (double) parameterValue, nullptr);
            p.appendChild (entry, nullptr);
        }
        // Added even when there are no parameters. readScene skips it by type when it looks for
        // the node's state.
        s.appendChild (p, nullptr);

        if (snapshot.pluginState.isValid())
        {
            // The plug-in's tree gets a holder of a known type, so the reader can find it without
            // knowing the type of the tree inside.
            juce::ValueTree holder (pluginState);
            holder.appendChild (snapshot.pluginState.createCopy(), nullptr);
            s.appendChild (holder, nullptr);
        }
        snapshots.appendChild (s, nullptr);
    }
    tree.appendChild (snapshots, nullptr);

    juce::ValueTree ids (nodeIds);
    for (const auto& nodeUuid : scene.nodeIds)
        ids.appendChild (juce::ValueTree (idEntry).setProperty (uuid, nodeUuid.toString(), nullptr), nullptr);
    tree.appendChild (ids, nullptr);

    juce::ValueTree mod (modSnapshot);
    if (scene.modulationSources.isValid())
        mod.appendChild (scene.modulationSources.createCopy(), nullptr);
    if (scene.modulationRoutes.isValid())
        mod.appendChild (scene.modulationRoutes.createCopy(), nullptr);

    juce::ValueTree depths (routeDepths);
    // The depth map decides which routes are written: a rate multiplier or curve whose route has
    // no depth entry is not saved.
    for (const auto& [route, routeDepth] : scene.routeDepths)
    {
        juce::ValueTree d (depth);
        d.setProperty (routeId, route, nullptr);
        d.setProperty (depthValue, (double) routeDepth, nullptr);
        if (const auto rate = scene.routeRateMultipliers.find (route); rate != scene.routeRateMultipliers.end())
            d.setProperty (rateMultiplier, (double) rate->second, nullptr);
        if (const auto curve = scene.routeCurves.find (route); curve != scene.routeCurves.end())
            d.setProperty (curveType, curve->second, nullptr);
        depths.appendChild (d, nullptr);
    }
    mod.appendChild (depths, nullptr);
    tree.appendChild (mod, nullptr);

    return tree;
}

// A tree of another type returns before anything is touched, so the present slots survive it.
void SceneManager::fromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (SceneTreeKeys::sceneManager))
        return;

    const int active = readTreeInt (tree, SceneTreeKeys::activeSceneIndex, -1);
    activeSceneIndex = active >= -1 && active < numSlots ? active : -1;

    // The tree lists occupied slots only, so every slot is emptied first; otherwise one it doesn't
    // mention would keep its old scene.
    for (auto& scene : slots)
        scene = Scene();

    for (const auto& child : tree)
    {
        if (! child.hasType (SceneTreeKeys::scene))
            continue;
        const int slot = readTreeInt (child, SceneTreeKeys::slot, -1);
        // A child whose slot is missing or outside 0..15 is skipped. If two children name the same
        // slot, the later one wins.
        if (isValidSlot (slot))
            slots[(size_t) slot] = readScene (child);
    }

    // A crossfade whose target is now empty would end by applying an empty scene.
    if (crossfade.active && ! hasScene (crossfade.targetSlot))
        cancelCrossfade();
}

// Sections may be absent: getChildWithName then gives an invalid tree, which iterates zero times,
// so the matching list or map stays empty.
SceneManager::Scene SceneManager::readScene (const juce::ValueTree& sceneTree)
{
    using namespace SceneTreeKeys;

    Scene scene;
    scene.name = readTreeString (sceneTree, name);
    // Not a saved property: toValueTree writes occupied slots only, so the tree's existence
    // implies it.
    scene.occupied = true;
    scene.tempo = readTreeDouble (sceneTree, tempo, defaultTempo);
    scene.masterKeyEnabled = readTreeBool (sceneTree, masterKeyEnabled, false);
    scene.masterKeyRoot = readTreeInt (sceneTree, masterKeyRoot, 0);
    scene.masterKeyScale = readTreeString (sceneTree, masterKeyScale, "Major");

    for (const auto& s : sceneTree.getChildWithName (nodeSnapshots))
    {
        NodeSnapshot snapshot;
        snapshot.nodeId = juce::Uuid (readTreeString (s, nodeId));
        snapshot.activeStateIndex = readTreeInt (s, activeStateIndex, 0);
        snapshot.isPluginNode = readTreeBool (s, isPluginNode, false);
        snapshot.gainDb = readTreeFloat (s, gainDb, 0.0f);
        snapshot.pan = readTreeFloat (s, pan, 0.0f);

        // The node's state is found by exclusion, as the first child that is neither "Params" nor
        // "PluginState"; later ones are ignored. Without one, nodeState stays invalid.
        for (const auto& part : s)
            if (! part.hasType (params) && ! part.hasType (pluginState))
            {
                snapshot.nodeState = part.createCopy();
                // Keeps the rule that a snapshot holds no mastering chain, even if the tree has
                // one. Counting down matters because a removal shifts later children: removing
                // index 1 of 4 moves only 2 and 3, already checked. Only the copy is changed.
                for (int i = snapshot.nodeState.getNumChildren(); --i >= 0;)
                    if (snapshot.nodeState.getChild (i).hasType (masteringChain))
                        snapshot.nodeState.removeChild (i, nullptr);
                break;
            }

        // A missing holder also counts zero children, so pluginState stays invalid both then and
        // when the holder is empty.
        if (const auto holder = s.getChildWithName (pluginState); holder.getNumChildren() > 0)
            snapshot.pluginState = holder.getChild (0).createCopy();

        // If an id occurs twice, the last value stays.
        for (const auto& entry : s.getChildWithName (params))
            snapshot.parameterValues[readTreeString (entry, id)] = readTreeFloat (entry, value, 0.0f);

        scene.nodeSnapshots.push_back (std::move (snapshot));
    }

    for (const auto& entry : sceneTree.getChildWithName (nodeIds))
        scene.nodeIds.push_back (juce::Uuid (readTreeString (entry, uuid)));

    if (const auto mod = sceneTree.getChildWithName (modSnapshot); mod.isValid())
    {
        // Copying a missing child gives an invalid tree, which writeScene leaves out again.
        scene.modulationSources = mod.getChildWithName (sources).createCopy();
        scene.modulationRoutes = mod.getChildWithName (routes).createCopy();
        for (const auto& d : mod.getChildWithName (routeDepths))
        {
            const auto key = readTreeString (d, routeId);
            // Each "Depth" entry fills all three maps, even where writeScene left a property out:
            // a route saved with only depth 0.5 comes back with depth 0.5, rate multiplier 1 and
            // curve 0 (linear).
            scene.routeDepths[key] = readTreeFloat (d, depthValue, 1.0f);
            scene.routeRateMultipliers[key] = readTreeFloat (d, rateMultiplier, 1.0f);
            scene.routeCurves[key] = readTreeInt (d, curveType, 0);
        }
    }

    return scene;
}

} // namespace orvel
