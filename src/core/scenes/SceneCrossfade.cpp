// Scene crossfades: node parameters, Plugin node gain and pan, route depths and rate multipliers
// and the tempo move in a straight line toward a stored scene; at the end the scene is applied
// exactly. The clock thread only adds up time; every change happens on the message thread.

#include "core/scenes/SceneManager.h"

#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

// True only when the scene and the project hold exactly the same node ids, in whatever order.
// Callers fall back to an immediate recall when it is false.
bool SceneManager::canCrossfadeTo (int index, OrvelProject& project) const
{
    if (! hasScene (index))
        return false;

    const auto& sceneIds = slots[(size_t) index].nodeIds;
    std::vector<juce::Uuid> projectIds;
    projectIds.reserve (project.getNodes().size());
    for (const auto& node : project.getNodes())
        projectIds.push_back (node->getId());

    if (projectIds.empty())
        return sceneIds.empty();
    if (projectIds.size() != sceneIds.size())
        return false;

    // Sorts copies, because the order of ids in the stored scene must stay as captured.
    auto sortedScene = sceneIds;
    std::sort (projectIds.begin(), projectIds.end());
    std::sort (sortedScene.begin(), sortedScene.end());
    return projectIds == sortedScene;
}

// The start point is the project as it stands now, so a fade begun during another one continues
// from the half-way values and replaces the old target. A length of zero or less is accepted and
// completes on the first step.
void SceneManager::startCrossfade (int index, OrvelProject& project, double lengthBeats)
{
    if (! hasScene (index))
        return;

    Scene start;
    captureScene (start, project);

    crossfade.startSnapshots = std::move (start.nodeSnapshots);
    crossfade.startDepths = std::move (start.routeDepths);
    crossfade.startRateMultipliers = std::move (start.routeRateMultipliers);
    crossfade.startTempo = start.tempo;
    crossfade.active = true;
    // Follows the change to active: the clock thread's steps return early while transitionsRunning
    // is false.
    updateTransitionsRunning();
    crossfade.targetSlot = index;
    crossfade.lengthBeats = lengthBeats;
    crossfade.elapsedBeats = 0.0;
    crossfade.progress = 0.0f;
    project.getClock().wake();   // a clock sleeping to its next note steps the fade again

    notify ([index] (Listener& l) { l.crossfadeStarted (index); });
}

void SceneManager::advanceTransitions (double elapsedSeconds, double tempo)
{
    advanceTransitions (owner, elapsedSeconds, tempo);
}

// On the message thread the step is applied at once. From another thread it is added to job, which
// handleAsyncUpdate later takes and clears under the same lock.
void SceneManager::advanceTransitions (OrvelProject& project, double elapsedSeconds, double tempo)
{
    if (onMessageThread())
    {
        advanceOnMessageThread (project, elapsedSeconds, tempo);
        return;
    }

    // The clock thread ticks a thousand times a second: with no recall waiting for a bar line
    // and no crossfade running there is nothing to advance, and no message is posted.
    if (! transitionsRunning.load())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        // Seconds add up while the tempo is overwritten, because several ticks can pass before the
        // message thread runs: three ticks of 0.001 s become one step of 0.003 s at the latest
        // tempo.
        job.seconds += elapsedSeconds;
        job.tempo = tempo;
        job.project = &project;
        job.pending = true;
    }
    triggerAsyncUpdate();
}

// A bar line is crossed when the bar number rises between two steps: with 4 beats per bar, going
// from beat 7.9 to 8.1 moves from bar 1 to bar 2 and fires the recall. A jump backwards does not
// fire it.
void SceneManager::checkPendingRecall (OrvelProject& project)
{
    auto& clock = project.getClock();
    const double beat = clock.getBeat();
    // At least 1, so the divisions below never divide by zero.
    const double beatsPerBar = std::max (1, clock.getBeatsPerBar());

    if (pendingSlot >= 0 && lastBeat >= 0.0
        && std::floor (beat / beatsPerBar) > std::floor (lastBeat / beatsPerBar))
    {
        // Copied and cleared before the scene starts, since the listeners told along the way may
        // ask for another recall.
        const int slot = pendingSlot;
        const double fade = pendingFade;
        pendingSlot = -1;
        pendingFade = 0.0;
        updateTransitionsRunning();

        // If the node set has changed during the wait, the scene is recalled without a fade; if
        // the slot has been emptied, nothing happens.
        if (fade > 0.0 && canCrossfadeTo (slot, project))
            startCrossfade (slot, project, fade);
        else if (hasScene (slot))
            recallNow (slot, project);
    }

    lastBeat = beat;
}

// The waiting recall comes first, so a fade that starts here already counts this step's time.
void SceneManager::advanceOnMessageThread (OrvelProject& project, double elapsedSeconds, double tempo)
{
    checkPendingRecall (project);

    if (! crossfade.active)
        return;

    // At 120 bpm, 0.5 s is 1 beat, a quarter of a 4-beat fade. A non-finite value is left out
    // because a NaN would stay in the sum and the fade could not complete.
    if (std::isfinite (elapsedSeconds) && std::isfinite (tempo))
        crossfade.elapsedBeats += elapsedSeconds * tempo / 60.0;

    // Clock steps add up in floating point: a remainder far below one step still completes.
    constexpr double completionTolerance = 1.0e-9;
    double fraction = crossfade.lengthBeats > 0.0 ? crossfade.elapsedBeats / crossfade.lengthBeats : 1.0;
    if (fraction >= 1.0 - completionTolerance)
        fraction = 1.0;
    const float progress = (float) std::min (1.0, fraction);
    crossfade.progress = progress;

    applyCrossfadeProgress (project, progress);
    notify ([progress] (Listener& l) { l.crossfadeProgress (progress); });

    if (fraction >= 1.0)
        completeCrossfade (project);
}

// The target is read before the reset, which sets it to -1. Applying the whole scene then brings
// in what is not blended, such as node states, route curves and the master key.
void SceneManager::completeCrossfade (OrvelProject& project)
{
    const int target = crossfade.targetSlot;
    resetCrossfade();

    if (! isValidSlot (target))
        return;

    applyScene (slots[(size_t) target], project);
    activeSceneIndex = target;
    notify ([target] (Listener& l) { l.crossfadeCompleted (target); });
    notify ([target] (Listener& l) { l.activeSceneChanged (target); });
}

// startTempo and lengthBeats keep their old values, as startCrossfade overwrites both.
void SceneManager::resetCrossfade()
{
    crossfade.active = false;
    updateTransitionsRunning();
    crossfade.targetSlot = -1;
    crossfade.elapsedBeats = 0.0;
    crossfade.progress = 0.0f;
    crossfade.startSnapshots.clear();
    crossfade.startDepths.clear();
    crossfade.startRateMultipliers.clear();
}

// Values stay where the last step left them, and no listener is told.
void SceneManager::cancelCrossfade()
{
    if (crossfade.active)
        resetCrossfade();
}

void SceneManager::applyCrossfadeProgress (OrvelProject& project, float progress)
{
    const int target = crossfade.targetSlot;
    if (! isValidSlot (target))
        return;

    const auto& scene = slots[(size_t) target];
    const auto lerp = [progress] (double from, double to) { return from + (to - from) * (double) progress; };

    for (const auto& snapshot : scene.nodeSnapshots)
    {
        auto* node = project.findNode (snapshot.nodeId);
        // A node may be deleted while the fade runs.
        if (node == nullptr)
            continue;

        const auto start = std::find_if (crossfade.startSnapshots.begin(), crossfade.startSnapshots.end(),
                                         [&snapshot] (const NodeSnapshot& s) { return s.nodeId == snapshot.nodeId; });
        if (start == crossfade.startSnapshots.end())
            continue;

        // A parameter without a start value is left alone until the scene is applied at the end.
        for (const auto& [parameterId, targetValue] : snapshot.parameterValues)
            if (const auto from = start->parameterValues.find (parameterId); from != start->parameterValues.end())
                node->setParameterValue (parameterId, (float) lerp (from->second, targetValue));

        if (snapshot.isPluginNode && start->isPluginNode)
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
            {
                // The line is straight in decibels: from -12 dB to 0 dB, half-way is -6 dB.
                pluginNode->setGainDb ((float) lerp (start->gainDb, snapshot.gainDb));
                pluginNode->setPan ((float) lerp (start->pan, snapshot.pan));
            }
    }

    auto& matrix = project.getModulationMatrix();
    // A route absent at the start counts as depth 0, so a target of 0.6 gives 0.3 half-way. Routes
    // that only the start had are not touched here.
    for (const auto& [routeId, targetDepth] : scene.routeDepths)
    {
        const auto from = crossfade.startDepths.find (routeId);
        const double startDepth = from != crossfade.startDepths.end() ? from->second : 0.0;
        matrix.setRouteDepth (juce::Uuid (routeId), (float) lerp (startDepth, targetDepth));
    }
    for (const auto& [routeId, targetRate] : scene.routeRateMultipliers)
    {
        const auto from = crossfade.startRateMultipliers.find (routeId);
        // The default is 1.0, not 0, as this is a multiplier: toward 2.0, half-way is 1.5.
        const double startRate = from != crossfade.startRateMultipliers.end() ? from->second : 1.0;
        matrix.setRouteRateMultiplier (juce::Uuid (routeId), (float) lerp (startRate, targetRate));
    }

    // Sets the in-between tempos, such as 130 half-way from 120 to 140; the final one is set again
    // by applyScene.
    project.setTempoFromClockThread (lerp (crossfade.startTempo, scene.tempo));
}

} // namespace orvel
