/*
 * Builds the list of sounds that can be placed in a song and carries out edits to the song
 * document's clips, sections, automation lanes, recipes and part flags. A library entry pairs a
 * source node's state with the endpoint it feeds; placing one turns it into a part if needed, a
 * recipe captured from the graph and a clip that waits for its build. Most edits change the
 * document first and then go through one commit, which normalises it, raises its revision,
 * notifies and asks for a rebuild. Mute and solo skip that commit and apply directly. Code that
 * walks the project's nodes holds the graph lock just for that walk.
 */
#include "song/controller/SongControllerImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "base/Logger.h"
#include "song/automation/ParameterBinding.h"
#include "song/controller/RecipeGraphCapture.h"
#include "song/controller/SongControllerProject.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace LibraryDetail
{
const juce::Identifier primarySourceKey ("primarySourceId");
const juce::Identifier nodesKey ("Nodes");
const juce::Identifier idKey ("id");
constexpr double defaultLaneLengthBeats = 4.0;

/** "A" for state 0, "B" for 1, … "Z", then "AA", "AB", … */
juce::String stateLetter (int index)
{
    juce::String letters;
    // Letters are built from the last to the first; the -1 is there because "A" also counts as a
    // leading digit. Index 27 gives 'B' (27 % 26 = 1), then 27 / 26 - 1 = 0 gives 'A', then -1
    // ends the loop: "AB". A negative index gives an empty string.
    for (int i = index; i >= 0; i = i / 26 - 1)
        letters = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + i % 26)) + letters;
    return letters;
}

juce::String displayNameOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

// Whether a node can be the sounding end of a library entry. A plug-in counts only when it is
// neither an audio effect nor a MIDI effect.
bool isLibraryEndpoint (const CompositionNode& node)
{
    switch (static_cast<NodeType> (node.getNodeType()))
    {
        case NodeType::plugin:
            if (const auto* plugin = dynamic_cast<const PluginNode*> (&node))
                return ! plugin->isEffect() && ! plugin->midiEffect;
            return false;
        case NodeType::waveform:
        case NodeType::slicer:
        case NodeType::granular:
        case NodeType::audioInput:
        case NodeType::midiOutput:
            return true;
        default:
            return false;
    }
}

// Whether a node supplies the material an endpoint plays. These types and the endpoint types do
// not overlap, so rebuildLibrary never lists an endpoint as its own source in its inner loop.
bool isLibrarySource (const CompositionNode& node)
{
    switch (static_cast<NodeType> (node.getNodeType()))
    {
        case NodeType::pattern:
        case NodeType::rhythm:
        case NodeType::generator:
        case NodeType::liveCode:
            return true;
        default:
            return false;
    }
}

/** A random 64-bit recipe seed with its lowest bit set, so it is never 0. */
juce::int64 makeRecipeSeed()
{
    return juce::Random::getSystemRandom().nextInt64() | 1;
}

bool isFinite (double value) { return std::isfinite (value); }
} // namespace LibraryDetail

//==============================================================================
void SongController::Impl::rebuildLibrary()
{
    library.clear();
    {
        // Held while the raw node pointers are in use; the block closes before the parameter
        // bridge is refreshed.
        const juce::ScopedLock graphLock (project->getGraphLock());
        const auto nodes = project->getNodes();

        for (auto* endpoint : nodes)
        {
            if (endpoint == nullptr || ! LibraryDetail::isLibraryEndpoint (*endpoint))
                continue;

            // The ids of the nodes that feed this endpoint. A source that feeds two endpoints is
            // therefore listed once under each of them.
            const auto upstream = collectUpstreamNodes (*project, endpoint->getId());
            const auto endpointName = LibraryDetail::displayNameOf (*endpoint);
            bool foundSource = false;

            for (auto* source : nodes)
            {
                if (source == nullptr || upstream.count (source->getId()) == 0 || ! LibraryDetail::isLibrarySource (*source))
                    continue;

                foundSource = true;
                // One entry per state: two sources with 2 and 3 states give the endpoint 5
                // entries.
                for (int i = 0; i < source->getNumStates(); ++i)
                    library.push_back ({ source->getId(), endpoint->getId(), i, endpointName,
                                         LibraryDetail::displayNameOf (*source) + " " + LibraryDetail::stateLetter (i), SongLibraryEntry::sourceStateColour });
            }

            // An endpoint that nothing suitable feeds is offered with its own states, and its id
            // then stands as both source and endpoint.
            if (! foundSource)
                for (int i = 0; i < endpoint->getNumStates(); ++i)
                    library.push_back ({ endpoint->getId(), endpoint->getId(), i, endpointName,
                                         endpointName + " " + LibraryDetail::stateLetter (i), SongLibraryEntry::endpointStateColour });
        }
    }
    parameterBridge->refresh();
}

// Closes an edit already made to the document. The order matters: the document is normalised and
// its revision raised before anything is told of the change, so that listeners and the next build
// pass see the finished state.
void SongController::Impl::commitEdit (bool markAllRecipesChanged)
{
    document.normalise();
    // Values cached per document revision, such as the lane signature, go stale through this step;
    // without it a changed lane could keep its old build key.
    document.revision += 1;
    // The atomic copy of the document's enabled flag can be read without touching the document.
    songPlaybackActive.store (document.enabled);

    if (markAllRecipesChanged)
        for (const auto& recipe : document.recipes)
            document.markRecipeChanged (recipe.id);

    if (applyLoopStep)
        applyLoopStep();
    notifyChanged();
    requestRebuild();
}

// Returns the lane of an address, making it when there is none. A second request for the same
// parameter and clip shows the existing lane and leaves the document and its revision alone.
juce::Uuid SongController::Impl::addAutomationLane (const ParameterAddress& requested, const juce::Uuid& clipId)
{
    // Resolved before the search, so that an alias and the address it stands for lead to the same
    // lane.
    auto address = parameterRegistry.resolveAlias (requested);
    // The clip id becomes part of the address, so a parameter can have a song-wide lane and
    // separate lanes for single clips.
    if (! clipId.isNull())
        address.occurrenceId = clipId;

    for (const auto& lane : document.automationLanes)
    {
        if (lane.address == address)
        {
            if (owner.onShowAutomationLane)
                owner.onShowAutomationLane (lane.id);
            return lane.id;
        }
    }

    SongAutomationLane lane;
    lane.id = juce::Uuid();
    lane.address = address;
    const auto* descriptor = parameterRegistry.findDescriptor (address);
    lane.name = descriptor != nullptr ? descriptor->group + " / " + descriptor->label : address.parameterId;
    lane.enabled = true;

    AutomationEnvelope envelope;
    envelope.id = juce::Uuid();
    if (const auto* clip = document.findClip (clipId))
    {
        envelope.startBeat = clip->startBeat;
        envelope.lengthBeats = clip->lengthBeats;
    }
    else
    {
        envelope.startBeat = 0.0;
        // The minimum keeps the two end points apart in a short song: content that ends at beat 2
        // gives a lane of 4 beats, content that ends at 32 gives one of 32.
        envelope.lengthBeats = std::max (document.getContentEndBeat(), LibraryDetail::defaultLaneLengthBeats);
    }

    // Points hold normalised values. The lane starts from the parameter's present value, read live
    // when there is a getter and from the cache otherwise; the middle value is used only when no
    // binding is found.
    float value = 0.5f;
    if (const auto binding = parameterRegistry.findBinding (address))
    {
        const auto plain = binding->liveGetter ? binding->liveGetter() : binding->cachedValue.load();
        value = binding->descriptor.toNormalised (plain);
    }
    // Parameters that are not continuous hold a value until the next point, as values between two
    // choices have no meaning for them. An unknown parameter gets linear points.
    const int interpolation = descriptor != nullptr && descriptor->kind != ParameterKind::Continuous
                                  ? AutomationPoint::step
                                  : AutomationPoint::linear;
    // Point beats count from the envelope's start, not from the song's: for a clip at beat 16 that
    // lasts 8 beats, the points lie at 0 and 8. Both carry the same value, so a new lane is a flat
    // line.
    for (const auto beat : { 0.0, envelope.lengthBeats })
    {
        AutomationPoint point;
        point.beat = beat;
        point.value = value;
        point.interpolation = interpolation;
        envelope.points.push_back (point);
    }
    envelope.sanitise();
    lane.envelopes.push_back (std::move (envelope));
    document.automationLanes.push_back (std::move (lane));
    // Copied before the commit, so the id stays usable whatever normalising does to the list.
    const auto laneId = document.automationLanes.back().id;

    commitEdit (false);
    if (owner.onSongModified)
        owner.onSongModified();
    if (owner.onShowAutomationLane)
        owner.onShowAutomationLane (laneId);
    return laneId;
}

//==============================================================================
std::vector<SongLibraryEntry> SongController::getLibraryEntries() const { return impl->library; }

// Places a library entry from the live project and commits it. A taken range is explained on the
// status line; the other refusals return a null id without a message. No refusal commits anything.
juce::Uuid SongController::placeState (const SongLibraryEntry& entry, double startBeat, double lengthBeats)
{
    auto& state = *impl;
    bool rangeTaken = false;
    const auto clipId = state.addStateClip (entry, startBeat, lengthBeats, nullptr, rangeTaken);

    if (rangeTaken)
    {
        state.statusText = "That part already contains a clip in this range.";
        state.notifyChanged();
    }
    if (clipId.isNull())
        return clipId;

    // Done before the commit, which copies the document's enabled flag into the atomic one as this
    // call left it.
    if (! state.document.enabled)
        state.setSongPlaybackEnabled (true);

    state.commitEdit (false);
    return clipId;
}

// All refusals come before the first change to the document, so a null id means that it is
// untouched. Keep new checks above the point where the part is added.
juce::Uuid SongController::Impl::addStateClip (const SongLibraryEntry& entry, double startBeat, double lengthBeats,
                                               const SceneSnapshot* scene, bool& rangeTaken)
{
    rangeTaken = false;

    // The finite test is needed besides the comparison: NaN <= 0.0 is false, so a NaN length would
    // otherwise get through.
    if (! LibraryDetail::isFinite (startBeat) || ! LibraryDetail::isFinite (lengthBeats) || lengthBeats <= 0.0)
        return juce::Uuid::null();

    {
        // Looks for the endpoint under the lock and lets go at the end of the block;
        // captureRecipeGraph takes the lock itself later on.
        const juce::ScopedLock graphLock (project->getGraphLock());
        const auto nodes = project->getNodes();
        const bool endpointExists = std::any_of (nodes.begin(), nodes.end(), [&] (const CompositionNode* node)
                                                 { return node != nullptr && node->getId() == entry.endpointNodeId; });
        if (! endpointExists)
            return juce::Uuid::null();
    }

    // A negative start moves to 0 and the length is kept: start -2 with length 4 covers beats 0 to
    // 4.
    const auto start = std::max (startBeat, 0.0);
    const auto end = start + lengthBeats;

    const auto partIt = std::find_if (document.parts.begin(), document.parts.end(), [&] (const SongPart& part)
                                      { return part.endpointNodeId == entry.endpointNodeId; });
    const bool partExists = partIt != document.parts.end();
    const auto partId = partExists ? partIt->id : juce::Uuid();

    if (partExists)
    {
        for (const auto& clip : document.clips)
        {
            // Ranges include their start but not their end. Beside a clip over 0 to 4, a new one
            // at 4 fits, while one over 3 to 7 is refused.
            if (clip.partId == partId && clip.startBeat < end && start < clip.endBeat())
            {
                rangeTaken = true;
                return juce::Uuid::null();
            }
        }
    }

    // A placement adds one clip and one recipe, so both lists need room before either grows.
    if (document.clips.size() >= SongDocument::maxListEntries || document.recipes.size() >= SongDocument::maxListEntries)
        return juce::Uuid::null();

    if (! partExists)
    {
        SongPart part;
        part.id = partId;
        part.name = entry.endpointName;
        part.endpointNodeId = entry.endpointNodeId;
        part.endpointPort = 0;
        part.colour = entry.colour;
        document.parts.push_back (part);
    }

    SongRecipe recipe;
    recipe.id = juce::Uuid();
    recipe.revision = 1;
    recipe.name = entry.title;
    // With a null scene the graph is captured from the live project. The recipe keeps this
    // captured tree, which is what the recipe editor later reads and replaces.
    recipe.graph = captureRecipeGraph (entry.sourceNodeId, entry.endpointNodeId, entry.stateIndex, scene);
    recipe.seed = LibraryDetail::makeRecipeSeed();
    recipe.lengthBeats = lengthBeats;

    SongClip clip;
    clip.id = juce::Uuid();
    clip.partId = partId;
    // The clip joins the first section that contains its start, even if it runs on past that
    // section's end. With a section over 0 to 16, a start at 16 is outside it. A clip outside all
    // sections keeps its default section id.
    for (const auto& section : document.sections)
    {
        if (section.startBeat <= start && start < section.startBeat + section.lengthBeats)
        {
            clip.sectionId = section.id;
            break;
        }
    }
    clip.recipeId = recipe.id;
    clip.name = entry.title;
    clip.startBeat = start;
    clip.lengthBeats = lengthBeats;
    clip.status = SongClip::Status::Preparing;

    const auto clipId = clip.id;
    document.recipes.push_back (std::move (recipe));
    document.clips.push_back (std::move (clip));
    return clipId;
}

// Appends a section where the song's content ends now. A length that is not finite or not above
// the minimum becomes the minimum rather than a refusal.
juce::Uuid SongController::addSection (const juce::String& name, double lengthBeats)
{
    auto& document = impl->document;
    if (document.sections.size() >= SongDocument::maxListEntries)
        return juce::Uuid::null();

    const auto section = SongSection::over (name, document.getContentEndBeat(),
                                            LibraryDetail::isFinite (lengthBeats) && lengthBeats > SongDocument::minLengthBeats
                                                ? lengthBeats
                                                : SongDocument::minLengthBeats);
    document.sections.push_back (section);
    impl->commitEdit (false);
    return section.id;
}

void SongController::commitEdit (bool markAllRecipesChanged) { impl->commitEdit (markAllRecipesChanged); }

// Gives the clip's recipe a new seed so that it builds different notes. The seed belongs to the
// recipe, so another clip with the same recipe id is affected too, while only this clip's note
// lock is released.
void SongController::newVariation (const juce::Uuid& clipId)
{
    auto& document = impl->document;
    auto* clip = document.findClip (clipId);
    auto* recipe = clip != nullptr ? document.findRecipe (clip->recipeId) : nullptr;
    if (recipe == nullptr)
        return;

    recipe->seed = LibraryDetail::makeRecipeSeed();
    clip->lockedNotes = false;
    document.markRecipeChanged (recipe->id);
    impl->commitEdit (false);
}

void SongController::setClipNotesLocked (const juce::Uuid& clipId, bool locked)
{
    auto* clip = impl->document.findClip (clipId);
    if (clip == nullptr)
        return;

    // Locking needs a performance whose notes can be kept. Unlocking has no such condition.
    if (locked && clip->performance == nullptr)
    {
        impl->statusText = "Prepare this variation before locking its notes.";
        impl->notifyChanged();
        return;
    }

    clip->lockedNotes = locked;
    impl->commitEdit (false);
}

void SongController::setClipLive (const juce::Uuid& clipId, bool live)
{
    auto* clip = impl->document.findClip (clipId);
    if (clip == nullptr)
        return;

    clip->live = live;
    impl->commitEdit (false);
}

// The first match wins: live hides the note lock, and both hide the build status, so a locked clip
// whose update failed still reads "Locked notes".
juce::String SongController::getClipStatusText (const juce::Uuid& clipId) const
{
    const auto* clip = impl->document.findClip (clipId);
    if (clip == nullptr)
        return {};
    if (clip->live)
        return "Live";
    if (clip->lockedNotes)
        return "Locked notes";

    switch (clip->status)
    {
        case SongClip::Status::Preparing: return "Preparing";
        case SongClip::Status::Ready:
            // A performance that has an audio file plays rendered audio, which is told apart here
            // from a plain ready clip.
            return clip->performance != nullptr && clip->performance->audioFile != juce::File() ? "Frozen audio" : "Ready";
        case SongClip::Status::Updating: return "Updating - playing previous revision";
        case SongClip::Status::CaptureRequired: return "Capture required";
        case SongClip::Status::UpdateFailed: return "Update failed";
    }
    return {};
}

// Makes a separate node from the recipe's primary source. Editing it leaves the recipe as it is
// until saveRecipeNodeState writes it back. Null when the clip, its recipe or the stored node
// cannot be found.
std::unique_ptr<CompositionNode> SongController::createRecipeEditorNode (const juce::Uuid& clipId) const
{
    const auto* clip = impl->document.findClip (clipId);
    const auto* recipe = clip != nullptr ? impl->document.findRecipe (clip->recipeId) : nullptr;
    if (recipe == nullptr)
        return nullptr;

    const auto primaryId = recipe->graph.getProperty (LibraryDetail::primarySourceKey).toString();
    const auto nodes = recipe->graph.getChildWithName (LibraryDetail::nodesKey);
    if (primaryId.isEmpty() || ! nodes.isValid())
        return nullptr;

    // Ids are compared as Uuid values, not as text, so a different spelling of the same id, such
    // as one with dashes, still matches.
    for (const auto& child : nodes)
        if (juce::Uuid (child.getProperty (LibraryDetail::idKey).toString()) == juce::Uuid (primaryId))
            return CompositionNode::createFromState (child.createCopy());
    return nullptr;
}

// Replaces the stored node that has the given node's id. When the recipe holds no such node,
// nothing changes and nothing is committed.
void SongController::saveRecipeNodeState (const juce::Uuid& clipId, const CompositionNode& node)
{
    auto& document = impl->document;
    const auto* clip = document.findClip (clipId);
    auto* recipe = clip != nullptr ? document.findRecipe (clip->recipeId) : nullptr;
    if (recipe == nullptr)
        return;

    // A ValueTree is a handle to shared data, so changes made through this local variable reach
    // the recipe's graph.
    auto nodes = recipe->graph.getChildWithName (LibraryDetail::nodesKey);
    if (! nodes.isValid())
        return;

    for (int i = 0; i < nodes.getNumChildren(); ++i)
    {
        if (juce::Uuid (nodes.getChild (i).getProperty (LibraryDetail::idKey).toString()) != node.getId())
            continue;

        // Removing and adding at the same index keeps the order of the nodes. The search must end
        // after this, since the list has changed under the loop.
        nodes.removeChild (i, nullptr);
        nodes.addChild (node.saveState().createCopy(), i, nullptr);
        document.markRecipeChanged (recipe->id);
        impl->commitEdit (false);
        return;
    }
}

juce::Uuid SongController::addAutomationLane (const ParameterAddress& address, const juce::Uuid& clipId)
{
    return impl->addAutomationLane (address, clipId);
}

// Muting changes what is heard, not what was built, so this raises the revision and applies the
// mute itself instead of committing. Setting the value the part already has does nothing.
void SongController::setPartMuted (const juce::Uuid& partId, bool muted)
{
    auto& state = *impl;
    auto* part = state.document.findPart (partId);
    if (part == nullptr || part->muted == muted)
        return;

    part->muted = muted;
    state.document.revision += 1;
    if (state.applyMuteAndSoloStep)
        state.applyMuteAndSoloStep();
    state.notifyChanged();

    if (muted)
        return;

    // A part that was muted while its clips changed may hold clips that were never built.
    for (const auto& clip : state.document.clips)
    {
        if (clip.partId != partId || clip.live || clip.muted)
            continue;
        // One clip that still needs a build is enough, as the request is not tied to a clip. Live
        // and muted clips were passed over above.
        if (clip.performance == nullptr || clip.status == SongClip::Status::Preparing
            || clip.status == SongClip::Status::Updating)
        {
            state.requestRebuild();
            return;
        }
    }
}

// Works like muting, including the early return when nothing changes, but does not look for
// unbuilt clips or request a rebuild.
void SongController::setPartSolo (const juce::Uuid& partId, bool soloed)
{
    auto& state = *impl;
    auto* part = state.document.findPart (partId);
    if (part == nullptr || part->solo == soloed)
        return;

    part->solo = soloed;
    state.document.revision += 1;
    if (state.applyMuteAndSoloStep)
        state.applyMuteAndSoloStep();
    state.notifyChanged();
}

} // namespace orvel::song
