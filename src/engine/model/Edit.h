#pragma once

#include "engine/model/EditItemID.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/ProjectItemID.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace orvel::engine
{

class AbletonLink;
class AudioTrack;
class Engine;
class RackTypeList;
class TempoSequence;
class TransportControl;

/** One arrangement: tracks with plug-in chains and outputs, a tempo sequence and transport
    settings. Its whole saved form is one value tree; every object is built from a child of
    it and writes its changes back, so restoring an edit means building it from a tree.
    A change either updates a live value (atomics the render plan reads) or marks the edit
    structurally dirty (the plan must be rebuilt); the structure counter records the latter.
    Message thread only. */
class Edit : private juce::ValueTree::Listener
{
public:
    enum class EditRole
    {
        forEditing,
        forRendering, // private edits: never played live, only rendered offline
        forExamining
    };

    struct Options
    {
        Engine& engine;
        juce::ValueTree editState {};            // empty for a new edit
        ProjectItemID editProjectItemID {};
        EditRole role = EditRole::forEditing;
        int numUndoLevelsToStore = 30;
        std::function<juce::File()> editFileRetriever {};
        std::function<juce::File (const juce::String&)> filePathResolver {};
        float defaultMasterVolumeDb = 0.0f;      // used when the state has no master volume
    };

    static std::unique_ptr<Edit> createEdit (Options);

    /** An edit from an edit file; a missing or unreadable file gives a new empty edit. */
    static std::unique_ptr<Edit> loadEditFromFile (Engine&, const juce::File&, ProjectItemID = {});

    ~Edit() override;

    Engine& getEngine() const noexcept { return engine; }
    EditRole getRole() const noexcept { return role; }
    ProjectItemID getProjectItemID() const noexcept { return projectItemID; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    PluginCache& getPluginCache() noexcept { return pluginCache; }
    TempoSequence& getTempoSequence() const noexcept { return *tempoSequence; }
    TransportControl& getTransport() const noexcept { return *transport; }
    /** The edit's Link session, made on first use. */
    AbletonLink& getAbletonLink();

    /** The saved form, after every plug-in has flushed its state into it. */
    juce::ValueTree getState();
    /** The tree as it is, without flushing. */
    const juce::ValueTree& getStateUnflushed() const noexcept { return state; }

    juce::File getEditFile() const;
    juce::File getEditFileDirectory() const { return getEditFile().getParentDirectory(); }
    std::function<juce::File (const juce::String&)> filePathResolver;
    std::function<juce::File()> editFileRetriever;

    // Tracks
    juce::Array<AudioTrack*> getAudioTracks() const;
    int getNumAudioTracks() const noexcept { return tracks.size(); }
    /** Appends a track holding VolumeAndPan then LevelMeter; null (with a WARN) when the edit
        already holds its maximum number of tracks. */
    AudioTrack* insertNewAudioTrack();
    /** Makes a track, with its plug-ins, from a copy of a saved track tree and puts it at
        `index` among the tracks (at the end when out of range); null (with a WARN) when the edit
        already holds its maximum number of tracks or the tree is no track. The track and its
        plug-ins keep their saved ids unless a live track, plug-in or rack holds them (a deleted
        track's tree coming back is the same track again); ids in use are replaced by new ones. */
    AudioTrack* insertAudioTrackFromState (const juce::ValueTree& trackState, int index);
    /** Appends tracks until there are at least n, or as many as the maximum allows. */
    void ensureNumberOfAudioTracks (int n);
    /** The most tracks insertNewAudioTrack makes (tracks read from a saved state are not
        limited here); unlimited unless set. */
    void setMaximumAudioTracks (int maximum) noexcept { maximumAudioTracks = maximum; }
    int getMaximumAudioTracks() const noexcept { return maximumAudioTracks; }
    void deleteTrack (AudioTrack*);
    bool containsTrack (const AudioTrack*) const noexcept;
    AudioTrack* findTrackForID (EditItemID) const;

    void flushPluginStateIfNeeded (class Plugin&);

    /** The edit's racks (plug-ins wrapped so that several tracks can tap them). */
    RackTypeList& getRackList() const noexcept { return *rackList; }

    // Edit-wide settings
    float getMasterVolumeDb() const noexcept { return masterVolumeLive.load (std::memory_order_relaxed); }
    void setMasterVolumeDb (float dB);
    bool isPlayInStopEnabled() const { return playInStop.get(); }
    void setPlayInStopEnabled (bool);
    /** Whether curves drive their parameters ("automationRead", default on). Any thread. */
    bool isAutomationReadEnabled() const noexcept { return automationReadLive.load (std::memory_order_relaxed); }
    void setAutomationReadEnabled (bool);

    /** Recompiles the live context now; plug-ins that stay get initialiseWithoutStopping and
        latencies are read again. */
    void restartPlayback();

    // Item ids
    /** Lets the ids of a saved tree's tracks, plug-ins and racks that no live track, plug-in or
        rack holds be claimed again: a deleted item's tree that comes back is the same item. */
    void releaseItemIDsNotInUse (const juce::ValueTree&);
    /** Takes the tree's "id" when it is valid and unused, else gives it a new one. */
    EditItemID claimItemID (juce::ValueTree&);
    EditItemID createNewItemID() { return { nextItemID++ }; }

    // Change tracking
    /** Marks the plan out of date. Inside a ScopedStructureChange the count moves once, when
        the outermost one ends. */
    void markStructurallyDirty();

    /** Groups the structural marks of one user-level change (e.g. moving a plug-in). */
    class ScopedStructureChange
    {
    public:
        explicit ScopedStructureChange (Edit& e) : edit (e) { ++edit.structureBatchDepth; }
        ~ScopedStructureChange()
        {
            if (--edit.structureBatchDepth == 0 && edit.structureChangePending)
            {
                edit.structureChangePending = false;
                edit.markStructurallyDirty();
            }
        }

    private:
        Edit& edit;
        JUCE_DECLARE_NON_COPYABLE (ScopedStructureChange)
    };

    bool isStructurallyDirty() const noexcept { return structurallyDirty; }
    void clearStructurallyDirty() noexcept { structurallyDirty = false; }
    juce::uint64 getStructureChangeCount() const noexcept { return structureChangeCount; }
    void markChanged() noexcept { ++changeCount; }
    juce::uint64 getChangeCount() const noexcept { return changeCount; }

    /** While the edit is being built from its tree, unknown plug-in types are noted here and
        reported once when loading ends. */
    void noteUnknownPluginState (const juce::String& typeName);
    bool isLoading() const noexcept { return loading; }

private:
    explicit Edit (Options&);
    void restoreFromState();
    void scanForItemIDs (const juce::ValueTree&);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    Engine& engine;
    const EditRole role;
    ProjectItemID projectItemID;
    juce::ValueTree state;
    juce::UndoManager undoManager;
    PluginCache pluginCache;
    juce::ReferenceCountedArray<AudioTrack> tracks;
    std::unique_ptr<RackTypeList> rackList;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<TransportControl> transport;
    std::unique_ptr<AbletonLink> abletonLink;

    juce::CachedValue<float> masterVolumeDb;
    int maximumAudioTracks = std::numeric_limits<int>::max();
    std::atomic<float> masterVolumeLive { 0.0f };
    std::atomic<bool> automationReadLive { true };
    juce::CachedValue<bool> playInStop, automationRead;

    std::uint64_t nextItemID = 1;
    std::set<std::uint64_t> claimedItemIDs;
    bool structurallyDirty = true;
    int structureBatchDepth = 0;
    bool structureChangePending = false;
    juce::uint64 structureChangeCount = 0, changeCount = 0;
    bool loading = false;
    juce::StringArray unknownPluginTypes;

    JUCE_DECLARE_NON_COPYABLE (Edit)
};

} // namespace orvel::engine
