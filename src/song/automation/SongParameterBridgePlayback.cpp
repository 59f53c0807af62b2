/*
 * Turns a song document's automation into playback and puts the live state back afterwards.
 * beginPlayback first lets prepare render modulation into control streams on a background job, and
 * asks to be called again until that result is in. It then merges clip, recipe and song envelopes
 * per parameter: engine parameters receive them as native curves, while controls with a runtime
 * setter get a plan on each of their tracks. A byte signature of the inputs lets a repeated start
 * skip this work. Live overrides are shared objects that installed plans also hold, so they act
 * without a rebuild, and restoreLiveParameters must run before the registrations it relies on are
 * cleared.
 */
#include "song/automation/SongParameterBridgeImpl.h"

#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongBridgeProject.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoPointMap.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace orvel::song
{

namespace
{
// Key on the edit's state that holds the automation-read switch while a song plays. beginPlayback
// writes it and restoreLiveParameters removes it.
const juce::Identifier automationReadBackupProp ("orvelSongOriginalAutomationRead");
const juce::Identifier capturedRuntimeParametersType ("SongRuntimeParameters");
constexpr double maxRepetitions = 100000.0;

// Picks the lanes that feed the modulation render. A change to one of these makes prepare start a
// new job; other lanes only reach the playback signature.
bool isModulationParameter (const juce::String& parameterId)
{
    return parameterId.startsWith ("source:") || parameterId == "depth" || parameterId == "rateMultiplier"
           || parameterId == "bypassed";
}

void writeUuid (juce::MemoryOutputStream& out, const juce::Uuid& id) { out.write (id.getRawData(), 16); }

// Every field that affects playback goes in, the enabled flag included, so that switching a lane
// off changes the signature.
void writeLane (juce::MemoryOutputStream& out, const SongAutomationLane& lane)
{
    writeUuid (out, lane.address.ownerId);
    out.writeString (lane.address.parameterId);
    writeUuid (out, lane.address.occurrenceId);
    out.writeBool (lane.enabled);
    writeEnvelopeList (out, lane.envelopes);
}

// Ignores occurrenceId on purpose: a lane tied to one clip still targets the same control as a
// lane for the whole song.
bool sameControl (const ParameterAddress& a, const ParameterAddress& b)
{
    return a.ownerId == b.ownerId && a.parameterId == b.parameterId;
}

// Base value and override do not count. A parameter with neither envelopes nor a stream needs no
// curve or plan.
bool hasAutomation (const ParameterRuntimePlan::Entry& e)
{
    return ! e.clipEnvelopes.empty() || ! e.songEnvelopes.empty() || e.stream != nullptr;
}
} // namespace

// Appends envelopes in a fixed field order, each list preceded by its size, so that moving a point
// from one envelope to the next cannot give the same bytes.
void writeEnvelopeList (juce::MemoryOutputStream& out, const std::vector<AutomationEnvelope>& envelopes)
{
    // Points are packed into a buffer and written a run at a time: a dense lane has thousands.
    constexpr size_t pointBytes = sizeof (double) + 5 * sizeof (float);
    constexpr size_t pointsPerRun = 128;
    // Holds 128 points of 28 bytes, 3584 in all. Being a whole multiple of the point size, it
    // fills exactly, which the equality test in the loop depends on.
    char run[pointBytes * pointsPerRun];
    out.writeInt64 ((juce::int64) envelopes.size());
    for (const auto& e : envelopes)
    {
        out.writeBool (e.enabled);
        out.writeDouble (e.startBeat);
        out.writeDouble (e.lengthBeats);
        out.writeInt64 ((juce::int64) e.points.size());
        size_t used = 0;
        for (const auto& p : e.points)
        {
            // Copied to a 32-bit integer first, so that the four bytes taken by memcpy are the
            // whole value whatever type the field has.
            const std::int32_t interpolation = p.interpolation;
            auto* at = run + used;
            std::memcpy (at, &p.beat, sizeof (double));
            std::memcpy (at + 8, &p.value, 4);
            std::memcpy (at + 12, &interpolation, 4);
            std::memcpy (at + 16, &p.curve, 4);
            std::memcpy (at + 20, &p.curveStart, 4);
            std::memcpy (at + 24, &p.curveEnd, 4);
            used += pointBytes;
            if (used == sizeof (run))
            {
                out.write (run, used);
                used = 0;
            }
        }
        // Writes the last, partly filled run; 130 points give one full run and one of 2 points.
        if (used > 0)
            out.write (run, used);
    }
}

// Gives modulation a repeatable seed. A project seed of zero counts as unset, and the seed is then
// hashed from the document id, so the same song yields the same random modulation each time.
// Overflow simply wraps, as the type is unsigned.
std::uint64_t SongParameterBridge::Impl::seedFor (const SongDocument& document, std::uint64_t projectSeed) noexcept
{
    if (projectSeed != 0)
        return projectSeed;
    std::uint64_t h = 0;
    for (auto c : document.id.toString())
        h = h * 101u + (std::uint64_t) c;
    return h;
}

// True while the plugin still hands out this very parameter object under its ID. A record whose
// plugin has since replaced the parameter fails here and is left out of writes and reads of
// values.
bool SongParameterBridge::Impl::ownsParameter (const NativeParameter& record)
{
    return record.plugin != nullptr && record.parameter != nullptr
           && record.plugin->getAutomatableParameterByID (record.parameter->getParameterID()) == record.parameter;
}

// Refresh and shutdown ---------------------------------------------------------------------------

void SongParameterBridge::Impl::refresh()
{
    // Must come first: it walks nativeParameters and the installed plans to undo playback, and
    // both need the registrations that the next lines clear.
    restoreLiveParameters();
    registry.clear();
    nativeParameters.clear();
    automationTracks.clear();
    masteringChain = nullptr;
    overrides.clear();
    suspendedOverrides.clear();
    // An empty snapshot differs from the matrix's tree, so the next prepare renders again. Without
    // this it could return early and leave the cleared control streams empty.
    lastModulationSnapshot = {};
    controlStreams.clear();
    if (! projectAlive())
        return;

    recoverStaleBackups();
    registerNodes();
    for (auto* node : project->getNodes())
        if (auto* mixer = dynamic_cast<MixerNode*> (node))
            registerMixer (*mixer);
    registerModulation();
    registerTempo();
    registry.refreshCachedValues();
}

// Order matters: live parameters are restored while their records exist, then the running job is
// cut off, and the automation plugins are deleted last, after their plans have been uninstalled.
void SongParameterBridge::Impl::shutdown()
{
    restoreLiveParameters();

    jobToken = std::make_shared<int> (0); // late results of running jobs find their token gone
    cancelFlag->store (true);
    cancelFlag = std::make_shared<std::atomic<bool>> (false);
    preparing = false;
    if (preparationPool != nullptr)
    {
        // A render polls its cancel flag every 256 samples, so it ends within milliseconds; one that
        // does not is left to finish on a thread of its own rather than freezing the caller. It
        // holds only copies, and its result can no longer reach the bridge.
        if (! preparationPool->removeAllJobs (true, shutdownWaitMs))
        {
            ORVEL_LOG_ERROR ("Song automation: the preparation did not stop within %d ms; left to finish on its own",
                             shutdownWaitMs);
            // The thread takes ownership of the pool and waits without a limit, so the pool is
            // destroyed there once the job ends. preparationPool is null after the move, which
            // makes the reset below do nothing.
            std::thread ([pool = std::shared_ptr<juce::ThreadPool> (std::move (preparationPool))]
                         { pool->removeAllJobs (true, -1); })
                .detach();
        }
        preparationPool.reset();
    }

    registry.clear();
    nativeParameters.clear();
    installedPlans.clear();
    // When the project is gone the plugins are not asked to leave their parent; just the
    // references to them are dropped.
    if (projectAlive())
        for (const auto& plugin : automationPlugins)
            plugin->deleteFromParent();
    automationPlugins.clear();
    masteringChain = nullptr;
    automationTracks.clear();
    overrides.clear();
    suspendedOverrides.clear();
    controlStreams.clear();
    lastModulationSnapshot = {};
    lastModulationLanes = {};
    // Together with the emptied trees these reset the cached inputs, so that a later prepare sees
    // a change and starts afresh.
    lastContentEndBeat = lastTempo = -1.0;
    lastSeed = 0;
    appliedSignature.reset();
}

// Preparation -----------------------------------------------------------------------------------

void SongParameterBridge::Impl::prepare (const SongDocument& document)
{
    // Starts a background render of the modulation if its inputs changed, and returns without
    // waiting. Callers read the outcome from preparing and preparationError.
    if (! projectAlive())
    {
        preparationError = "The project is no longer available";
        return;
    }

    juce::ValueTree snapshot;
    {
        // The graph lock covers just the reading of the matrix; comparing and rendering then work
        // on the snapshot without holding it.
        const juce::ScopedLock lock (project->getGraphLock());
        snapshot = project->getModulationMatrix().toValueTree();
    }
    // The same lanes are collected twice: as a tree to compare with the last run, and as a vector
    // for the job to own.
    juce::ValueTree lanesTree ("ModulationAutomation");
    std::vector<SongAutomationLane> lanes;
    for (const auto& lane : document.automationLanes)
        if (isModulationParameter (lane.address.parameterId))
        {
            lanesTree.appendChild (lane.toValueTree(), nullptr);
            lanes.push_back (lane);
        }
    const double endBeat = document.getContentEndBeat();
    const double tempo = document.tempo;
    const auto seed = seedFor (document, project->getRandomSeed());

    // Unchanged inputs leave everything as it is: a running job carries on, finished streams stay
    // in use, and an earlier error stands until some input changes.
    if (snapshot.isEquivalentTo (lastModulationSnapshot) && lanesTree.isEquivalentTo (lastModulationLanes)
        && std::abs (endBeat - lastContentEndBeat) < 1.0e-10 && std::abs (tempo - lastTempo) < 1.0e-10 && seed == lastSeed)
        return;

    // The old job keeps the old flag, now set, while the new one gets its own. Reusing one flag
    // would either cancel the new job too or revive the old one. The higher generation also
    // discards a result that was already posted.
    cancelFlag->store (true);
    cancelFlag = std::make_shared<std::atomic<bool>> (false);
    ++generation;
    lastModulationSnapshot = snapshot;
    lastModulationLanes = lanesTree;
    lastContentEndBeat = endBeat;
    lastTempo = tempo;
    lastSeed = seed;
    preparationError.clear();
    preparing = false;

    // Without routes there is nothing to render, so old streams are dropped and preparing stays
    // false, which lets beginPlayback go on at once.
    if (snapshot.getChildWithName ("Routes").getNumChildren() == 0)
    {
        controlStreams.clear();
        return;
    }

    // Streams are requested for live-scope parameters alone; descriptors of another scope get
    // none.
    std::vector<ParameterAddress> targets;
    for (const auto& d : registry.getDescriptors())
        if (d.scope == ParameterScope::Live)
            targets.push_back (d.address);

    if (preparationPool == nullptr)
        preparationPool = std::make_unique<juce::ThreadPool> (1);
    if (jobToken == nullptr)
        jobToken = std::make_shared<int> (0);
    preparing = true;

    std::weak_ptr<int> token = jobToken;
    // The job works on copies, including a tempo map built here, before it is queued, so the
    // document may change meanwhile. It captures this, but uses it only in the posted callback,
    // after the token check.
    preparationPool->addJob ([this, token, flag = cancelFlag, jobGeneration = generation, job = render,
                              jobSnapshot = snapshot.createCopy(), targets = std::move (targets), lanes = std::move (lanes),
                              tempoMap = buildSongTempoMap (document), seed, endBeat]
                             {
                                 DeterministicControlStreams streams;
                                 auto error = job (jobSnapshot, targets, lanes, seed, flag, tempoMap, endBeat, streams);
                                 // A cancelled render posts nothing, whatever its error or partial
                                 // streams.
                                 if (flag->load())
                                     return;
                                 juce::MessageManager::callAsync (
                                     [this, token, jobGeneration, error, streams = std::move (streams)]() mutable
                                     {
                                         // Runs on the message thread. shutdown replaces jobToken,
                                         // so the weak token has expired by then and the bridge is
                                         // not touched.
                                         if (token.lock() != nullptr)
                                             installPreparationResult (jobGeneration, error, std::move (streams));
                                     });
                             });
}

void SongParameterBridge::Impl::installPreparationResult (std::int64_t jobGeneration, juce::String error,
                                                          DeterministicControlStreams streams)
{
    // A result from an older generation belongs to inputs that have been replaced, or to a
    // preparation that restoreLiveParameters stopped.
    if (jobGeneration != generation)
        return;
    preparing = false;
    preparationError = error;
    // On failure the former streams stay in the map, but beginPlayback refuses to start while
    // preparationError is set. The listener below is told in both cases.
    if (error.isEmpty())
        controlStreams = std::move (streams);
    if (notifyPreparationFinished)
        notifyPreparationFinished();
}

// Playback --------------------------------------------------------------------------------------

juce::MemoryBlock SongParameterBridge::Impl::computePlaybackSignature (const SongDocument& document) const
{
    // Collects as bytes what building the curves and plans depends on. Input that buildPlanEntry
    // or beginPlayback starts to use must be added here, or a changed song would keep playing its
    // old plans.
    juce::MemoryOutputStream out (256);
    out.writeBool (document.enabled);
    out.writeDouble (document.tempo);
    out.writeDouble (document.getContentEndBeat());
    // Stands in for the control streams, which would be costly to write out: each new preparation
    // raises the number.
    out.writeInt64 (generation);

    out.writeInt64 ((juce::int64) document.parts.size());
    for (const auto& part : document.parts)
    {
        writeUuid (out, part.id);
        writeUuid (out, part.endpointNodeId);
    }
    out.writeInt64 ((juce::int64) document.clips.size());
    for (const auto& clip : document.clips)
    {
        writeUuid (out, clip.id);
        writeUuid (out, clip.partId);
        writeUuid (out, clip.recipeId);
        out.writeDouble (clip.startBeat);
        out.writeDouble (clip.lengthBeats);
        out.writeDouble (clip.sourceOffsetBeats);
        out.writeBool (clip.loop);
        out.writeBool (clip.muted);
        out.writeBool (clip.live);
    }
    out.writeInt64 ((juce::int64) document.recipes.size());
    for (const auto& recipe : document.recipes)
    {
        writeUuid (out, recipe.id);
        out.writeDouble (recipe.lengthBeats);
        // Of the recipe's graph, buildPlanEntry reads nothing but this child, so other edits to
        // the graph do not force a rebuild.
        recipe.graph.getChildWithName (capturedRuntimeParametersType).writeToStream (out);
        out.writeInt64 ((juce::int64) recipe.automationLanes.size());
        for (const auto& lane : recipe.automationLanes)
            writeLane (out, lane);
    }
    out.writeInt64 ((juce::int64) document.automationLanes.size());
    for (const auto& lane : document.automationLanes)
        writeLane (out, lane);

    const auto& bindings = registry.getBindings();
    out.writeInt64 ((juce::int64) bindings.size());
    for (const auto& binding : bindings)
    {
        writeUuid (out, binding->descriptor.address.ownerId);
        out.writeString (binding->descriptor.address.parameterId);
        writeUuid (out, binding->descriptor.address.occurrenceId);
        // Active state and cached value belong to the result, since inactive bindings are skipped
        // and the cached value becomes the entry's base value.
        out.writeBool (binding->active.load());
        out.writeFloat (binding->cachedValue.load());
    }
    // A plugin that swaps or loses a parameter changes this flag, so playback is rebuilt although
    // the document is the same.
    for (const auto& record : nativeParameters)
        out.writeBool (ownsParameter (record));
    return out.getMemoryBlock();
}

ParameterRuntimePlan::Entry SongParameterBridge::Impl::buildPlanEntry (const std::shared_ptr<ParameterBinding>& binding,
                                                                       const SongDocument& document,
                                                                       const std::vector<ParameterAddress>* resolvedSongLanes)
{
    // The list runs parallel to document.automationLanes and is read by index. If the sizes differ
    // it is ignored and each alias is resolved on the spot.
    if (resolvedSongLanes != nullptr && resolvedSongLanes->size() != document.automationLanes.size())
        resolvedSongLanes = nullptr;
    ParameterRuntimePlan::Entry entry;
    const auto& descriptor = binding->descriptor;
    const auto key = descriptor.address.toKey();
    entry.binding = binding;
    entry.baseValue = binding->cachedValue.load();
    // Creates the override on first use and shares it with the plan. applyLiveOverride looks it up
    // by the same key, so its later stores reach the plan already installed.
    auto& override = overrides[key];
    if (override == nullptr)
        override = std::make_shared<RuntimeParameterOverride>();
    entry.override = override;
    if (const auto stream = controlStreams.find (key); stream != controlStreams.end())
        entry.stream = stream->second;

    const auto plays = [&] (const SongClip& clip)
    {
        // Muted clips, live clips and clips whose part no longer exists contribute nothing.
        return ! clip.muted && ! clip.live && document.findPart (clip.partId) != nullptr;
    };
    const auto drivesThisNode = [&] (const SongClip& clip)
    {
        // plays must be tested first: it establishes that findPart returns a part before this
        // dereferences it.
        return plays (clip) && document.findPart (clip.partId)->endpointNodeId == descriptor.address.ownerId;
    };

    // Shared parameters take neither captured values nor recipe lanes, as several clips could
    // claim them at once. Song lanes are handled further down.
    if (! descriptor.shared)
    {
        for (const auto& clip : document.clips)
        {
            const auto* recipe = document.findRecipe (clip.recipeId);
            if (! plays (clip) || recipe == nullptr)
                continue;

            // Captured runtime values hold for the whole clip, also those of the effects the
            // part's endpoint plays through.
            for (const auto& captured : recipe->graph.getChildWithName (capturedRuntimeParametersType))
            {
                if (juce::Uuid (captured["ownerId"].toString()) != descriptor.address.ownerId
                    || captured["parameterId"].toString() != descriptor.address.parameterId)
                    continue;
                // An entry stored without a value holds the current base value for the length of
                // the clip.
                const auto plain = captured.hasProperty ("value") ? (float) captured["value"] : entry.baseValue;
                const auto value = descriptor.toNormalised (plain);
                AutomationEnvelope e;
                e.startBeat = clip.startBeat;
                e.lengthBeats = clip.lengthBeats;
                // Point beats count from the envelope's start. A clip at beat 8 lasting 4 beats
                // gets points at 0 and 4, holding the value over beats 8 to 12.
                e.points = { { 0.0, value, AutomationPoint::step }, { clip.lengthBeats, value, AutomationPoint::step } };
                e.sanitise();
                entry.clipEnvelopes.push_back (std::move (e));
            }

            // Recipe lanes, repeated for a looping clip and cut to it.
            const double recipeLength = recipe->lengthBeats;
            // The negated comparisons also reject NaN, and a recipe length of zero must not reach
            // the divisions below.
            if (! drivesThisNode (clip) || ! (recipeLength > 0.0) || ! (clip.lengthBeats > 0.0))
                continue;
            double shift = clip.sourceOffsetBeats;
            double count = 1.0;
            if (clip.loop)
            {
                // Brings the offset into the range from zero up to the recipe length: with a
                // length of 4, an offset of 9 becomes 1 and an offset of -1 becomes 3.
                shift = std::fmod (clip.sourceOffsetBeats, recipeLength);
                if (shift < 0.0)
                    shift += recipeLength;
                // Counts the passes needed to cover the clip, the first one starting shift beats
                // in: 10 beats with shift 3 and recipe length 4 give ceil(13 / 4) = 4. The cap
                // bounds the loop and keeps the cast to int in range; a NaN count becomes zero
                // below.
                count = std::min (std::ceil ((clip.lengthBeats + shift) / recipeLength), maxRepetitions);
                if (! (count > 0.0))
                    count = 0.0;
            }
            for (const auto& lane : recipe->automationLanes)
            {
                if (! lane.enabled || ! sameControl (registry.resolveAlias (lane.address), descriptor.address))
                    continue;
                for (const auto& envelope : lane.envelopes)
                    for (int i = 0; i < (int) count; ++i)
                    {
                        // u is the song beat where this pass has its recipe beat 0. With that clip
                        // at beat 16, the passes start at 13, 17, 21 and 25. An envelope on recipe
                        // beats 1 to 3 is cut away in the first and last pass, and plays at beats
                        // 18 to 20 and 22 to 24.
                        const double u = i * recipeLength + clip.startBeat - shift;
                        const double from = std::max (clip.startBeat - u, envelope.startBeat);
                        const double to = std::min (clip.endBeat() - u, envelope.startBeat + envelope.lengthBeats);
                        if (! (to > from))
                            continue;
                        auto piece = envelope.slice (from, to);
                        // The slice was taken in recipe beats; adding u moves it to song beats, as
                        // used by the other clip envelopes.
                        piece.startBeat += u;
                        entry.clipEnvelopes.push_back (std::move (piece));
                    }
            }
        }
    }

    for (size_t i = 0; i < document.automationLanes.size(); ++i)
    {
        const auto& lane = document.automationLanes[i];
        if (! lane.enabled
            || ! sameControl (resolvedSongLanes != nullptr ? (*resolvedSongLanes)[i] : registry.resolveAlias (lane.address),
                              descriptor.address))
            continue;
        // A lane with no occurrence applies to the whole song, so its envelopes are copied uncut.
        if (lane.address.occurrenceId.isNull())
        {
            entry.songEnvelopes.insert (entry.songEnvelopes.end(), lane.envelopes.begin(), lane.envelopes.end());
            continue;
        }
        const auto* clip = document.findClip (lane.address.occurrenceId);
        if (clip == nullptr || ! drivesThisNode (*clip))
            continue;
        for (const auto& envelope : lane.envelopes)
        {
            // These envelopes are already in song beats, so they are cut to the clip without
            // shifting: a clip from 16 to 20 keeps 16 to 18 of an envelope from 14 to 18.
            const double from = std::max (clip->startBeat, envelope.startBeat);
            const double to = std::min (clip->endBeat(), envelope.startBeat + envelope.lengthBeats);
            if (to > from)
                entry.clipEnvelopes.push_back (envelope.slice (from, to));
        }
    }
    return entry;
}

// Returns an empty string once the song's automation is in place, otherwise the reason it is not.
// While a preparation runs, the caller has to try again after notifyPreparationFinished.
juce::String SongParameterBridge::Impl::beginPlayback (const SongDocument& document)
{
    if (! projectAlive())
        return "The project is no longer available";
    prepare (document);
    if (preparing)
        return "Preparing song automation";
    if (preparationError.isNotEmpty())
        return preparationError;

    const auto signature = computePlaybackSignature (document);
    if (signature == appliedSignature)
        return {};
    // From here on the installed state is being changed. With no signature recorded, a failure
    // further down makes the next call rebuild everything.
    appliedSignature.reset();

    // Checked before any curve or plan is touched, so a refused document leaves those as they
    // were.
    for (const auto& lane : document.automationLanes)
    {
        const auto binding = registry.findBinding (lane.address);
        if (binding != nullptr && binding->active.load() && binding->descriptor.shared && ! lane.address.occurrenceId.isNull())
            return "Shared mixer and mastering parameters require a song automation lane";
    }

    // Aliases are resolved once here because buildPlanEntry runs for each parameter and would
    // otherwise resolve each lane again.
    std::vector<ParameterAddress> resolvedSongLanes;
    resolvedSongLanes.reserve (document.automationLanes.size());
    for (const auto& lane : document.automationLanes)
        resolvedSongLanes.push_back (registry.resolveAlias (lane.address));

    std::vector<NativeCurveWrite> curveWrites;
    for (auto& record : nativeParameters)
    {
        if (record.binding == nullptr || ! record.binding->active.load() || ! ownsParameter (record))
            continue;
        auto entry = buildPlanEntry (record.binding, document, &resolvedSongLanes);
        // A parameter with automation is queued for a curve write if it has a curve. One that was
        // automated earlier but no longer is gets its backup restored, or the old song curve would
        // go on playing.
        if (hasAutomation (entry))
        {
            // Holds a pointer to the record, so nativeParameters must not be altered before
            // writeNativeCurves has run.
            if (auto* curve = record.parameter->getCurve())
                curveWrites.push_back ({ &record, std::move (entry), curve->getTimeBase() == engine::AutomationCurve::TimeBase::beats });
        }
        else if (record.backedUp)
            restoreNativeParameter (record);
    }
    writeNativeCurves (curveWrites, document);

    // One plan per track gathers the entries of all its controls. A control listed for several
    // tracks has its entry copied into each plan, and the copies share binding and override.
    std::map<engine::AudioTrack*, std::shared_ptr<ParameterRuntimePlan>> plans;
    for (const auto& binding : registry.getBindings())
    {
        if (! binding->active.load() || ! binding->runtimeSetter)
            continue;
        const auto tracks = automationTracks.find (binding->descriptor.address.toKey());
        if (tracks == automationTracks.end())
            continue;
        const auto entry = buildPlanEntry (binding, document, &resolvedSongLanes);
        if (! hasAutomation (entry))
            continue;
        for (const auto& track : tracks->second)
        {
            // The track may have been removed from the edit since it was registered.
            if (track == nullptr || ! track->isPartOfEdit())
                continue;
            auto& plan = plans[track.get()];
            if (plan == nullptr)
                plan = std::make_shared<ParameterRuntimePlan>();
            plan->entries.push_back (entry);
        }
    }

    // Old plans go before new ones come, so a track that has lost its automation does not keep a
    // former plan.
    uninstall();
    for (auto& [track, plan] : plans)
        if (juce::String failure; installPlan (*track, std::move (plan), document.enabled, &failure) == nullptr)
            return failure;

    if (auto* edit = project->getEdit())
    {
        // The user's setting is saved once per playback. On a restart without
        // restoreLiveParameters in between, the switch is already on because of this code, and
        // saving it again would lose the user's choice.
        const bool firstInstall = ! automationReadSaved;
        if (firstInstall)
        {
            automationReadBeforePlayback = edit->isAutomationReadEnabled();
            automationReadSaved = true;
        }
        // The switch is written before its backup, as a reopened file lists them, so a project
        // saved while playing saves the same way however often it is reopened and played.
        edit->setAutomationReadEnabled (true);
        if (firstInstall)
        {
            auto state = edit->getStateUnflushed();
            state.setProperty (automationReadBackupProp, automationReadBeforePlayback, nullptr);
        }
    }
    appliedSignature = signature;
    return {};
}

void SongParameterBridge::Impl::restoreLiveParameters()
{
    // Puts back what beginPlayback changed: plans, native curves and the automation-read switch.
    // It also drops the signature, so that the next start installs everything again.
    appliedSignature.reset();
    if (preparing)
    {
        cancelFlag->store (true);
        cancelFlag = std::make_shared<std::atomic<bool>> (false);
        ++generation;
        preparing = false;
        // The stopped preparation has recorded its inputs as done. Clearing the snapshot makes the
        // next prepare render them instead of returning early without a result.
        lastModulationSnapshot = {};
    }
    if (! projectAlive())
        return;

    uninstall();
    for (auto& record : nativeParameters)
        if (record.backedUp)
            restoreNativeParameter (record);
    if (automationReadSaved)
    {
        if (auto* edit = project->getEdit())
        {
            edit->setAutomationReadEnabled (automationReadBeforePlayback);
            auto state = edit->getStateUnflushed();
            state.removeProperty (automationReadBackupProp, nullptr);
        }
        automationReadSaved = false;
    }
}

// Live overrides --------------------------------------------------------------------------------

void SongParameterBridge::Impl::applyLiveOverride (const ParameterAddress& address, std::optional<float> plainValue)
{
    // Overrides belong to the control as a whole, so the occurrence is cleared after resolving the
    // alias.
    auto resolved = registry.resolveAlias (address);
    resolved.occurrenceId = juce::Uuid::null();
    const auto binding = registry.findBinding (resolved);
    if (binding == nullptr || ! binding->active.load())
        return;

    // An empty, infinite or NaN value releases the override instead of setting it.
    const bool hasValue = plainValue.has_value() && std::isfinite (*plainValue);
    auto& override = overrides[binding->descriptor.address.toKey()];
    if (override == nullptr)
        override = std::make_shared<RuntimeParameterOverride>();
    // The value is stored before the active flag, so a reader that sees the flag newly set finds
    // the new value and not the last one.
    if (hasValue)
        override->value.store (binding->descriptor.toNormalised (*plainValue));
    override->active.store (hasValue);

    // Native parameters hold the song in their curve, so the curve is bypassed during an override;
    // otherwise it would overwrite the value set here. Releasing lifts the bypass and leaves the
    // next value to the curve.
    for (auto& record : nativeParameters)
    {
        if (! record.backedUp || record.binding == nullptr
            || ! sameControl (record.binding->descriptor.address, binding->descriptor.address) || ! ownsParameter (record))
            continue;
        if (auto* curve = record.parameter->getCurve())
            setCurveBypass (*curve, hasValue);
        if (hasValue)
            record.parameter->setParameter (record.toNative ? record.toNative (*plainValue) : *plainValue,
                                            juce::sendNotificationSync);
    }
}

std::optional<float> SongParameterBridge::Impl::automatedValue (const ParameterAddress& address) const
{
    // Looks in the runtime plans first, then in native parameters with a song curve, and returns
    // nothing if neither plays the control. A value that is not finite is passed over.
    const auto resolved = registry.resolveAlias (address);

    // A control a runtime plan plays: the value its last audio block wrote.
    for (const auto& plan : installedPlans)
        for (const auto& entry : plan->entries)
            if (const auto* binding = entry.binding.get();
                binding != nullptr && binding->active.load() && sameControl (binding->descriptor.address, resolved))
                return binding->lastAppliedValue.load (std::memory_order_relaxed);

    // An engine parameter whose curve holds the song's automation: the value the curve gives it.
    for (const auto& record : nativeParameters)
        if (record.backedUp && record.binding != nullptr && record.binding->active.load()
            && sameControl (record.binding->descriptor.address, resolved) && ownsParameter (record)
            && record.binding->captureGetter)
            if (const float value = record.binding->captureGetter(); std::isfinite (value))
                return value;
    return std::nullopt;
}

void SongParameterBridge::Impl::suspendLiveOverrides()
{
    // Releases active overrides but remembers them in plain units. It walks the bindings because
    // applyLiveOverride needs an address, while the override map has just keys.
    suspendedOverrides.clear();
    for (const auto& binding : registry.getBindings())
    {
        const auto& descriptor = binding->descriptor;
        const auto found = overrides.find (descriptor.address.toKey());
        if (found == overrides.end() || ! found->second->active.load())
            continue;
        suspendedOverrides.emplace_back (descriptor.address, descriptor.fromNormalised (found->second->value.load()));
        applyLiveOverride (descriptor.address, std::nullopt);
    }
}

void SongParameterBridge::Impl::resumeLiveOverrides()
{
    // The list is emptied as it is taken, so a second call in a row restores nothing.
    for (const auto& [address, plainValue] : std::exchange (suspendedOverrides, {}))
        applyLiveOverride (address, plainValue);
}

void SongParameterBridge::Impl::clearLiveOverrides()
{
    // Forgets suspended values too, so a later resume cannot bring them back. The override objects
    // are switched off and not erased, since installed plans hold them: a fresh object in the map
    // would no longer reach those plans.
    suspendedOverrides.clear();
    for (auto& [key, override] : overrides)
        override->active.store (false);
    for (auto& record : nativeParameters)
        if (record.backedUp && record.parameter != nullptr)
            if (auto* curve = record.parameter->getCurve())
                setCurveBypass (*curve, false);
}

} // namespace orvel::song
