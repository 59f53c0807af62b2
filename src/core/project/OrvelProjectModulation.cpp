// The project's modulation matrix: its tempo target and drift range, the drift sources, and the
// targets of node and plug-in parameters as nodes come and go.

#include "core/project/OrvelProject.h"

#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/PluginParameterTarget.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/TempoModTarget.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "base/DelayedCall.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
// The returned pointer leads into the track's level meter plug-in, so it stays valid only while
// that plug-in lives. A missing track or a track without a meter gives null, which
// attachLevelSourcesToNodes takes as nothing to attach.
engine::LevelMeasurer* findTrackLevelMeasurer (engine::AudioTrack* track)
{
    if (track == nullptr)
        return nullptr;
    auto* meter = track->getPluginList().getLevelMeterPlugin();
    return meter != nullptr ? &meter->measurer : nullptr;
}
} // namespace

//==============================================================================
void OrvelProject::registerTempoModTarget()
{
    auto fresh = std::make_shared<TempoModTarget>();
    // The drift range lives only on the target object, so it has to be carried over to the
    // replacement or it would be lost here. On the first call there is no old target and the new
    // one keeps its initial range.
    if (tempoModTarget != nullptr)
        fresh->setDriftRange (TempoModTarget::validDriftRange (tempoModTarget->getDriftRange().low,
                                                               tempoModTarget->getDriftRange().high));
    fresh->setBaseValue ((float) getTempo());

    {
        // The clock thread reads the target under the graph lock.
        const juce::ScopedLock lock (getGraphLock());
        // Copied rather than moved: the project keeps its own reference for the range and tempo
        // calls, and the last line hands the other one to the matrix.
        tempoModTarget = fresh;
    }
    modulationMatrix->registerTarget (std::move (fresh));
}

// Both limits pass through validDriftRange before they are stored. With no target registered the
// values are dropped, yet the state version still goes up.
void OrvelProject::setTempoDriftRange (double low, double high)
{
    if (tempoModTarget != nullptr)
        tempoModTarget->setDriftRange (TempoModTarget::validDriftRange (low, high));
    incrementStateVersion();
}

// Gives 0 to 0 when there is no tempo target.
std::pair<float, float> OrvelProject::getTempoDriftRange() const noexcept
{
    if (tempoModTarget == nullptr)
        return { 0.0f, 0.0f };
    const auto range = tempoModTarget->getDriftRange();
    return { range.low, range.high };
}

// Makes a source of the chosen kind, routes it to the tempo at full depth and returns its id.
// Kinds 0 to 3 are accepted; -1 or 4, for example, returns the null id before anything has
// changed.
juce::Uuid OrvelProject::addTempoDriftSource (int kind)
{
    if (! juce::isPositiveAndBelow (kind, 4))
        return juce::Uuid::null();

    // A range the user has already set is kept. Only an unset one is filled with a proposal around
    // the current tempo, so that the new route has a span to move in.
    if (tempoModTarget == nullptr || ! tempoModTarget->getDriftRange().isSet())
    {
        const auto proposed = TempoModTarget::proposeDriftRange (getTempo());
        setTempoDriftRange (proposed.low, proposed.high);
    }

    // Each source is set up before the matrix owns it: the MIDI source's mode may only change
    // under the matrix lock once it is in there.
    std::unique_ptr<ModSource> source;
    switch (kind)
    {
        case 0:
        {
            auto lfo = std::make_unique<LFOSource>();
            lfo->name = "Tempo Drift";
            lfo->setFrequency (0.03f);
            lfo->setWaveform (LFOSource::sine);
            source = std::move (lfo);
            break;
        }
        case 1:
        {
            auto random = std::make_unique<RandomSource>();
            random->name = "Tempo Drift";
            random->setMode (RandomSource::smoothMode);
            random->setRate (0.25f);
            random->setSmoothness (0.97f);
            source = std::move (random);
            break;
        }
        case 2:
        {
            auto midi = std::make_unique<MidiSource>();
            midi->name = "Tempo CC";
            midi->setMode (MidiSource::controllerMode);
            midi->setCentred (true);
            midi->setSmoothing (0.3f);
            midi->startLearning();
            source = std::move (midi);
            break;
        }
        // Only kind 3 gets here, because the check at the top has turned away everything outside 0
        // to 3.
        default:
        {
            auto macro = std::make_unique<MacroKnobSource>();
            macro->name = "Tempo Drift";
            macro->setCentred (true);
            macro->setKnobValue (0.5f);
            source = std::move (macro);
            break;
        }
    }

    // The matrix takes ownership, so the local pointer is empty from here on. The id is read from
    // what addSource returns, and the source must be in the matrix before a route can name it.
    const auto id = modulationMatrix->addSource (std::move (source))->id;
    modulationMatrix->addRoute (id, "global:tempo", 1.0f);
    incrementStateVersion();
    return id;
}

// Compares the clock's running tempo with the set tempo, in either direction. A gap exactly equal
// to the threshold does not count, and neither does any gap while Link drives the tempo, since
// that difference is not drift.
bool OrvelProject::isTempoDrifting() const
{
    return tempoDrifting.load() && ! isLinkDrivingTempo()
        && std::abs (clock.getTempo() - getTempo()) > tempoDriftThreshold;
}

//==============================================================================
void OrvelProject::registerModTargetsForNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    // Target ids start with the node's id, so equal parameter ids on two nodes don't collide. A
    // parameter "gain" on node "abc" becomes "abc:gain", and unregisterModTargetsForNode rebuilds
    // the same text.
    const auto& idText = node->getIdText();
    for (const auto& parameter : node->getParameters())
    {
        auto target = std::make_shared<ModTarget> (idText + ":" + parameter.id, node->name + ":" + parameter.displayName,
                                                   parameter.minimum, parameter.maximum, parameter.defaultValue);
        if (parameter.id == "gain" && dynamic_cast<PluginNode*> (node) != nullptr)
            target->setUnit ("dB");   // a Plugin node's gain is its track volume in dB
        // The base is the parameter's present value, not its default, so registering a node that
        // has already been adjusted keeps its setting.
        target->setBaseValue (parameter.getValue());
        modulationMatrix->registerTarget (std::move (target));
    }

    if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
    {
        if (auto* plugin = pluginNode->getPlugin())
        {
            for (auto* parameter : plugin->getAutomatableParameters())
            {
                const auto& range = parameter->getValueRange();
                // The set value: modulation rides on it.
                const float value = parameter->getCurrentExplicitValue();
                // The "plugin:" prefix keeps a hosted parameter apart from a node parameter with
                // the same id. The maximum is never below the minimum: a range from 1 to 0 is
                // registered as 1 to 1.
                auto target = std::make_shared<PluginParameterTarget> (
                    idText, "plugin:" + parameter->getParameterID(), node->name + ":" + parameter->getParameterName(),
                    range.start, juce::jmax (range.end, range.start), value);
                target->setUnit (parameter->getLabel());
                target->setBaseValue (value);
                modulationMatrix->registerTarget (std::move (target));
            }
        }
    }
}

// Works out the ids from the node's present parameters and plug-in, so call it while the plug-in
// is still in place. Once getPlugin returns null, only the node's own parameters are removed.
void OrvelProject::unregisterModTargetsForNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    const auto& idText = node->getIdText();
    for (const auto& parameter : node->getParameters())
        modulationMatrix->unregisterTarget (idText + ":" + parameter.id);

    if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
        if (auto* plugin = pluginNode->getPlugin())
            for (auto* parameter : plugin->getAutomatableParameters())
                modulationMatrix->unregisterTarget (idText + ":plugin:" + parameter->getParameterID());
}

// Covers targets that belong to nodes and also cuts the level sources off from those nodes'
// meters. The tempo target is not touched.
void OrvelProject::unregisterAllNodeTargets()
{
    for (const auto& node : nodes)
    {
        unregisterModTargetsForNode (node.get());
        detachLevelSourcesFrom (*node);
    }
}

// Polls until an asynchronously created plug-in is ready, then registers its parameters. Starting
// with 3 attempts, it looks at 3, 2 and 1 and gives up without a message at 0.
void OrvelProject::deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int attemptsLeft)
{
    if (attemptsLeft <= 0)
        return;

    // Looked up by id on each attempt, since the node may have been removed or its plug-in
    // replaced during the wait.
    auto* pluginNode = dynamic_cast<PluginNode*> (findNode (nodeId));
    if (pluginNode == nullptr)
        return;
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin());
    if (hosted == nullptr)
        return;

    const bool hasInstance = hosted->getAudioPluginInstance() != nullptr;
    const bool initialising = hosted->isInitialisingAsync();

    // An instance alone is not enough: while initialisation is still running, the call falls
    // through to the retry below.
    if (hasInstance && ! initialising)
    {
        pluginNode->updateMidiCapabilities();
        const juce::ScopedLock lock (getGraphLock());
        registerModTargetsForNode (pluginNode);
        return;
    }

    if (hasInstance || initialising)
    {
        // The token is checked before any member is used, so a call that fires after the project
        // is gone does nothing.
        DelayedCall::start (pluginTargetRetryMs, [this, alive = getAliveToken(), nodeId, attemptsLeft]
        {
            if (alive.lock() != nullptr)
                deferredRegisterPluginTargetsWhenReady (nodeId, attemptsLeft - 1);
        });
        return;
    }

    // Reached when there is neither an instance nor a running initialisation, so waiting longer
    // would not help.
    ORVEL_LOG_ERROR ("Plugin '%s' failed to instantiate: %s", pluginNode->name.toRawUTF8(),
                     hosted->getLoadError().toRawUTF8());
}

// The parameter bindings are refreshed before the graph lock is taken; the restart and both
// clearing steps then happen under one hold of it.
void OrvelProject::restartModulationForRender()
{
    if (hosts.modulation != nullptr)
        hosts.modulation->refreshPluginParamBindings();

    // Nothing of an earlier run is left on the parameters: the render's first step sets them,
    // and a plug-in prepared for the render starts from its set values.
    const juce::ScopedLock lock (getGraphLock());
    // A negative clock position is raised to 0, so beat -2 restarts the matrix at beat 0.
    modulationMatrix->restartForRender (projectRandomSeed, std::max (0.0, clock.getBeat()), clock.getTempo());
    for (const auto& node : nodes)
        node->clearModulation();
    if (hosts.modulation != nullptr)
        hosts.modulation->clearPluginParamModulation();
}

//==============================================================================
void OrvelProject::attachLevelSourcesToNodes()
{
    // Structural changes of the matrix happen on this thread only, so the collected sources
    // stay valid; attaching takes the measurer's own lock, never the matrix lock.
    std::vector<ModSource*> levelSources;
    modulationMatrix->forEachSource ([&levelSources] (ModSource& source)
    {
        if (source.getKind() == ModSource::envelopeFollowerKind || source.getKind() == ModSource::audioSidechainKind)
            levelSources.push_back (&source);
    });

    for (auto* source : levelSources)
    {
        auto* follower = dynamic_cast<EnvelopeFollowerSource*> (source);
        auto* sidechain = dynamic_cast<AudioSidechainSource*> (source);
        // The kind filter above lets only two kinds through, so a source that is not a follower is
        // used as a sidechain without a null check. A further kind in that filter needs its own
        // branch here.
        const auto inputId = follower != nullptr ? follower->getInputNodeId() : sidechain->getInputNodeId();
        if (inputId.isEmpty())
            continue;

        auto* pluginNode = dynamic_cast<PluginNode*> (findNode (juce::Uuid (inputId)));
        // The id must also match as text, because detachLevelSourcesFrom compares text. A source
        // attached through another spelling of the same id would not be found again when its node
        // goes.
        if (pluginNode == nullptr || pluginNode->getIdText() != inputId || pluginNode->getTrack() == nullptr)
            continue;

        if (auto* measurer = findTrackLevelMeasurer (pluginNode->getTrack()))
        {
            if (follower != nullptr)
                follower->attachLevelMeasurer (measurer);
            else
                sidechain->attachLevelMeasurer (measurer);
        }
    }
}

// Call this before the node's meter goes away, because attached sources refer to the measurer
// inside it. Matching needs only the node's id, so it works even if the node has no track.
void OrvelProject::detachLevelSourcesFrom (const CompositionNode& node)
{
    std::vector<ModSource*> levelSources;
    modulationMatrix->forEachSource ([&] (ModSource& source)
    {
        if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (&source))
        {
            if (follower->getInputNodeId() == node.getIdText())
                levelSources.push_back (&source);
        }
        else if (auto* sidechain = dynamic_cast<AudioSidechainSource*> (&source))
        {
            if (sidechain->getInputNodeId() == node.getIdText())
                levelSources.push_back (&source);
        }
    });

    // Detaching waits until the walk over the matrix has ended, in the same two steps as
    // attaching.
    for (auto* source : levelSources)
    {
        if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (source))
            follower->detachLevelMeasurer();
        else if (auto* sidechain = dynamic_cast<AudioSidechainSource*> (source))
            sidechain->detachLevelMeasurer();
    }
}

} // namespace orvel
