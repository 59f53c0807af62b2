/*
 * Turns the part of the project that plays through one endpoint into a self-contained tree:
 * general settings, the nodes that feed the endpoint notes, the modulation matrix and a list of
 * parameter values. A walk against the cables picks the nodes, and a walk along them finds the
 * effects whose gain and pan are added to the values. Where a scene snapshot is given, what it
 * stores takes precedence and the live project fills the gaps. The walks expect the graph lock to
 * be held, which the capture takes before it calls them.
 */
#include "song/controller/RecipeGraphCapture.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "engine/plugins/Plugin.h"
#include "song/automation/ParameterBinding.h"
#include "song/controller/SongControllerImpl.h"
#include "song/controller/SongControllerProject.h"

#include <vector>

namespace orvel::song
{
namespace RecipeGraphKeys
{
const juce::Identifier graph ("SongRecipeGraph");
const juce::Identifier primarySourceId ("primarySourceId");
const juce::Identifier endpointNodeId ("endpointNodeId");
const juce::Identifier tempo ("tempo");
const juce::Identifier requiresExternalTuning ("requiresExternalTuning");
const juce::Identifier conductorEnabled ("conductorEnabled");
const juce::Identifier conductorHarmonicRhythmBars ("conductorHarmonicRhythmBars");
const juce::Identifier conductorProgressionTemplate ("conductorProgressionTemplate");
const juce::Identifier conductorEnergy ("conductorEnergy");
const juce::Identifier masterKeyScale ("masterKeyScale");
const juce::Identifier requiresAudio ("requiresAudio");
const juce::Identifier nodes ("Nodes");
const juce::Identifier pluginState ("SongPluginState");
const juce::Identifier runtimeParameters ("SongRuntimeParameters");
const juce::Identifier value ("Value");
const juce::Identifier valueProperty ("value");
const juce::Identifier ownerId ("ownerId");
const juce::Identifier parameterId ("parameterId");
// These names are also looked up in, and written into, the trees that nodes save, so they have to
// match the layout CompositionNode uses for its cables.
const juce::Identifier connections ("Connections");
const juce::Identifier output ("Output");
const juce::Identifier targetId ("targetId");
const juce::Identifier sourcePort ("sourcePort");
const juce::Identifier targetPort ("targetPort");
const juce::Identifier sources ("Sources");
const juce::Identifier routes ("Routes");
// Compared with the child types inside plug-in states. Identifiers are case-sensitive, so another
// spelling would leave the curves in the comparison.
const juce::Identifier automationCurve ("AUTOMATIONCURVE");
} // namespace RecipeGraphKeys

namespace
{
// Gives null both without a scene and for a node the scene does not hold, so callers have one test
// for falling back to the live project. The pointer leads into the scene and lasts no longer than
// its node list.
const SongController::Impl::SceneSnapshot::Node* findEntry (const SongController::Impl::SceneSnapshot* scene,
                                                                const juce::Uuid& nodeId)
{
    if (scene != nullptr)
        for (const auto& entry : scene->nodes)
            if (entry.nodeId == nodeId)
                return &entry;
    return nullptr;
}

/** A plug-in state without what automation moves: the properties its parameters are bound to
    (by parameter id and by the engine's bound names) and its automation curves. */
juce::ValueTree withoutParameterValues (const juce::ValueTree& state, const engine::Plugin& plugin)
{
    // The caller passes the plug-in's own live state, so the removals must happen on a copy.
    auto copy = state.createCopy();
    for (auto* parameter : plugin.getAutomatableParameters())
        copy.removeProperty (juce::Identifier (parameter->getParameterID()), nullptr);
    for (const auto& name : plugin.getBoundPropertyNames())
        copy.removeProperty (name, nullptr);
    // Runs backwards because a removal shifts the children behind it: with curves at 1 and 2,
    // removing 2 first leaves the other still at 1.
    for (int i = copy.getNumChildren(); --i >= 0;)
        if (copy.getChild (i).hasType (RecipeGraphKeys::automationCurve))
            copy.removeChild (i, nullptr);
    return copy;
}
} // namespace

// Grows the set in passes until one adds nothing, since a node can be listed before the one it
// feeds. With A feeding B, B feeding the target and the list in the order A, B, the first pass
// adds B, the second A, and the third ends the loop. Cycles end too, because members are skipped.
// The target is in the result even when no node has its id.
std::set<juce::Uuid> collectUpstreamNodes (const SongControllerProject& project, const juce::Uuid& target)
{
    std::set<juce::Uuid> set { target };
    const auto nodes = project.getNodes();

    for (bool added = true; added;)
    {
        added = false;
        for (auto* node : nodes)
        {
            if (set.count (node->getId()) != 0)
                continue;

            for (const auto& connection : node->getOutputs())
            {
                // The port kind is asked of the sending node, so a node with both audio and note
                // outputs joins only through a note cable.
                if (set.count (connection.targetId) != 0 && node->getOutputPortKind (connection.sourcePort) == PortKind::notes)
                {
                    set.insert (node->getId());
                    added = true;
                    break;
                }
            }
        }
    }
    return set;
}

// Walks with an explicit stack instead of recursion. The endpoint is where the walk starts but is
// not part of the result, and an unknown endpoint gives an empty chain.
std::vector<PluginNode*> collectEffectChain (const SongControllerProject& project, const juce::Uuid& endpoint)
{
    const auto nodes = project.getNodes();
    // A cable whose target has no node gives null here, which the cast in the walk passes on as
    // "no effect", so that cable is ignored.
    const auto find = [&nodes] (const juce::Uuid& id) -> CompositionNode*
    {
        for (auto* node : nodes)
            if (node != nullptr && node->getId() == id)
                return node;
        return nullptr;
    };

    // Depth first, each cable's branch before the next cable's.
    std::vector<PluginNode*> chain;
    // Holding the endpoint from the start keeps a feedback cable from pushing it again. Ids are
    // marked when pushed, so two cables into one effect add it once and loops end.
    std::set<juce::Uuid> seen { endpoint };
    std::vector<CompositionNode*> open;
    if (auto* start = find (endpoint))
        open.push_back (start);
    while (! open.empty())
    {
        auto* node = open.back();
        open.pop_back();
        // The static cast holds because everything on the stack except the endpoint got there
        // through the dynamic cast below.
        if (node->getId() != endpoint)
            chain.push_back (static_cast<PluginNode*> (node));
        const auto& outputs = node->getOutputs();
        // The stack hands out the last push first, so pushing the cables in reverse visits the
        // first cable's target first. A target that is not an effect plug-in ends its branch:
        // nothing behind it is reached.
        for (auto it = outputs.rbegin(); it != outputs.rend(); ++it)
            if (auto* effect = dynamic_cast<PluginNode*> (find (it->targetId));
                effect != nullptr && effect->effect && seen.insert (effect->getId()).second)
                open.push_back (effect);
    }
    return chain;
}

// Builds the tree in a fixed sequence: settings, nodes, modulation, then parameter values, where
// effect values may overwrite those captured for the endpoint. A null scene captures the project
// as it is now, and a negative state index leaves the primary source's active state alone.
juce::ValueTree SongController::Impl::captureRecipeGraph (const juce::Uuid& primarySourceId,
                                                          const juce::Uuid& endpointNodeId, int stateIndex,
                                                          const SceneSnapshot* scene)
{
    namespace Keys = RecipeGraphKeys;

    juce::ValueTree root (Keys::graph);
    juce::ValueTree nodesTree (Keys::nodes);

    const auto conductor = project->getConductorValues();
    root.setProperty (Keys::primarySourceId, primarySourceId.toString(), nullptr);
    root.setProperty (Keys::endpointNodeId, endpointNodeId.toString(), nullptr);
    root.setProperty (Keys::tempo, project->getTempo(), nullptr);
    root.setProperty (Keys::requiresExternalTuning, project->getMtsMode() == 1, nullptr);
    root.setProperty (Keys::conductorEnabled, conductor.enabled, nullptr);
    root.setProperty (Keys::conductorHarmonicRhythmBars, (double) conductor.harmonicRhythmBars, nullptr);
    root.setProperty (Keys::conductorProgressionTemplate, conductor.progressionTemplate, nullptr);
    root.setProperty (Keys::conductorEnergy, (double) conductor.energy, nullptr);
    // Only the live value; a scene replaces it further down.
    root.setProperty (Keys::masterKeyScale, project->getMasterKeyScale(), nullptr);

    // Held to the end of the function, as both the node walk here and the effect walk near the end
    // need it.
    const juce::ScopedLock lock (project->getGraphLock());

    auto set = collectUpstreamNodes (*project, endpointNodeId);
    bool connectPrimary = false;
    // A primary source that does not reach the endpoint through note cables would be missing from
    // the capture, so it is added with its own feeders and gets a cable to the endpoint in the
    // captured tree. The live graph keeps its wiring.
    if (! primarySourceId.isNull() && set.count (primarySourceId) == 0)
    {
        const auto feeders = collectUpstreamNodes (*project, primarySourceId);
        set.insert (feeders.begin(), feeders.end());
        connectPrimary = true;
    }

    for (auto* node : project->getNodes())
    {
        if (set.count (node->getId()) == 0)
            continue;

        const auto* entry = findEntry (scene, node->getId());
        auto tree = entry != nullptr && entry->nodeTree.isValid() ? entry->nodeTree.createCopy() : node->saveState();
        const bool isPrimary = node->getId() == primarySourceId;

        // When no node can be made from the tree, the capture goes on with the tree's own active
        // state.
        if (isPrimary && stateIndex >= 0)
        {
            // A detached copy saves the chosen state as active; the live node keeps its own.
            if (auto detached = CompositionNode::createFromState (tree))
            {
                detached->setActiveState (stateIndex);
                tree = detached->saveState();
            }
        }

        if (isPrimary && connectPrimary)
        {
            auto connections = tree.getChildWithName (Keys::connections);
            if (! connections.isValid())
            {
                connections = juce::ValueTree (Keys::connections);
                tree.appendChild (connections, nullptr);
            }
            // The old cables go, so that the captured primary source leads to the endpoint alone,
            // from port 0 to port 0.
            connections.removeAllChildren (nullptr);
            juce::ValueTree out (Keys::output);
            out.setProperty (Keys::targetId, endpointNodeId.toString(), nullptr);
            out.setProperty (Keys::sourcePort, 0, nullptr);
            out.setProperty (Keys::targetPort, 0, nullptr);
            connections.appendChild (out, nullptr);
        }

        // The plug-in's state travels in a wrapper child beside the node's own data. It is copied
        // because a ValueTree can have only one parent.
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
        {
            if (auto* plugin = pluginNode->getPlugin())
            {
                juce::ValueTree songState (Keys::pluginState);
                if (entry != nullptr && entry->pluginState.isValid())
                {
                    songState.appendChild (entry->pluginState.createCopy(), nullptr);
                    // Brings the live state up to date first; otherwise the comparison could see
                    // old values.
                    plugin->flushPluginStateIfNeeded();
                    const auto stored = withoutParameterValues (entry->pluginState, *plugin);
                    const auto live = withoutParameterValues (plugin->state, *plugin);
                    // What still differs once parameters and curves are taken out cannot be
                    // carried by parameter values, so the whole graph is marked. One such node is
                    // enough, and the property is absent when none differs.
                    if (! stored.isEquivalentTo (live))
                        root.setProperty (Keys::requiresAudio, true, nullptr);
                }
                else
                {
                    plugin->flushPluginStateIfNeeded();
                    songState.appendChild (plugin->state.createCopy(), nullptr);
                }
                tree.appendChild (songState, nullptr);
            }
        }

        nodesTree.appendChild (tree, nullptr);
    }

    root.appendChild (nodesTree, nullptr);

    auto matrix = project->getModulationMatrixTree();
    if (scene != nullptr)
    {
        for (const auto& [type, replacement] : { std::pair { Keys::sources, scene->modulationSources },
                                                 std::pair { Keys::routes, scene->modulationRoutes } })
        {
            // A part of the matrix the scene did not store stays as the project has it.
            if (! replacement.isValid())
                continue;
            if (auto old = matrix.getChildWithName (type); old.isValid())
                matrix.removeChild (old, nullptr);
            matrix.appendChild (replacement.createCopy(), nullptr);
        }
        root.setProperty (Keys::masterKeyScale, scene->masterKeyScale, nullptr);
    }
    root.appendChild (matrix, nullptr);

    juce::ValueTree runtime (Keys::runtimeParameters);
    const auto* endpointEntry = findEntry (scene, endpointNodeId);
    // Keeps the endpoint's own live, unshared controls. Shared ones are left out here and for the
    // effects below.
    for (const auto& binding : parameterRegistry.getBindings())
    {
        const auto& descriptor = binding->descriptor;
        if (descriptor.scope != ParameterScope::Live || descriptor.shared || descriptor.address.ownerId != endpointNodeId)
            continue;

        const auto& id = descriptor.address.parameterId;
        auto value = binding->liveGetter ? binding->liveGetter() : binding->cachedValue.load();
        if (endpointEntry != nullptr)
        {
            // The scene's recorded value wins, then the property in its stored plug-in state, then
            // the live value. For "plugin:cutoff" the seven characters of the prefix are cut and
            // "cutoff" is looked up; a bare "plugin:" names no property and keeps the live value.
            if (const auto found = endpointEntry->parameterValues.find (id); found != endpointEntry->parameterValues.end())
                value = found->second;
            else if (const auto property = id.substring (7); id.startsWith ("plugin:") && property.isNotEmpty()
                                                              && endpointEntry->pluginState.hasProperty (property))
                value = (float) (double) endpointEntry->pluginState[juce::Identifier (property)];
        }

        juce::ValueTree entry (Keys::value);
        entry.setProperty (Keys::ownerId, endpointNodeId.toString(), nullptr);
        entry.setProperty (Keys::parameterId, id, nullptr);
        entry.setProperty (Keys::valueProperty, (double) value, nullptr);
        runtime.appendChild (entry, nullptr);
    }

    // The gain and pan of the effects the endpoint plays through are part of how the clip
    // sounds (a scene, or the arrangement generator's section balance, sets them there). An
    // effect on the endpoint's own track shares its volume stage, so its value lands on the
    // endpoint's control: the last node of the chain wins, as when the scene is recalled.
    for (auto* effect : collectEffectChain (*project, endpointNodeId))
    {
        const auto* effectEntry = findEntry (scene, effect->getId());
        for (const juce::String id : { "gain", "pan" })
        {
            const ParameterAddress address { effect->getId(), id, juce::Uuid::null() };
            const auto binding = parameterRegistry.findBinding (address);
            if (binding == nullptr || binding->descriptor.scope != ParameterScope::Live || binding->descriptor.shared)
                continue;

            auto value = binding->liveGetter ? binding->liveGetter() : binding->cachedValue.load();
            if (effectEntry != nullptr)
                if (const auto found = effectEntry->parameterValues.find (id); found != effectEntry->parameterValues.end())
                    value = found->second;

            // The binding's own address may name another owner than the effect asked for, so the
            // entry is filed under the control that is really moved.
            const auto& control = binding->descriptor.address;
            juce::ValueTree entry;
            // A ValueTree is a handle to shared data, so writing to the entry found changes the
            // one in the list. If the endpoint's gain was captured as 0.5 and an effect on the
            // same control gives 0.8, one entry remains and reads 0.8.
            for (const auto& captured : runtime)
                if (captured[Keys::parameterId].toString() == control.parameterId
                    && juce::Uuid (captured[Keys::ownerId].toString()) == control.ownerId)
                    entry = captured;
            if (! entry.isValid())
            {
                entry = juce::ValueTree (Keys::value);
                entry.setProperty (Keys::ownerId, control.ownerId.toString(), nullptr);
                entry.setProperty (Keys::parameterId, control.parameterId, nullptr);
                runtime.appendChild (entry, nullptr);
            }
            entry.setProperty (Keys::valueProperty, (double) value, nullptr);
        }
    }
    root.appendChild (runtime, nullptr);

    return root;
}

} // namespace orvel::song
