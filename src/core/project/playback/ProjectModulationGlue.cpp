/*
 * Turns the modulation matrix's targets into offsets on node parameters, hosted plug-in
 * parameters, mixer stages and the granular and slicer players. Cached bindings link each target
 * to what it moves and are rebuilt when the matrix version changes or the graph is marked dirty.
 * The sync methods write the set values as target bases, the matrix then computes, and the apply
 * methods write the difference back, leaving the set values alone. Plug-in bindings are refreshed
 * under the graph lock. The rest forwards live input and state to the matrix and finds automation
 * sources by index.
 */
#include "core/project/playback/ProjectModulationGlue.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace orvel
{

namespace
{
constexpr float silentDb = -100.0f, topDb = 6.0f;   // the fader law's ends

/** A node parameter's effective value for a player; its default when that is not a number. */
float effectiveForPlayer (const NodeParameter* parameter, float fallback) noexcept
{
    // A missing parameter gives the caller's fallback, while a NaN or infinite value gives the
    // parameter's own default, so neither reaches a player.
    if (parameter == nullptr)
        return fallback;
    const float value = parameter->getEffectiveValue();
    return std::isfinite (value) ? value : parameter->defaultValue;
}

/** The first player of that class on the node's own track. */
template <typename PlayerClass>
PlayerClass* findPlayerOnOwnTrack (const OrvelProject& project, const CompositionNode& node)
{
    if (auto* track = project.findTrackForNode (&node))
        for (auto* plugin : track->getPluginList().getPlugins())
            if (auto* player = dynamic_cast<PlayerClass*> (plugin))
                return player;
    return nullptr;
}
} // namespace

//==============================================================================
void ProjectModulationGlue::forgetBindings()
{
    // The bindings are built from raw pointers to nodes and their parameters, so they are emptied
    // before a later pass can follow one to a removed node.
    nodeParamBindings.clear();
    // The plug-ins keep their modulated parameters until the next refresh binds again, so a
    // node going does not interrupt the modulation of the others.
    pluginParamBindings.clear();
    hasPluginParamBindings.store (false);
    // Minus one marks both caches as stale, so the next comparison with the matrix version
    // rebuilds them even if no route has changed.
    modulationCacheVersion = -1;
    pluginCacheVersion.store (-1);
    granularBindings.clear();
    slicerBindings.clear();
    // The stages keep their offsets until the next rebind, as the plug-ins keep theirs.
    pluginNodeStages.clear();
    waveformLaneStages.clear();
    granularBindingsDirty.store (true);
}

void ProjectModulationGlue::releaseModulatedPlugins()
{
    // Each plug-in gets an empty list and is dropped at once, without the wait for it to settle
    // that publishModulatedParameters allows.
    for (auto& plugin : modulatedPlugins)
        plugin->setModulatedParameters ({});
    modulatedPlugins.clear();
}

namespace
{
/** The distinct target ids of all routes (bypassed ones included), in string order. */
std::set<juce::String> routedTargetIds (const ModulationMatrix& matrix)
{
    std::set<juce::String> ids;
    for (const auto& route : matrix.getRoutes())
        ids.insert (route.targetId);
    return ids;
}

std::map<juce::String, CompositionNode*> nodesByIdText (const OrvelProject& project)
{
    std::map<juce::String, CompositionNode*> found;
    // The map holds plain pointers, good only while the project keeps its nodes, so callers build
    // it afresh and let it go. If two nodes had the same id text, emplace would keep the first.
    for (const auto& node : project.getNodes())
        found.emplace (node->getIdText(), node.get());
    return found;
}
} // namespace

void ProjectModulationGlue::rebuildModulatedParamCaches()
{
    const auto version = matrix.getVersion();
    // This runs on every sync and apply, so an unchanged version has to return before any string
    // or map work.
    if (version == modulationCacheVersion)
        return;

    nodeParamBindings.clear();
    const auto targetIds = routedTargetIds (matrix);
    // Without routes there is nothing to look up, so the node map is not built.
    const auto nodesById = targetIds.empty() ? std::map<juce::String, CompositionNode*>() : nodesByIdText (project);

    for (const auto& targetId : targetIds)
    {
        // "<node id>:<parameter id>"; "global:tempo" and "mod:" ids name no node, and plug-in
        // parameters ("<node id>:plugin:<id>") are the writer's.
        const int pluginAt = targetId.indexOf (":plugin:");
        // For "7:cutoff" the colon is at 1, which gives node "7" and parameter "cutoff";
        // "7:plugin:12" has pluginAt 1 and is skipped. A colon position of -1 or 0 means that
        // there is no node id in front.
        const int colon = targetId.indexOfChar (':');
        if (pluginAt > 0 || colon <= 0)
            continue;
        const auto found = nodesById.find (targetId.substring (0, colon));
        if (found == nodesById.end())
            continue;
        auto* parameter = found->second->findParameter (targetId.substring (colon + 1));
        // Routes can outlive what they point at, so both the target and the parameter must exist.
        // Bypassed routes are bound as well, which keeps their target's base and the parameter's
        // offset up to date.
        if (auto target = matrix.getTarget (targetId); target != nullptr && parameter != nullptr)
            nodeParamBindings.push_back ({ found->second, parameter, std::move (target) });
    }

    // The version stored is the one read at the start, so a route change during the rebuild makes
    // the next call rebuild again.
    modulationCacheVersion = version;
}

void ProjectModulationGlue::rebuildPluginParamBindings()
{
    // There is no version check here: refreshPluginParamBindings decides, because replaced plug-in
    // parameters also call for a rebuild while the version stays the same.
    const auto version = matrix.getVersion();
    pluginParamBindings.clear();

    const auto targetIds = routedTargetIds (matrix);
    const auto nodesById = targetIds.empty() ? std::map<juce::String, CompositionNode*>() : nodesByIdText (project);
    for (const auto& targetId : targetIds)
    {
        const int pluginAt = targetId.indexOf (":plugin:");
        if (pluginAt <= 0)
            continue;
        const auto found = nodesById.find (targetId.substring (0, pluginAt));
        if (found == nodesById.end())
            continue;
        auto* pluginNode = dynamic_cast<PluginNode*> (found->second);
        auto* plugin = pluginNode != nullptr ? pluginNode->getPlugin() : nullptr;
        auto target = matrix.getTarget (targetId);
        if (plugin == nullptr || target == nullptr)
            continue;

        // Eight is the length of ":plugin:". In "7:plugin:12" the marker is at 1, so the parameter
        // id starts at 9 and is "12".
        const auto parameterId = targetId.substring (pluginAt + 8);
        for (auto* parameter : plugin->getAutomatableParameters())
            if (parameter->getParameterID() == parameterId)
            {
                // The id is stored beside the pointer so that pluginParametersReplaced can look
                // the parameter up again and compare.
                pluginParamBindings.push_back ({ pluginNode, plugin, parameter, parameterId, std::move (target) });
                break;
            }
    }

    hasPluginParamBindings.store (! pluginParamBindings.empty());
    pluginCacheVersion.store (version);
}

bool ProjectModulationGlue::pluginParametersReplaced() const
{
    // A plug-in may swap its parameter objects without any change to the matrix. Looking each id
    // up again shows this: a new object, or none, differs from the bound pointer.
    for (const auto& binding : pluginParamBindings)
        if (binding.plugin->getAutomatableParameterByID (binding.parameterId) != binding.parameter)
            return true;
    return false;
}

void ProjectModulationGlue::publishModulatedParameters()
{
    // Groups the bound parameters by plug-in, since setModulatedParameters takes the whole list
    // for one plug-in at a time.
    std::map<engine::Plugin*, juce::Array<engine::AutomatableParameter*>> wanted;
    for (const auto& binding : pluginParamBindings)
        wanted[binding.plugin.get()].addIfNotAlreadyThere (binding.parameter.get());

    // Newly bound plug-ins join the remembered list, which outlasts the bindings so that a plug-in
    // can still be told when its last route goes.
    for (const auto& binding : pluginParamBindings)
        if (std::find (modulatedPlugins.begin(), modulatedPlugins.end(), binding.plugin) == modulatedPlugins.end())
            modulatedPlugins.push_back (binding.plugin);

    // A plug-in no longer bound gives its parameters back; it is let go once they have settled.
    for (auto it = modulatedPlugins.begin(); it != modulatedPlugins.end();)
    {
        const auto found = wanted.find (it->get());
        (*it)->setModulatedParameters (found != wanted.end() ? found->second : juce::Array<engine::AutomatableParameter*>());
        // An unbound plug-in that still reports modulated parameters stays in the list and is
        // tried again at the next refresh, which publishes for as long as the list is not empty.
        if (found == wanted.end() && ! (*it)->hasModulatedParameters())
            it = modulatedPlugins.erase (it);
        else
            ++it;
    }
}

void ProjectModulationGlue::syncNodeParamTargetBases()
{
    // Bases have to be written before an automation source replays its curve into them; done
    // afterwards, this would overwrite the curve with the set value.
    rebuildModulatedParamCaches();
    // The base is the set value, not the effective one, or the last pass's modulation would be fed
    // back and add up from pass to pass.
    for (const auto& binding : nodeParamBindings)
        binding.target->setBaseValue (binding.parameter->getValue());

    // A plug-in parameter's base is what the user set; the modulation rides on it.
    for (const auto& binding : pluginParamBindings)
        binding.target->setBaseValue (binding.parameter->getCurrentExplicitValue());
}

// Each offset is what the target plays less the value the parameter was set to: the routes'
// modulation, and an automation source's curve where one replays into the target's base.
void ProjectModulationGlue::applyNodeParamModulation()
{
    rebuildModulatedParamCaches();
    for (const auto& binding : nodeParamBindings)
    {
        // With a parameter set to 0.4 and a target now at 0.65, the offset is 0.25. A result that
        // is not finite becomes 0, so the parameter plays its set value.
        const float offset = binding.target->getCurrentValue() - binding.parameter->getValue();
        binding.parameter->setModulation (std::isfinite (offset) ? offset : 0.0f);
    }
}

void ProjectModulationGlue::applyPluginParamModulation()
{
    // Works only on the bindings that exist and does not rebuild them, because a plug-in's
    // parameter list is read on the message thread alone.
    for (const auto& binding : pluginParamBindings)
    {
        const float offset = binding.target->getCurrentValue() - binding.parameter->getCurrentExplicitValue();
        binding.parameter->setModulationOffset (std::isfinite (offset) ? offset : 0.0f);
    }
}

void ProjectModulationGlue::clearPluginParamModulation()
{
    // Only the offsets are zeroed. The bindings stay, so the next apply brings the modulation back
    // without a rebuild.
    for (const auto& binding : pluginParamBindings)
        binding.parameter->setModulationOffset (0.0f);
    clearMixModulation();
}

namespace
{
/** The offset that moves a volume stage's set level by a number of dB: the modulation of a
    gain rides on whatever the stage is set to (by the node, or the performance fader), in dB,
    up to the fader's top; a silent stage stays silent. */
float faderOffsetFor (const engine::AutomatableParameter& volume, float deltaDb) noexcept
{
    // No change returns exactly zero, which avoids a tiny offset from rounding in the conversion
    // to dB and back.
    if (deltaDb == 0.0f || ! std::isfinite (deltaDb))
        return 0.0f;
    // The unmodulated position is read so that the offset from the previous pass is not counted
    // again.
    const float setPosition = volume.getUnmodulatedValue();
    const float setDb = engine::volumeFaderPositionToDB (setPosition);
    if (setDb <= silentDb)
        return 0.0f;
    // A stage set to +4 dB with a change of +5 dB is held at +6 dB, so the offset is the fader
    // position of +6 dB less that of +4 dB. The subtraction is done on positions because the fader
    // law is not linear in dB.
    const float offset = engine::decibelsToVolumeFaderPosition (std::min (setDb + deltaDb, topDb)) - setPosition;
    return std::isfinite (offset) ? offset : 0.0f;
}
} // namespace

void ProjectModulationGlue::applyMixModulation()
{
    for (const auto& b : pluginNodeStages)
    {
        // The node's gain change is a difference in dB and goes through the fader law on top of
        // the stage's own level; the pan difference below is used as it is.
        if (b.gain != nullptr)
            b.stage->volParam->setModulationOffset (faderOffsetFor (*b.stage->volParam, b.gain->getEffectiveValue() - b.gain->getValue()));
        if (b.pan != nullptr)
            b.stage->panParam->setModulationOffset (b.pan->getEffectiveValue() - b.pan->getValue());
    }

    for (const auto& b : waveformLaneStages)
    {
        // Here the offset is measured from the lane gain set on the node, not from the stage's own
        // position. Equal levels give exactly zero.
        const float setDb = Waveform::laneGainToDb (b.node->getSetLaneGain (b.lane));
        const float modulatedDb = Waveform::laneGainToDb (b.node->getLaneGain (b.lane));
        b.stage->volParam->setModulationOffset (setDb == modulatedDb ? 0.0f
                                                                     : engine::decibelsToVolumeFaderPosition (modulatedDb)
                                                                           - engine::decibelsToVolumeFaderPosition (setDb));
    }
}

void ProjectModulationGlue::clearMixModulation()
{
    for (const auto& b : pluginNodeStages)
    {
        b.stage->volParam->setModulationOffset (0.0f);
        b.stage->panParam->setModulationOffset (0.0f);
    }
    // Lane stages get only a volume offset in applyMixModulation, so there is no pan to clear.
    for (const auto& b : waveformLaneStages)
        b.stage->volParam->setModulationOffset (0.0f);
}

void ProjectModulationGlue::refreshPluginParamBindings()
{
    // The edit's tracks and a hosted plug-in's parameter list are read on this thread only.
    {
        const juce::ScopedLock lock (project.getGraphLock());
        // A plug-in node can have moved to another track without the dirty flag being set, so the
        // stages are compared as well.
        if (granularBindingsDirty.load() || mixStagesMoved())
            rebuildTrackBindings();

        const bool stale = pluginCacheVersion.load() != matrix.getVersion() || pluginParametersReplaced();
        if (stale)
            rebuildPluginParamBindings();
        // Runs on after the routes have settled too, because each call can let go of plug-ins that
        // are no longer bound.
        if (stale || ! modulatedPlugins.empty())
            publishModulatedParameters();
    }
}

//==============================================================================
void ProjectModulationGlue::rebuildTrackBindings()
{
    // The flag is cleared before the work, so a graph change marked during the rebuild stays
    // marked and leads to another one.
    granularBindingsDirty.store (false);
    granularBindings.clear();
    slicerBindings.clear();

    auto* edit = project.getEdit();
    if (edit == nullptr)
    {
        pluginNodeStages.clear();
        waveformLaneStages.clear();
        offsetStages.clear();
        return;
    }
    rebindMixStages (*edit);

    for (const auto& node : project.getNodes())
    {
        if (auto* granular = dynamic_cast<Granular*> (node.get()))
        {
            auto* player = findPlayerOnOwnTrack<GranularPlugin> (project, *granular);
            if (player == nullptr)
                continue;
            // The audio is handed over here, while applyGranularModulation sends only the
            // settings, so a player that has just been found starts with the node's current audio.
            player->setAudioSnapshot (granular->getAudioSnapshot());
            granularBindings.push_back ({ granular, player, granular->findParameter ("position"),
                                          granular->findParameter ("grainSize"), granular->findParameter ("density"),
                                          granular->findParameter ("scatter"), granular->findParameter ("pitch"),
                                          granular->findParameter ("panSpread"), granular->findParameter ("reverseProb"),
                                          granular->findParameter ("gain") });
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (node.get()))
        {
            // A slicer without a player on its own track gets no binding, so the later pass need
            // not check for null players.
            if (auto* player = findPlayerOnOwnTrack<SlicerPlugin> (project, *slicer))
                slicerBindings.push_back ({ slicer, player, slicer->findParameter ("gain") });
        }
    }
}

bool ProjectModulationGlue::mixStagesMoved() const
{
    // The track stored with each binding is the one it was made for; a different one now means
    // that the stage belongs to the wrong track.
    for (const auto& b : pluginNodeStages)
        if (b.node->getTrack() != b.track)
            return true;
    return false;
}

void ProjectModulationGlue::rebindMixStages (engine::Edit& edit)
{
    pluginNodeStages.clear();
    waveformLaneStages.clear();

    for (const auto& node : project.getNodes())
    {
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            // A MIDI effect's track is a silenced holder, not a sound of its own.
            auto* track = pluginNode->getTrack();
            auto* stage = track != nullptr && ! pluginNode->midiEffect ? track->getPluginList().getVolumePlugin() : nullptr;
            if (stage != nullptr)
                pluginNodeStages.push_back ({ pluginNode, pluginNode->findParameter ("gain"), pluginNode->findParameter ("pan"),
                                              track, stage });
        }
        else if (auto* waveform = dynamic_cast<Waveform*> (node.get()))
        {
            // A waveform's lanes can lie on several tracks, so every audio track is asked; a
            // negative lane means that the track is not one of this waveform's.
            for (auto* track : edit.getAudioTracks())
            {
                const int lane = OrvelProject::waveformLaneOf (*track, *waveform);
                if (lane < 0)
                    continue;
                if (auto* stage = track->getPluginList().getVolumePlugin())
                    waveformLaneStages.push_back ({ waveform, lane, stage });
            }
        }
    }

    // A stage that lost its node or lane plays its set value again.
    std::vector<juce::ReferenceCountedObjectPtr<engine::VolumeAndPanPlugin>> bound;
    for (const auto& b : pluginNodeStages)
        bound.push_back (b.stage);
    for (const auto& b : waveformLaneStages)
        bound.push_back (b.stage);
    // offsetStages holds the stages bound last time by counted reference, so one whose track has
    // since gone is still valid to reset here.
    for (const auto& stage : offsetStages)
        if (std::find (bound.begin(), bound.end(), stage) == bound.end())
        {
            stage->volParam->setModulationOffset (0.0f);
            stage->panParam->setModulationOffset (0.0f);
        }
    // Replaced only after the comparison, which needs the previous list.
    offsetStages = std::move (bound);
}

void ProjectModulationGlue::applyGranularModulation()
{
    // On the clock thread a changed graph keeps the bindings it has (every one of them is alive:
    // removals drop the lists) until the message thread finds the new players.
    if (granularBindingsDirty.load() && juce::MessageManager::existsAndIsCurrentThread())
        rebuildTrackBindings();

    // Read once, so that all players in this pass get the same play state.
    const bool playing = project.isPlaying();
    for (const auto& b : granularBindings)
    {
        auto& player = *b.plugin;
        // The fallbacks are the player's own range defaults, used when the node lacks the
        // parameter.
        player.setPosition (effectiveForPlayer (b.position, GranularPlugin::positionRange.defaultValue));
        player.setGrainSize (effectiveForPlayer (b.grainSize, GranularPlugin::grainSizeRange.defaultValue));
        player.setDensity (effectiveForPlayer (b.density, GranularPlugin::densityRange.defaultValue));
        player.setScatter (effectiveForPlayer (b.scatter, GranularPlugin::scatterRange.defaultValue));
        player.setPitch (effectiveForPlayer (b.pitch, GranularPlugin::pitchRange.defaultValue));
        player.setPanSpread (effectiveForPlayer (b.panSpread, GranularPlugin::panSpreadRange.defaultValue));
        player.setReverseProbability (effectiveForPlayer (b.reverseProb, GranularPlugin::reverseProbRange.defaultValue));
        player.setGain (effectiveForPlayer (b.gain, GranularPlugin::gainRange.defaultValue));
        // Mode and envelope type are choices, not modulated values, so they are copied from the
        // node as they stand.
        player.setMode (b.node->granularMode.load());
        player.setEnvelopeType (b.node->envelopeType.load());
        player.setPlaying (playing);
    }

    // A missing slicer gain parameter falls back to 1.
    for (const auto& b : slicerBindings)
        b.plugin->setGain (effectiveForPlayer (b.gain, 1.0f));
}

void ProjectModulationGlue::syncSourceParamTargets()
{
    matrix.syncSourceParamTargets();
}

void ProjectModulationGlue::setTempoTargetBase (double bpm)
{
    if (auto* tempo = project.getTempoModTarget())
        tempo->setBaseValue ((float) bpm);
}

void ProjectModulationGlue::processAutomationSources (double beat, double tempo)
{
    matrix.processAutomationSources (beat, tempo);
}

void ProjectModulationGlue::process (double elapsedSeconds, double beat, double tempo)
{
    matrix.process (elapsedSeconds, beat, tempo);
}

bool ProjectModulationGlue::isTempoDriven() const
{
    const auto* tempo = project.getTempoModTarget();
    // A target without active routes does not count as driving the tempo, even though it still
    // holds a value.
    return tempo != nullptr && tempo->hasActiveRoutes();
}

double ProjectModulationGlue::getTempoTargetValue() const
{
    const auto* tempo = project.getTempoModTarget();
    // Without a tempo target the project's own tempo is returned, so the caller gets a usable bpm
    // either way.
    return tempo != nullptr ? (double) tempo->getCurrentValue() : project.getTempo();
}

void ProjectModulationGlue::syncToTransport (double beat, double tempo)
{
    matrix.syncToTransport (beat, tempo);
}

void ProjectModulationGlue::resetAutomationSources()
{
    matrix.forEachSource ([] (ModSource& source)
    {
        // Only automation sources are reset; the other kinds keep their running state.
        if (source.getKind() == ModSource::automationKind)
            source.reset();
    });
}

void ProjectModulationGlue::stopAutomationRecording()
{
    // stopRecording takes the matrix lock itself: collect first, stop after.
    std::vector<AutomationSource*> recording;
    matrix.forEachSource ([&recording] (ModSource& source)
    {
        // A take that stopped at its size limit is finished here too.
        if (auto* automation = dynamic_cast<AutomationSource*> (&source);
            automation != nullptr && (automation->isRecording() || automation->takeReachedLimit()))
            recording.push_back (automation);
    });
    for (auto* automation : recording)
        automation->stopRecording();
}

void ProjectModulationGlue::triggerEnvelopes (const juce::String& nodeIdText, bool noteOn)
{
    matrix.triggerEnvelopes (nodeIdText, noteOn);
}

juce::ValueTree ProjectModulationGlue::toValueTree() const
{
    return matrix.toValueTree();
}

void ProjectModulationGlue::fromValueTree (const juce::ValueTree& tree)
{
    matrix.fromValueTree (tree);
}

AutomationSource* ProjectModulationGlue::findAutomationSource (int index) const
{
    AutomationSource* found = nullptr;
    int seen = 0;
    matrix.forEachSource ([&] (ModSource& source)
    {
        // The index counts automation sources alone, in the matrix's order: with an LFO, an
        // automation, an envelope and another automation, index 1 is the last of them. The kind is
        // tested first, so seen goes up only for automation sources, and the static cast relies on
        // that same test.
        if (source.getKind() == ModSource::automationKind && seen++ == index)
            found = static_cast<AutomationSource*> (&source);
    });
    return index >= 0 ? found : nullptr;
}

int ProjectModulationGlue::getNumAutomationSources() const
{
    int count = 0;
    matrix.forEachSource ([&count] (ModSource& source)
    {
        if (source.getKind() == ModSource::automationKind)
            ++count;
    });
    return count;
}

bool ProjectModulationGlue::isAutomationSourceRecording (int index) const
{
    const auto* automation = findAutomationSource (index);
    // An index that matches no source reads as not recording.
    return automation != nullptr && automation->isRecording();
}

void ProjectModulationGlue::startAutomationRecording (int index)
{
    if (auto* automation = findAutomationSource (index))
        automation->startRecording();
}

void ProjectModulationGlue::stopAutomationRecording (int index)
{
    if (auto* automation = findAutomationSource (index))
        automation->stopRecording();
}

juce::String ProjectModulationGlue::finishFullAutomationTake (int index)
{
    auto* automation = findAutomationSource (index);
    // An empty string tells the caller that nothing was finished: either the index has no source
    // or its take is still within the limit.
    if (automation == nullptr || ! automation->takeReachedLimit())
        return {};
    automation->stopRecording();
    return AutomationSource::takeLimitMessage();
}

juce::String ProjectModulationGlue::addTempoDriftSource (int kind)
{
    return project.addTempoDriftSource (kind).toString();
}

//==============================================================================
void ProjectModulationGlue::processLiveNote (int note, bool isNoteOn, float velocity)
{
    // Releases come through here as well as presses, told apart by isNoteOn.
    matrix.handleMidiNoteOn (note, isNoteOn, velocity);
}

void ProjectModulationGlue::processLiveController (int number, int value, int channel)
{
    matrix.handleMidiController (number, value, channel);
}

void ProjectModulationGlue::processLivePitchWheel (int value, int channel)
{
    matrix.handlePitchBend (value, channel);
}

void ProjectModulationGlue::processLiveChannelPressure (int value, int channel)
{
    matrix.handleChannelPressure (value, channel);
}

void ProjectModulationGlue::processOscValue (const juce::String& address, float value)
{
    matrix.handleOscValue (address, value);
}

} // namespace orvel
