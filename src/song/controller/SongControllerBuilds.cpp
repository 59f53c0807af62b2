#include "song/controller/SongControllerImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"
#include "song/controller/PartScheduleBuilder.h"
#include "song/controller/SongControllerProject.h"

#include <algorithm>
#include <map>
#include <set>

namespace orvel::song
{
namespace BuildDetail
{
constexpr std::uint64_t buildEventBudget = 1000000;
constexpr double deferredRenderDelayMs = 33.0;
constexpr size_t maxNativeRendersInFlight = 2;
constexpr double nativeRenderSampleRate = 48000.0;
const juce::Identifier requiresAudioKey ("requiresAudio");
const juce::Identifier recordedAudioKey ("recordedAudio");
const juce::Identifier tempoKey ("tempo");
const juce::Identifier controlsType ("Controls");

/** How long a frozen take may keep an instrument's release past the clip's end. */
constexpr double freezeTailSeconds = 10.0;

/** What the clip plays live, as a performance from its recipe's beat 0 to the clip's end: the
    MIDI its part's schedule lays out for it (every repetition, the state chased in at its start,
    the notes and pedal let go at its end) moved to recipe beats. Only for a MIDI performance. */
std::shared_ptr<const PerformanceRevision> asPlayedByTheClip (const SongClip& clip, double documentTempo)
{
    SongDocument single;
    single.tempo = documentTempo;
    auto copy = clip;
    copy.live = false;
    copy.muted = false;
    single.clips = { copy };
    PartScheduleBuilder::Inputs inputs;
    inputs.endBeat = clip.endBeat();
    const auto schedule = PartScheduleBuilder::build (single, clip.partId, inputs);

    auto played = std::make_shared<PerformanceRevision> (*clip.performance);
    played->lengthBeats = clip.sourceOffsetBeats + clip.lengthBeats;
    played->events.clear();
    played->events.reserve (schedule->events.size());
    const double origin = clip.startBeat - clip.sourceOffsetBeats;
    for (const auto& e : schedule->events)
        played->events.push_back ({ e.beat - origin, e.message });
    return played;
}

/** What a native build reports when the controller has nothing to render with (no engine). */
const juce::String noRendererText ("Native audio rendering needs an audio engine");

bool hasAudioFile (const PerformanceRevision* performance)
{
    return performance != nullptr && performance->audioFile != juce::File();
}

bool isRecordedAudio (const PerformanceRevision& performance)
{
    return performance.controls.isValid() && static_cast<bool> (performance.controls.getProperty (recordedAudioKey, false));
}

bool isSampleEndpoint (int nodeType)
{
    const auto type = static_cast<NodeType> (nodeType);
    return type == NodeType::waveform || type == NodeType::granular || type == NodeType::slicer;
}

/** "song" inside "orvel_waves" under the private per-user temporary root, never the shared system
    temporary folder; empty when that root is refused. */
juce::File getNativeRenderFolder()
{
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("orvel_waves").getChildFile ("song");
}
} // namespace BuildDetail

//==============================================================================
void SongController::Impl::launchBuilds()
{
    buildDueMs = 0.0;
    buildsDeferred = false;
    ++buildPassCount;

    // Jobs queued before a detach keep the old flag; new ones get a fresh one.
    if (cancel->load())
        cancel = std::make_shared<std::atomic<bool>> (false);

    // The endpoint kinds, read once per pass under the graph lock.
    std::map<juce::Uuid, int> endpointTypes;
    {
        const juce::ScopedLock graphLock (project->getGraphLock());
        for (const auto* node : project->getNodes())
            if (node != nullptr)
                endpointTypes[node->getId()] = node->getNodeType();
    }

    // Recipes and parts by id, the first of an id as the document's own search finds it.
    std::map<juce::Uuid, const SongRecipe*> recipesById;
    for (const auto& recipe : document.recipes)
        recipesById.emplace (recipe.id, &recipe);
    std::map<juce::Uuid, const SongPart*> partsById;
    for (const auto& part : document.parts)
        partsById.emplace (part.id, &part);

    // The enabled lanes of composition parameters: those of every clip, and the clips others name.
    bool compositionLaneOfEveryClip = false;
    std::set<juce::Uuid> clipsWithCompositionLane;
    for (const auto& lane : document.automationLanes)
    {
        if (! lane.enabled)
            continue;
        if (const auto* descriptor = parameterRegistry.findDescriptor (lane.address);
            descriptor != nullptr && descriptor->scope == ParameterScope::Composition)
        {
            if (lane.address.occurrenceId.isNull())
                compositionLaneOfEveryClip = true;
            else
                clipsWithCompositionLane.insert (lane.address.occurrenceId);
        }
    }

    int nativeStartedThisPass = 0;
    // One copy of the lanes per pass; each job makes its own from it on its pool thread.
    std::shared_ptr<const std::vector<SongAutomationLane>> passLanes;

    for (auto& clip : document.clips)
    {
        // A clip that could not be restored keeps what it was saved with until its recipe changes.
        if (clip.live || clip.muted || clip.unrestored != nullptr || pendingBuilds.count (clip.id) != 0)
            continue;

        const auto foundRecipe = recipesById.find (clip.recipeId);
        const auto foundPart = partsById.find (clip.partId);
        if (foundRecipe == recipesById.end() || foundPart == partsById.end())
            continue;
        const auto* recipe = foundRecipe->second;
        const auto* part = foundPart->second;

        if (clip.lockedNotes && clip.performance != nullptr
            && (BuildDetail::isRecordedAudio (*clip.performance) || ! BuildDetail::hasAudioFile (clip.performance.get())))
            continue;

        const auto key = makeBuildKey (clip, *recipe);
        if (clip.performance != nullptr)
            if (const auto installed = installedKeys.find (clip.id); installed != installedKeys.end() && installed->second == key)
                continue;

        if (const auto failed = failedKeys.find (clip.id); failed != failedKeys.end() && failed->second == key
            && (clip.status == SongClip::Status::CaptureRequired || clip.status == SongClip::Status::UpdateFailed))
            continue;

        const auto endpoint = endpointTypes.find (part->endpointNodeId);
        const bool sampleEndpoint = endpoint != endpointTypes.end() && BuildDetail::isSampleEndpoint (endpoint->second);
        const bool native = sampleEndpoint || BuildDetail::hasAudioFile (clip.performance.get())
                            || (! sampleEndpoint && static_cast<bool> (recipe->graph.getProperty (BuildDetail::requiresAudioKey, false)));

        if (native && (nativeStartedThisPass > 0 || nativeJobs.size() >= BuildDetail::maxNativeRendersInFlight))
        {
            buildsDeferred = true;
            continue;
        }

        clip.status = clip.performance != nullptr ? SongClip::Status::Updating : SongClip::Status::Preparing;
        pendingBuilds[clip.id] = buildGeneration;

        CompileOptions options;
        options.destinationNodeId = part->endpointNodeId;
        options.tempo = document.tempo;
        options.beatsPerBar = document.beatsPerBar;
        options.songStartBeat = clip.startBeat - clip.sourceOffsetBeats;
        options.clipId = clip.id;
        options.maxEvents = BuildDetail::buildEventBudget;
        if (clip.lockedNotes)
            options.lockedPerformance = clip.performance;

        SongRecipe recipeCopy (*recipe);

        // A composition parameter automated past the recipe's end needs the recipe to run that far.
        if (compositionLaneOfEveryClip || clipsWithCompositionLane.count (clip.id) != 0)
            recipeCopy.lengthBeats = std::max (recipeCopy.lengthBeats, clip.sourceOffsetBeats + clip.lengthBeats);

        if (passLanes == nullptr)
            passLanes = std::make_shared<const std::vector<SongAutomationLane>> (document.automationLanes);

        std::shared_ptr<NativeRenderJob> job;
        if (native)
        {
            options.songAutomation = *passLanes;
            if (makeNativeJob)
                job = makeNativeJob (recipeCopy, options, BuildDetail::getNativeRenderFolder(),
                                     BuildDetail::nativeRenderSampleRate);
            ++nativeStartedThisPass;
            nativeJobs[clip.id] = job;
        }

        buildPool.get().addJob ([impl = this, aliveFlag = alive, cancelFlag = cancel, clipId = clip.id, generation = buildGeneration,
                           recipeRevision = recipe->revision, key, job = std::move (job), recipeCopy = std::move (recipeCopy),
                           options = std::move (options), lanes = passLanes, compile = compileRecipe, native,
                           running = runningBuilds, clipName = clip.name]() mutable
        {
            if (! native)
                options.songAutomation = *lanes;
            lanes.reset();

            running->add (clipId, clipName);
            CompileResult result;
            if (job != nullptr)
                result = job->render (cancelFlag.get());
            else if (native)
                result = { CompileStatus::unsupported, nullptr, BuildDetail::noRendererText };
            else if (compile)
                result = compile (recipeCopy, options, *cancelFlag);
            running->remove (clipId);

            // The job pointer travels with the result, so its last reference goes on the message thread.
            juce::MessageManager::callAsync ([impl, aliveFlag, clipId, generation, recipeRevision, key,
                                              result = std::move (result), job = std::move (job)]() mutable
            {
                if (aliveFlag->load())
                    impl->installBuildResult (clipId, generation, recipeRevision, key, std::move (result), false);
                job.reset();
            });
        });
    }

    if (buildsDeferred && nativeJobs.size() < BuildDetail::maxNativeRendersInFlight)
    {
        buildDueMs = nowMs() + BuildDetail::deferredRenderDelayMs;
        startTicking();
    }

    if (! pendingBuilds.empty())
    {
        statusText = "Preparing " + juce::String (static_cast<juce::int64> (pendingBuilds.size())) + " song variations";
        startTicking();
    }
    else if (! buildsDeferred && preparePlaybackStep)
    {
        preparePlaybackStep (false);
    }

    if (updatePlaybackStatusStep)
        updatePlaybackStatusStep();

    const auto oldRevision = document.revision;
    document.revision += 1;
    if (laneSignatureRevision == oldRevision)
        laneSignatureRevision = document.revision;
    notifyChanged();
}

void SongController::Impl::installBuildResult (const juce::Uuid& clipId, juce::int64 generation, juce::int64 recipeRevision,
                                               const juce::String& key, CompileResult result, bool fromFreeze)
{
    if (generation != buildGeneration)
        return;

    nativeJobs.erase (clipId);
    pendingBuilds.erase (clipId);
    if (buildsDeferred && buildDueMs <= 0.0)
        requestRebuild();

    auto* clip = document.findClip (clipId);
    if (clip == nullptr)
    {
        failedKeys.erase (clipId);
        requestRebuild();
        return;
    }

    const auto* recipe = document.findRecipe (clip->recipeId);
    if (recipe == nullptr || recipe->revision != recipeRevision || makeBuildKey (*clip, *recipe) != key)
    {
        requestRebuild();
        return;
    }

    const bool failed = result.status != CompileStatus::ok || result.performance == nullptr;
    if (failed)
    {
        failedKeys[clipId] = key;
        clip->diagnostic = result.message;
        clip->status = result.status == CompileStatus::captureRequired ? SongClip::Status::CaptureRequired
                                                                       : SongClip::Status::UpdateFailed;
        statusText = clip->name + ": " + result.message;
        ORVEL_LOG_WARN ("Song clip \"%s\" was not built: %s", clip->name.toRawUTF8(), result.message.toRawUTF8());
    }
    else
    {
        auto performance = result.performance;
        if (BuildDetail::hasAudioFile (performance.get()))
        {
            // The audio was made for this tempo; playback stretches it when the tempo moves.
            auto copy = std::make_shared<PerformanceRevision> (*performance);
            copy->controls = performance->controls.isValid() ? performance->controls.createCopy()
                                                             : juce::ValueTree (BuildDetail::controlsType);
            copy->controls.setProperty (BuildDetail::tempoKey, document.tempo, nullptr);
            performance = std::move (copy);
        }

        clip->performance = std::move (performance);
        failedKeys.erase (clipId);
        if (fromFreeze)
            clip->live = false;
        clip->status = SongClip::Status::Ready;
        clip->diagnostic = {};
        installedKeys[clipId] = key;
    }

    const auto oldRevision = document.revision;
    document.revision += 1;
    if (laneSignatureRevision == oldRevision)
        laneSignatureRevision = document.revision;
    const bool readyFromFreeze = fromFreeze && clip->status == SongClip::Status::Ready;
    if (pendingBuilds.empty() && ! buildsDeferred && preparePlaybackStep)
        preparePlaybackStep (false);
    notifyChanged();

    if (readyFromFreeze && owner.onSongModified)
        owner.onSongModified();

    if (! pendingBuilds.empty())
        return;

    // A failure just reported stays on the status line instead of turning into "Song ready".
    const bool problem = hasPlaybackProblemStep && hasPlaybackProblemStep();
    if (! failed && ! owner.isBusy() && ! problem)
        statusText = "Song ready";
    if (updatePlaybackStatusStep)
        updatePlaybackStatusStep();
}

//==============================================================================
juce::String SongController::Impl::freezeClip (const juce::Uuid& clipId)
{
    auto* clip = document.findClip (clipId);
    if (clip == nullptr)
        return "Select a clip to freeze.";
    if (pendingBuilds.count (clipId) != 0)
        return "Wait for this variation to finish preparing before freezing it.";
    const auto* recipe = document.findRecipe (clip->recipeId);
    const auto* part = document.findPart (clip->partId);
    if (recipe == nullptr || part == nullptr)
        return "This clip has a missing source.";

    CompileOptions options;
    options.destinationNodeId = part->endpointNodeId;
    options.tempo = document.tempo;
    options.beatsPerBar = document.beatsPerBar;
    options.songStartBeat = clip->startBeat - clip->sourceOffsetBeats;
    options.clipId = clip->id;
    options.songAutomation = document.automationLanes;
    options.maxEvents = BuildDetail::buildEventBudget;
    options.lockedPerformance = clip->performance;
    options.tailSeconds = BuildDetail::freezeTailSeconds;

    // The whole clip is rendered, also past the end of a shorter performance. A MIDI performance
    // is rendered as the clip plays it, repetitions and the release at its end included, so the
    // frozen take ends where the clip does and then lets the instrument ring out.
    SongRecipe recipeCopy (*recipe);
    recipeCopy.lengthBeats = std::max (recipeCopy.lengthBeats, clip->sourceOffsetBeats + clip->lengthBeats);
    if (clip->performance != nullptr && ! BuildDetail::hasAudioFile (clip->performance.get()))
    {
        options.lockedPerformance = BuildDetail::asPlayedByTheClip (*clip, document.tempo);
        recipeCopy.lengthBeats = options.lockedPerformance->lengthBeats;
    }
    else if (clip->performance != nullptr)
    {
        recipeCopy.lengthBeats = std::max (recipeCopy.lengthBeats, clip->performance->lengthBeats);
    }

    // A cancel just before must not stop this freeze.
    if (cancel->load())
        cancel = std::make_shared<std::atomic<bool>> (false);

    if (! makeNativeJob)
        return BuildDetail::noRendererText;
    auto job = makeNativeJob (recipeCopy, options, BuildDetail::getNativeRenderFolder(), BuildDetail::nativeRenderSampleRate);
    if (job == nullptr)
        return BuildDetail::noRendererText;
    if (const auto error = job->getError(); error.isNotEmpty())
        return error;

    const auto key = makeBuildKey (*clip, *recipe);
    pendingBuilds[clipId] = buildGeneration;
    nativeJobs[clipId] = job;
    buildPool.get().addJob ([impl = this, aliveFlag = alive, cancelFlag = cancel, clipId, generation = buildGeneration,
                       recipeRevision = recipe->revision, key, job = std::move (job), running = runningBuilds,
                       clipName = clip->name]() mutable
    {
        running->add (clipId, clipName);
        auto result = job->render (cancelFlag.get());
        running->remove (clipId);

        // The job travels with the result, so its last reference goes on the message thread.
        juce::MessageManager::callAsync ([impl, aliveFlag, clipId, generation, recipeRevision, key,
                                          result = std::move (result), job = std::move (job)]() mutable
        {
            if (aliveFlag->load())
                impl->installBuildResult (clipId, generation, recipeRevision, key, std::move (result), true);
            job.reset();
        });
    });

    statusText = "Freezing " + clip->name;
    startTicking();
    return {};
}

} // namespace orvel::song
