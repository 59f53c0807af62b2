#include "core/scenes/SceneManager.h"

#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "base/TreeValues.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace SceneManagerKeys
{
const juce::Identifier masteringChain ("MasteringChain");
const juce::Identifier connections ("Connections");
const juce::Identifier sources ("Sources");
const juce::Identifier routes ("Routes");
const juce::Identifier type ("type");
const juce::Identifier transformerType ("transformerType");
const juce::Identifier pluginDescription ("PLUGINDESCRIPTION");

/** Keys of a node's tree that a recall keeps as the node has them now: its identity, name, place
    on the canvas and in groups, clock ratio, output routing and, for a Plugin node, which engine
    plug-in it holds. The recall re-routes no track, so a scene must not change what the engine's
    routing was built from. */
const char* const keptNodeKeys[] = {
    "id", "name", "displayName", "posX", "posY", "ratioNum", "ratioDen",
    "groupId", "outputBus", "sendsFollowOutput",
    "nodeType", "pluginIdentifier", "internalType", "effect", "midiEffect", "hostInstrumentNodeId", "holdingTrackName"
};
/** Children kept the same way: cables, the Mixer's mastering chain and a Plugin node's extra
    output pairs routed to device outputs. */
const juce::Identifier keptChildren[] = { connections, masteringChain, juce::Identifier ("PairOutputs") };
} // namespace SceneManagerKeys

namespace
{
void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

/** Whether a scene's node tree describes a node of the same kind as the live node's tree. */
bool describesSameNodeKind (const juce::ValueTree& stored, const juce::ValueTree& live)
{
    if (readTreeInt (stored, SceneManagerKeys::type, -1) != readTreeInt (live, SceneManagerKeys::type, -2))
        return false;
    return readTreeString (stored, SceneManagerKeys::transformerType) == readTreeString (live, SceneManagerKeys::transformerType);
}

/** Whether a stored plug-in state belongs to a plug-in like the live one (same engine type and,
    for a hosted plug-in, the same format and file), so that its settings mean the same there. */
bool describesSamePlugin (const juce::ValueTree& stored, const juce::ValueTree& live)
{
    if (stored.getType() != live.getType()
        || readTreeString (stored, SceneManagerKeys::type) != readTreeString (live, SceneManagerKeys::type))
        return false;

    const auto liveDescription = live.getChildWithName (SceneManagerKeys::pluginDescription);
    if (! liveDescription.isValid())
        return true;
    const auto storedDescription = stored.getChildWithName (SceneManagerKeys::pluginDescription);
    for (const auto* key : { "format", "file" })
        if (readTreeString (storedDescription, key) != readTreeString (liveDescription, key))
            return false;
    return true;
}
} // namespace

//==============================================================================
SceneManager::SceneManager (OrvelProject& o) : owner (o) {}

SceneManager::~SceneManager()
{
    cancelPendingUpdate();
}

bool SceneManager::onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

//==============================================================================
void SceneManager::saveScene (int index, OrvelProject& project)
{
    if (! isValidSlot (index))
        return;

    auto& scene = slots[(size_t) index];
    const bool wasEmpty = ! scene.occupied;
    captureScene (scene, project);
    scene.occupied = true;
    if (wasEmpty && scene.name.isEmpty())
        scene.name = "Scene " + juce::String (index + 1);

    activeSceneIndex = index;
    notify ([index] (Listener& l) { l.sceneContentChanged (index); });
    notify ([index] (Listener& l) { l.activeSceneChanged (index); });
}

void SceneManager::recallScene (int index, OrvelProject& project, double fadeBeats)
{
    if (! onMessageThread())
    {
        queueRequest ({ index, fadeBeats, &project, false });
        return;
    }

    if (! hasScene (index))
        return;

    // A scene recalled now moves the recalled nodes' values, which views that rest show once
    // told (a recall by key or OSC comes with no click in the window).
    if (! (fadeBeats > 0.0 && std::isfinite (fadeBeats)))
    {
        recallNow (index, project);
        project.notifyActivityStarted();
        return;
    }

    if (project.isPlaying())
    {
        pendingSlot = index;
        pendingFade = fadeBeats;
        // The bar line is counted from here: the clock's ticks reach the scenes only while a
        // recall waits or a crossfade runs.
        lastBeat = project.getClock().getBeat();
        updateTransitionsRunning();
        project.getClock().wake();   // a clock sleeping to its next note steps again to the bar line
        notify ([index] (Listener& l) { l.scenePending (index); });
        return;
    }

    recallNow (index, project);
    project.notifyActivityStarted();
}

void SceneManager::recallSceneWithFade (int index, OrvelProject& project, double fadeBeats)
{
    if (! onMessageThread())
    {
        queueRequest ({ index, fadeBeats, &project, true });
        return;
    }

    if (! hasScene (index))
        return;

    if (fadeBeats > 0.0 && std::isfinite (fadeBeats) && project.isPlaying() && canCrossfadeTo (index, project))
    {
        startCrossfade (index, project, fadeBeats);
        return;
    }

    if (! (fadeBeats > 0.0) && crossfade.active && crossfade.targetSlot == index)
        return;   // the running crossfade lands on it

    recallNow (index, project);
}

void SceneManager::recallNow (int index, OrvelProject& project)
{
    pendingSlot = -1;
    updateTransitionsRunning();
    applyScene (slots[(size_t) index], project);
    activeSceneIndex = index;
    notify ([index] (Listener& l) { l.activeSceneChanged (index); });
}

void SceneManager::setSceneName (int index, const juce::String& name)
{
    if (! isValidSlot (index))
        return;
    slots[(size_t) index].name = name;
    notify ([index] (Listener& l) { l.sceneContentChanged (index); });
}

void SceneManager::clearScene (int index)
{
    if (! isValidSlot (index))
        return;

    // A crossfade heading for the slot would otherwise end by applying an empty scene (tempo
    // 120, master key off): it stops where it stands instead.
    if (crossfade.active && crossfade.targetSlot == index)
        cancelCrossfade();

    slots[(size_t) index] = Scene();
    if (activeSceneIndex == index)
    {
        activeSceneIndex = -1;
        notify ([] (Listener& l) { l.activeSceneChanged (-1); });
    }
    notify ([index] (Listener& l) { l.sceneContentChanged (index); });
}

const SceneManager::Scene& SceneManager::getScene (int index) const
{
    static const Scene empty;
    return isValidSlot (index) ? slots[(size_t) index] : empty;
}

bool SceneManager::hasScene (int index) const
{
    return isValidSlot (index) && slots[(size_t) index].occupied;
}

void SceneManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.push_back (listener);
}

void SceneManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
void SceneManager::queueRequest (const Request& request)
{
    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        if (requestCount == maxQueuedRequests)
        {
            std::move (requests.begin() + 1, requests.end(), requests.begin());
            --requestCount;
        }
        requests[(size_t) requestCount++] = request;
    }
    triggerAsyncUpdate();
}

void SceneManager::cancelPendingRecalls()
{
    cancelPendingUpdate();
    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        job = CrossfadeJob();
        requestCount = 0;
    }

    std::vector<std::pair<Scene, OrvelProject*>> dropped;
    {
        const juce::ScopedLock sl (applyQueueLock);
        dropped.swap (applyQueue);
    }
}

void SceneManager::handleAsyncUpdate()
{
    std::array<Request, maxQueuedRequests> taken;
    int takenCount = 0;
    CrossfadeJob takenJob;
    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        taken = requests;
        takenCount = requestCount;
        requestCount = 0;
    }

    for (int i = 0; i < takenCount; ++i)
    {
        const auto& request = taken[(size_t) i];
        if (request.slot < 0 || request.project == nullptr)
            continue;
        if (request.fromTransition)
            recallSceneWithFade (request.slot, *request.project, request.fadeBeats);
        else
            recallScene (request.slot, *request.project, request.fadeBeats);
    }

    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        takenJob = job;
        job = CrossfadeJob();
    }
    if (takenJob.pending && takenJob.project != nullptr)
        advanceOnMessageThread (*takenJob.project, takenJob.seconds, takenJob.tempo);

    std::vector<std::pair<Scene, OrvelProject*>> scenes;
    {
        const juce::ScopedLock sl (applyQueueLock);
        scenes.swap (applyQueue);
    }
    for (auto& [scene, project] : scenes)
        if (project != nullptr)
            applyScene (scene, *project);
}

//==============================================================================
void SceneManager::captureScene (Scene& scene, OrvelProject& project)
{
    scene.nodeSnapshots.clear();
    scene.nodeIds.clear();

    for (const auto& node : project.getNodes())
    {
        NodeSnapshot snapshot;
        snapshot.nodeId = node->getId();
        snapshot.nodeState = node->saveState().createCopy();
        removeChildrenOfType (snapshot.nodeState, SceneManagerKeys::masteringChain);
        snapshot.activeStateIndex = node->getActiveState();
        for (const auto& parameter : node->getParameters())
            snapshot.parameterValues[parameter.id] = parameter.getValue();

        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            snapshot.isPluginNode = true;
            snapshot.gainDb = pluginNode->getGainDb();
            snapshot.pan = pluginNode->getPan();
            if (auto* plugin = pluginNode->getPlugin())
            {
                if (auto* edit = project.getEdit())
                    edit->flushPluginStateIfNeeded (*plugin);
                snapshot.pluginState = plugin->state.createCopy();
            }
        }

        scene.nodeIds.push_back (snapshot.nodeId);
        scene.nodeSnapshots.push_back (std::move (snapshot));
    }

    auto& matrix = project.getModulationMatrix();
    const auto matrixTree = matrix.toValueTree();
    scene.modulationSources = matrixTree.getChildWithName (SceneManagerKeys::sources).createCopy();
    scene.modulationRoutes = matrixTree.getChildWithName (SceneManagerKeys::routes).createCopy();

    scene.routeDepths.clear();
    scene.routeRateMultipliers.clear();
    scene.routeCurves.clear();
    for (const auto& route : matrix.getRoutes())
    {
        const auto key = route.id.toString();
        scene.routeDepths[key] = route.depth;
        scene.routeRateMultipliers[key] = route.rateMultiplier;
        scene.routeCurves[key] = (int) route.curveType;
    }

    scene.tempo = project.getTempo();
    const auto& key = project.getMasterKey();
    scene.masterKeyEnabled = key.enabled;
    scene.masterKeyRoot = key.root;
    scene.masterKeyScale = key.scale;
}

void SceneManager::applyScene (const Scene& scene, OrvelProject& project)
{
    if (! onMessageThread())
    {
        {
            const juce::ScopedLock sl (applyQueueLock);
            applyQueue.emplace_back (scene, &project);
        }
        triggerAsyncUpdate();
        return;
    }

    for (const auto& snapshot : scene.nodeSnapshots)
        if (auto* node = project.findNode (snapshot.nodeId))
            applyNodeSnapshot (*node, snapshot, project);

    auto& matrix = project.getModulationMatrix();
    if (scene.modulationSources.isValid() && scene.modulationRoutes.isValid())
    {
        juce::ValueTree matrixTree (ModulationMatrix::treeType);
        matrixTree.appendChild (scene.modulationSources.createCopy(), nullptr);
        matrixTree.appendChild (scene.modulationRoutes.createCopy(), nullptr);
        matrix.fromValueTree (matrixTree);
        // Envelope followers and sidechain sources of the new set listen to their nodes' meters.
        project.attachLevelSourcesToNodes();
    }

    for (const auto& [routeId, depth] : scene.routeDepths)
        matrix.setRouteDepth (juce::Uuid (routeId), depth);
    for (const auto& [routeId, rate] : scene.routeRateMultipliers)
        matrix.setRouteRateMultiplier (juce::Uuid (routeId), rate);
    for (const auto& [routeId, curve] : scene.routeCurves)
        matrix.setRouteCurve (juce::Uuid (routeId), (CurveType) curve);

    project.setTempo (scene.tempo);

    const auto current = project.getMasterKey();
    if (scene.masterKeyEnabled)
        project.setMasterKey (true, scene.masterKeyRoot, scene.masterKeyScale);
    else
        project.setMasterKey (false, current.root, current.scale);
}

void SceneManager::applyNodeSnapshot (CompositionNode& node, const NodeSnapshot& snapshot, OrvelProject& project)
{
    auto* pluginNode = dynamic_cast<PluginNode*> (&node);
    bool restoredState = false;

    if (snapshot.nodeState.isValid())
    {
        const auto live = node.saveState();
        if (! describesSameNodeKind (snapshot.nodeState, live))
        {
            ORVEL_LOG_WARN ("SceneManager::applyScene: the scene's node %s is of another kind; skipped",
                            node.getIdText().toRawUTF8());
            return;
        }

        auto copy = snapshot.nodeState.createCopy();
        for (const auto* key : SceneManagerKeys::keptNodeKeys)
        {
            const juce::Identifier id (key);
            if (live.hasProperty (id))
                copy.setProperty (id, live[id], nullptr);
            else
                copy.removeProperty (id, nullptr);
        }
        // The node's own id text, whatever form the scene stored it in.
        copy.setProperty ("id", node.getIdText(), nullptr);

        for (const auto& type : SceneManagerKeys::keptChildren)
        {
            removeChildrenOfType (copy, type);
            if (const auto child = live.getChildWithName (type); child.isValid())
                copy.appendChild (child.createCopy(), nullptr);
        }

        node.restoreState (copy);
        restoredState = true;
    }

    // What the node tree held, once more from the snapshot's own fields: a scene read from a file
    // without the node tree still brings back the node's state and parameters.
    if (snapshot.activeStateIndex >= 0 && snapshot.activeStateIndex < node.getNumStates()
        && snapshot.activeStateIndex != node.getActiveState())
        node.setActiveState (snapshot.activeStateIndex);

    for (const auto& [parameterId, value] : snapshot.parameterValues)
        if (std::isfinite (value))
            node.setParameterValue (parameterId, value);

    if (pluginNode == nullptr || ! snapshot.isPluginNode)
        return;

    pluginNode->setGainDb (snapshot.gainDb);
    pluginNode->setPan (snapshot.pan);

    auto* plugin = pluginNode->getPlugin();
    if (plugin == nullptr)
        return;

    // A built-in instrument keeps its sound in the node's patch, which the node only stores on
    // restore; the program's own plug-ins read nothing from a plug-in state, so the patch is
    // handed to the plug-in here.
    if (restoredState)
        applyInstrumentStateToPlugin (*pluginNode);

    if (! snapshot.pluginState.isValid())
        return;

    if (auto* edit = project.getEdit())
        edit->flushPluginStateIfNeeded (*plugin);

    if (! describesSamePlugin (snapshot.pluginState, plugin->state))
    {
        ORVEL_LOG_WARN ("SceneManager::applyScene: the scene's plug-in state of %s belongs to another plug-in; skipped",
                        node.name.toRawUTF8());
        return;
    }

    if (! plugin->state.isEquivalentTo (snapshot.pluginState))
        plugin->restorePluginStateFromValueTree (snapshot.pluginState);
}

} // namespace orvel
