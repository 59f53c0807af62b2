/*
 * Builds an arrangement from one value tree and keeps objects and tree in step. The constructor
 * settles the root and its defaults, then restoreFromState binds the settings and creates tempo,
 * transport, racks and tracks. Later changes to the track list alter tree and array together and
 * end in markStructurallyDirty, where marks made inside a batch collapse into one. Master volume
 * and automation read also have atomic copies that must change with their cached values. Item ids
 * are checked against a shared set of claimed ones, so a duplicate in a saved tree gets a fresh
 * id.
 */
#include "engine/model/Edit.h"

#include "base/DurableFile.h"
#include "base/Logger.h"
#include "engine/devices/AbletonLink.h"
#include "engine/model/AudioTrack.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"
#include "engine/model/RackTypeList.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <cmath>
#include <functional>

namespace orvel::engine
{

namespace
{
float sanitiseMasterVolume (float dB)
{
    // NaN compares false with both limits and would slip through jlimit, so it becomes 0 dB;
    // infinities are clamped to the ends of the range.
    if (std::isnan (dB))
        return 0.0f;
    return juce::jlimit (-100.0f, volumeFaderPositionToDB (1.0f), dB);
}
} // namespace

std::unique_ptr<Edit> Edit::createEdit (Options options)
{
    return std::unique_ptr<Edit> (new Edit (options));
}

std::unique_ptr<Edit> Edit::loadEditFromFile (Engine& engine, const juce::File& file, ProjectItemID itemID)
{
    juce::ValueTree state;
    // A missing file gives no warning; only one that exists but does not parse to an EDIT root is
    // logged. Either way the tree stays invalid and the constructor makes an empty one.
    if (file.existsAsFile())
    {
        if (auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName (IDs::EDIT.toString()))
            state = juce::ValueTree::fromXml (*xml);
        else
            ORVEL_LOG_WARN ("Edit file '%s' could not be read; starting an empty edit", file.getFullPathName().toRawUTF8());
    }

    Options options { engine };
    options.editState = state;
    options.editProjectItemID = itemID;
    // The path is kept even when nothing could be loaded, so a later save goes to this file.
    options.editFileRetriever = [file] { return file; };
    return createEdit (options);
}

Edit::Edit (Options& options)
    : filePathResolver (options.filePathResolver),
      editFileRetriever (options.editFileRetriever),
      engine (options.engine),
      role (options.role),
      projectItemID (options.editProjectItemID),
      state (options.editState.isValid() ? options.editState : juce::ValueTree (IDs::EDIT)),
      undoManager (30000, juce::jmax (1, options.numUndoLevelsToStore)),
      pluginCache (*this)
{
    ++engine.numActiveEdits;

    if (! state.hasType (IDs::EDIT))
    {
        ORVEL_LOG_WARN ("Edit state of type '%s' is not an edit; starting an empty edit", state.getType().toString().toRawUTF8());
        state = juce::ValueTree (IDs::EDIT);
    }

    // An id passed in the options wins and is written to the tree; otherwise the saved one is
    // used.
    if (projectItemID.isValid())
        state.setProperty (IDs::projectID, projectItemID.toString(), nullptr);
    else
        projectItemID = ProjectItemID (state[IDs::projectID].toString());

    // Written before restoreFromState binds the cached value, whose own default of 0 dB would
    // otherwise hide the option.
    if (! state.hasProperty (IDs::masterVolumeDb))
        state.setProperty (IDs::masterVolumeDb, sanitiseMasterVolume (options.defaultMasterVolumeDb), nullptr);

    restoreFromState();
}

Edit::~Edit()
{
    // Order matters here: the playback context is freed before the tracks and racks are let go,
    // and the listener is removed before they are taken apart. Tracks are detached before the
    // array is cleared because other holders may keep them alive.
    abletonLink.reset();
    if (transport != nullptr)
        transport->freePlaybackContext();
    state.removeListener (this);
    for (auto* t : tracks)
        t->detachFromEdit();
    tracks.clear();
    if (rackList != nullptr)
        rackList->releaseAll();
    transport.reset();
    tempoSequence.reset();
    --engine.numActiveEdits;
}

void Edit::restoreFromState()
{
    // Declared first so that it ends last: by then loading is false, and the marks made during the
    // build become one count and one call to the transport.
    const ScopedStructureChange change (*this);
    loading = true;
    // Raises nextItemID above the saved track, plug-in and rack ids before new ones are needed.
    // With saved ids 3 and 7, the next new id is 8.
    scanForItemIDs (state);

    masterVolumeDb.referTo (state, IDs::masterVolumeDb, &undoManager, 0.0f);
    const auto volume = sanitiseMasterVolume (masterVolumeDb.get());
    if (! (volume == masterVolumeDb.get()))
        masterVolumeDb.setValue (volume, nullptr);
    masterVolumeLive = volume;

    playInStop.referTo (state, IDs::endToEnd, &undoManager, false);
    automationRead.referTo (state, IDs::automationRead, &undoManager, true);
    automationReadLive = automationRead.get();

    tempoSequence = std::make_unique<TempoSequence> (*this, state.getOrCreateChildWithName (IDs::TEMPOSEQUENCE, nullptr));
    transport = std::make_unique<TransportControl> (*this, state.getOrCreateChildWithName (IDs::TRANSPORT, nullptr));

    rackList = std::make_unique<RackTypeList> (*this, state);
    for (auto child : state)
        if (child.hasType (IDs::TRACK))
            tracks.add (new AudioTrack (*this, child));

    loading = false;
    // Listening starts after the build, so writes made while restoring do not come back through
    // valueTreePropertyChanged.
    state.addListener (this);

    if (! unknownPluginTypes.isEmpty())
    {
        ORVEL_LOG_WARN ("Edit holds %d plug-in(s) of unknown type (%s); their saved state is kept unchanged",
                        unknownPluginTypes.size(), unknownPluginTypes.joinIntoString (", ").toRawUTF8());
        unknownPluginTypes.clear();
    }
    markStructurallyDirty();
}

void Edit::scanForItemIDs (const juce::ValueTree& tree)
{
    if (tree.hasType (IDs::TRACK) || tree.hasType (IDs::PLUGIN) || tree.hasType (IDs::RACK))
    {
        const auto id = EditItemID::fromVar (tree[IDs::id]);
        if (id.isValid())
            nextItemID = std::max (nextItemID, id.raw + 1);
    }
    for (const auto& child : tree)
        scanForItemIDs (child);
}

// Deleting a track does not unclaim its ids, so its returning tree would be given new ones. This
// gathers the ids held by live tracks, racks and their plug-ins, then walks the tree and unclaims
// the others. A deleted track's id 5 can be claimed again, but if a live track holds 5 the claim
// stands.
void Edit::releaseItemIDsNotInUse (const juce::ValueTree& tree)
{
    std::set<std::uint64_t> inUse;
    for (auto* t : tracks)
    {
        inUse.insert (t->getItemID().raw);
        for (auto* p : t->getPluginList())
            inUse.insert (p->getItemID().raw);
    }
    for (auto* rack : rackList->getTypes())
    {
        inUse.insert (rack->getRackID().raw);
        for (auto* p : rack->getPlugins())
            inUse.insert (p->getItemID().raw);
    }

    std::function<void (const juce::ValueTree&)> release = [&] (const juce::ValueTree& item)
    {
        if (item.hasType (IDs::TRACK) || item.hasType (IDs::PLUGIN) || item.hasType (IDs::RACK))
            if (const auto id = EditItemID::fromVar (item[IDs::id]); id.isValid() && inUse.count (id.raw) == 0)
                claimedItemIDs.erase (id.raw);
        for (const auto& child : item)
            release (child);
    };
    release (tree);
}

EditItemID Edit::claimItemID (juce::ValueTree& tree)
{
    auto id = EditItemID::fromVar (tree[IDs::id]);
    // If a tree carries id 7 while 7 is already claimed, it gets the next new id, written back
    // without undo. When that is 8, nextItemID ends at 9.
    if (! id.isValid() || claimedItemIDs.count (id.raw) != 0)
    {
        id = createNewItemID();
        tree.setProperty (IDs::id, id.toVar(), nullptr);
    }
    nextItemID = std::max (nextItemID, id.raw + 1);
    claimedItemIDs.insert (id.raw);
    return id;
}

juce::ValueTree Edit::getState()
{
    // Plug-ins in track chains and in racks are both flushed before the tree is handed out. The
    // result is a handle to the live tree, not a copy, so later edits show through it.
    for (auto* t : tracks)
        for (auto* p : t->getPluginList())
            flushPluginStateIfNeeded (*p);
    for (auto* rack : rackList->getTypes())
        for (auto* p : rack->getPlugins())
            flushPluginStateIfNeeded (*p);
    return state;
}

void Edit::flushPluginStateIfNeeded (Plugin& p)
{
    p.flushPluginStateIfNeeded();
}

AbletonLink& Edit::getAbletonLink()
{
    if (abletonLink == nullptr)
        abletonLink = std::make_unique<AbletonLink> (*this);
    return *abletonLink;
}

juce::File Edit::getEditFile() const
{
    return editFileRetriever != nullptr ? editFileRetriever() : juce::File();
}

juce::Array<AudioTrack*> Edit::getAudioTracks() const
{
    juce::Array<AudioTrack*> list;
    for (auto* t : tracks)
        list.add (t);
    return list;
}

AudioTrack* Edit::insertNewAudioTrack()
{
    if (tracks.size() >= maximumAudioTracks)
    {
        ORVEL_LOG_WARN ("Refused a new track: the edit holds %d tracks, its maximum", tracks.size());
        return nullptr;
    }

    // Adding the track and inserting its plug-ins each mark the structure; the batch turns these
    // into one count.
    const ScopedStructureChange change (*this);
    juce::ValueTree trackState (IDs::TRACK);
    trackState.setProperty (IDs::name, "Track " + juce::String (tracks.size() + 1), nullptr);
    state.appendChild (trackState, nullptr);

    auto* track = tracks.add (new AudioTrack (*this, trackState));
    markStructurallyDirty();

    // An index of -1 makes insertPlugin append, so the volume plug-in comes before the meter. One
    // that could not be made is skipped and the track is still returned.
    if (auto volume = pluginCache.createNewPlugin ("volume"))
        track->getPluginList().insertPlugin (volume, -1);
    if (auto meter = pluginCache.createNewPlugin ("level"))
        track->getPluginList().insertPlugin (meter, -1);

    return track;
}

AudioTrack* Edit::insertAudioTrackFromState (const juce::ValueTree& trackState, int index)
{
    if (! trackState.hasType (IDs::TRACK))
        return nullptr;

    if (tracks.size() >= maximumAudioTracks)
    {
        ORVEL_LOG_WARN ("Refused a track from a saved state: the edit holds %d tracks, its maximum", tracks.size());
        return nullptr;
    }

    const ScopedStructureChange change (*this);
    // Working on a copy keeps id changes out of the caller's tree. The ids must be released before
    // the track is built, or they would still count as claimed.
    auto copy = trackState.createCopy();
    releaseItemIDsNotInUse (copy);
    const bool atEnd = index < 0 || index >= tracks.size();
    // Tempo, transport and other children share the root with the tracks, so a track index is not
    // a child index; the position is looked up from the track now at that index.
    state.addChild (copy, atEnd ? -1 : state.indexOf (tracks.getUnchecked (index)->state), nullptr);

    // While this is set, unknown plug-in types are collected for the single warning below. It is
    // cleared before the batch ends, so the transport still hears of the new track.
    loading = true;
    auto* track = tracks.insert (atEnd ? -1 : index, new AudioTrack (*this, copy));
    loading = false;
    if (! unknownPluginTypes.isEmpty())
    {
        ORVEL_LOG_WARN ("A restored track holds %d plug-in(s) of unknown type (%s); their saved state is kept unchanged",
                        unknownPluginTypes.size(), unknownPluginTypes.joinIntoString (", ").toRawUTF8());
        unknownPluginTypes.clear();
    }
    markStructurallyDirty();
    return track;
}

void Edit::ensureNumberOfAudioTracks (int n)
{
    // A refused insert leaves the count unchanged, so without the early return the loop would
    // never end once the maximum is reached.
    while (tracks.size() < n)
        if (insertNewAudioTrack() == nullptr)
            return;
}

void Edit::deleteTrack (AudioTrack* track)
{
    if (! containsTrack (track))
        return;

    // The array may hold the last reference, and the track is still needed for detachFromEdit
    // after it has been removed.
    AudioTrack::Ptr keepAlive (track);
    state.removeChild (track->state, nullptr);
    tracks.removeObject (track);
    track->detachFromEdit();
    markStructurallyDirty();
}

bool Edit::containsTrack (const AudioTrack* track) const noexcept
{
    for (auto* t : tracks)
        if (t == track)
            return true;
    return false;
}

AudioTrack* Edit::findTrackForID (EditItemID id) const
{
    for (auto* t : tracks)
        if (t->getItemID() == id)
            return t;
    return nullptr;
}

void Edit::setMasterVolumeDb (float dB)
{
    dB = sanitiseMasterVolume (dB);
    // This assignment writes the tree through the undo manager, while the atomic is what
    // getMasterVolumeDb reads. No structural mark is made, so the plan is not rebuilt.
    masterVolumeDb = dB;
    masterVolumeLive = dB;
    markChanged();
}

void Edit::setPlayInStopEnabled (bool enabled)
{
    // A change here costs a structural mark, so setting the same value again is ignored.
    if (enabled == playInStop.get())
        return;
    playInStop = enabled;
    markStructurallyDirty();
}

void Edit::setAutomationReadEnabled (bool enabled)
{
    automationRead = enabled;
    automationReadLive = enabled;
    markChanged();
}

void Edit::markStructurallyDirty()
{
    // Inside a batch the mark is only remembered, and the outermost ScopedStructureChange calls
    // this again at depth 0. Three marks in one batch raise structureChangeCount by 1.
    if (structureBatchDepth > 0)
    {
        structureChangePending = true;
        return;
    }
    structurallyDirty = true;
    ++structureChangeCount;
    markChanged();
    if (transport != nullptr && ! loading)
        transport->editStructureChanged();
}

void Edit::restartPlayback()
{
    if (transport != nullptr)
        transport->restartPlayback();
}

// A listener on the root also hears changes in its descendants, so the tree itself is compared as
// well as the property name.
void Edit::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Keeps the live master volume in step with undo and direct edits of the tree.
    if (tree == state && property == IDs::masterVolumeDb)
    {
        // The cached value is a listener of its own and may be told later than this object, so it
        // is refreshed before it is read.
        masterVolumeDb.forceUpdateOfCachedValue();
        masterVolumeLive = sanitiseMasterVolume (masterVolumeDb.get());
    }
    else if (tree == state && property == IDs::automationRead)
    {
        automationRead.forceUpdateOfCachedValue();
        automationReadLive = automationRead.get();
    }
}

void Edit::noteUnknownPluginState (const juce::String& typeName)
{
    // Repeats are kept, so the warning counts plug-ins and not distinct types: two of one type are
    // reported as 2.
    if (loading)
        unknownPluginTypes.add (typeName.isEmpty() ? juce::String ("<none>") : typeName);
}

} // namespace orvel::engine
