#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/clock/Metronome.h"
#include "composition/nodes/NoteEvent.h"
#include "composition/clock/PolyrhythmClock.h"
#include "core/project/playback/ProjectConductor.h"
#include "core/seams/ConductorSource.h"
#include "core/seams/ModulationSourceHost.h"
#include "core/project/playback/NoteRouter.h"
#include "core/project/playback/ProjectMidiClockPass.h"
#include "core/project/file/ProjectMigrations.h"
#include "core/seams/ProjectTreeSection.h"
#include "core/seams/TransportHosts.h"
#include "engine/devices/AbletonLink.h"
#include "engine/plugins/Plugin.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace juce
{
class MidiOutput;
}

namespace orvel
{

class AudioInputNode;
class EnvelopeTrigger;
class GroupOutputNode;
class ModulationMatrix;
class ProjectModulationGlue;
class SceneManager;
class SectionArrangementPlayer;
class ProjectLinkHost;
class SongArrangement;
class TempoModTarget;
class WaveLibrary;
class MasteringChainPlugin;
class MidiCCBindingManager;
class MidiCCOutNode;
class MixerChannelPlugin;
class RecordingCapturePlugin;
class ScribblePlugin;
class OscService;
class MidiSplitterNode;
class Pattern;
class Rhythm;
class Sequencer;
class Transformer;
class Generator;
class LiveCode;
struct NodeConnection;

namespace engine
{
class AudioTrack;
class Edit;
class Engine;
class RackType;
class WaveOutputDevice;
class TransportControl;
class WaveAudioClip;
} // namespace engine

namespace song
{
class SongController;
class SongMidiInputQueue;
class SongTempoMap;
}

/** The open project: owns the node graph, the engine edit it plays through, the clock with its
    one clock "Master", the metronome and the project's temporary audio folder.

    The graph lock is the clock's state lock (a recursive mutex). The project hands it to every
    node it adopts, and every structural change of the node list, note sinks, loop callbacks,
    song queues and routing table happens under it; the clock thread holds it for each whole tick.
    The routing generation counts graph changes; the note router rebuilds its table when it moves.

    Every operation runs on the message thread, except note delivery (routeNoteEvent), which also
    runs on the clock thread. */
class OrvelProject : public juce::ChangeListener
{
public:
    static constexpr float defaultMasterVolumeDb = -3.0f;
    static constexpr double defaultTempo = 120.0;

    /** The engine must outlive the project. */
    explicit OrvelProject (engine::Engine& engine);
    ~OrvelProject() override;

    //==============================================================================
    // The node graph (OrvelProject.cpp)
    /** Adopts a node that belongs to no project and returns it; null is refused (null returned). */
    CompositionNode* addNode (std::unique_ptr<CompositionNode> node);

    /** Unwires and destroys one of the project's nodes; null or a node of another project does
        nothing. The node is made unreachable for the clock thread (clock, sinks, connections,
        routing table, node list) under the graph lock before its engine track is deleted. */
    void removeNode (CompositionNode* node);

    /** The first node with that id, or null. Takes no lock: message thread, or graph lock held. */
    CompositionNode* findNode (const juce::Uuid& id) const;

    /** Empties the project for a new one: nodes, a fresh default edit, and everything the old
        project would save beyond them (scenes, modulation, MIDI CC bindings, OSC settings, Song
        document, master key, details, tempo drift range); tempo, seed, conductor, metronome and
        canvas settings stay. */
    void clearProject();
    /** Deletes every node but keeps the edit (before a snapshot is restored). */
    void removeAllNodes();
    /** Empties the project as clearProject does and gives it a fresh default edit (after a
        failed load, which may have read part of the new file). */
    void resetForLoad();

    /** Stops everything that runs against the edit: playback as stopPlayback stops it (engine
        transport, clock, metronome, MIDI clock), and the MIDI taps, which are switched off and
        taken out of their tracks. */
    void shutdownPlayback();

    //==============================================================================
    // MIDI taps: one per Plugin node whose MIDI output is observed (OrvelProject.cpp)
    /** Records the tap plug-in of a node (replacing an earlier one); changed under the graph lock. */
    void setMidiTap (const juce::Uuid& nodeId, engine::Plugin::Ptr tap);
    /** The table; read on the message thread or under the graph lock. */
    const std::map<juce::Uuid, engine::Plugin::Ptr>& getMidiTaps() const noexcept { return midiTaps; }

    //==============================================================================
    // The engine edit (OrvelProject.cpp)
    /** Replaces the edit with an empty one: "Untitled.tracktionedit" in the engine's temporary
        folder, master volume -3 dB, play-in-stop on, playback context allocated. */
    void createDefaultEdit();
    /** Detaches every node from the edit and deletes it; with keepTempCopy an edit whose file
        exists is saved there first. */
    void releaseCurrentEdit (bool keepTempCopy);

    //==============================================================================
    // Song playback queues (OrvelProject.cpp)
    /** Installs the project-wide queue (null detaches); the same queue again changes nothing. */
    void setSongMidiInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue);
    /** The installed queue as the clock thread sees it (graph lock held). */
    song::SongMidiInputQueue* getClockSongMidiInputQueue() const noexcept { return clockSongQueue.load(); }
    /** Gives one Plugin node a song input queue (null detaches); other ids drop the queue. */
    void setSongPluginInputQueue (const juce::Uuid& nodeId, std::shared_ptr<song::SongMidiInputQueue> queue);
    /** Feeds a MIDI Output node from the "midi" song playback plug-in of a track (null, or a
        track without one, gives it an empty queue); other nodes are left alone. */
    void setSongMidiOutputTrack (const juce::Uuid& nodeId, engine::AudioTrack* track);
    /** The Song workspace's controller, made with the project and destroyed last. */
    song::SongController& getSongController() noexcept { return *songController; }
    /** Flushes the project-wide queue (its generation moves on) and pushes sustain off and all
        notes off for channels 1 to 16 into it at the clock's beat, marked as silencing. Nothing
        without a queue. Run by stopPlayback and setTransportPosition. */
    void sendAllNotesOffToSongQueue();

    //==============================================================================
    // Note routing (OrvelProject.cpp, NoteRouter)
    /** Delivers a note from a source to everything downstream of it (see NoteRouter). */
    void routeNoteEvent (CompositionNode* source, const NoteEvent& event, int port, int hops);
    void routeNoteEventSlow (CompositionNode* source, const NoteEvent& event, int port, int hops);
    void rebuildNoteRoutingTable();
    NoteRouter& getNoteRouter() noexcept { return router; }

    /** The sink through which a source or a Transformer hands its notes to the router: it
        continues the delivery in progress on this thread (a Transformer's output) or starts a
        fresh one (a note from a tick). */
    std::function<void (const NoteEvent&)> makeNoteSink (CompositionNode& source);

    /** Where delivery reports note-ons and note-offs for envelope modulation; null for none.
        Replaced under the graph lock. */
    void setEnvelopeTrigger (EnvelopeTrigger* trigger);
    EnvelopeTrigger* getEnvelopeTrigger() const noexcept { return envelopeTrigger; }

    //==============================================================================
    // Graph bookkeeping and accessors (OrvelProject.cpp)
    juce::CriticalSection& getGraphLock() noexcept { return clock.getStateLock(); }
    std::atomic<std::int32_t>& getRoutingGeneration() noexcept { return routingGeneration; }
    /** Increments the routing generation and sets the graph-changed flag. */
    void markGraphChanged() noexcept;
    /** Reads and clears the graph-changed flag (graph lock held). */
    bool takeGraphChangedFlag() noexcept { return graphChanged.exchange (false); }

    /** Asynchronous calls posted by the project hold this and do nothing once it has expired. */
    std::weak_ptr<void> getAliveToken() const noexcept { return aliveToken; }

    /** Counts the undo snapshots taken of the project; the main window increments it before
        each one. Any thread may read it. */
    int incrementStateVersion() noexcept { return ++stateVersion; }
    int getStateVersion() const noexcept { return stateVersion.load(); }

    engine::Engine& getEngine() const noexcept { return engine; }
    engine::Edit* getEdit() const noexcept { return edit.get(); }
    const std::vector<std::unique_ptr<CompositionNode>>& getNodes() const noexcept { return nodes; }
    PolyrhythmClock& getClock() noexcept { return clock; }
    Metronome& getMetronome() noexcept { return *metronome; }
    /** Where the project's nodes write the audio files they make; made by its first writer and
        deleted with the project. Empty when the per-user temporary root was refused. */
    const juce::File& getTempAudioFolder() const noexcept { return tempAudioFolder; }

    //==============================================================================
    // Wiring nodes for playback (OrvelProjectWiring.cpp). Each assigns the node to the clock
    // "Master" first; callbacks are replaced under the graph lock. Null does nothing.
    void wireUpNodeForPlayback (CompositionNode* node);
    void wireUpPattern (Pattern* pattern);
    void wireUpRhythm (Rhythm* rhythm);
    void wireUpGenerator (Generator* generator);
    void wireUpLiveCode (LiveCode* liveCode);
    void wireUpTransformer (Transformer* transformer);
    void wireUpMidiCCOut (MidiCCOutNode* node);

    /** Links a Sequencer to a target that accepts one: the target's loop-completed callback
        steps the Sequencer and switches the target's state. */
    void connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target);
    void reconnectSequencerTarget (Sequencer* sequencer);
    void disconnectSequencer (Sequencer* sequencer);

    /** With singleConnection only that one cable, else every cable from source to target. */
    void removeConnectionRecords (CompositionNode* source, CompositionNode* target, bool singleConnection,
                                  int sourcePort, int targetPort);

    //==============================================================================
    // MIDI taps and MIDI message routing (OrvelProjectMidi.cpp)
    bool isPluginMidiOutputConnection (CompositionNode* source, CompositionNode* target) const;
    /** Inserts, reuses, deactivates or drops the node's tap so that it exists exactly while the
        node's MIDI output is used. */
    void updateMidiTap (PluginNode* node);
    /** Drains every tap into the graph; graph lock held (pre-tick, or 60 Hz while stopped). */
    void processMidiTaps();
    void handleTappedMidi (PluginNode* node, const juce::MidiMessage& message);
    /** Delivers a message to a node and, through Transformers, groups and Splitters, beyond. */
    void routeMidiMessage (CompositionNode* node, const juce::MidiMessage& message, int hops);
    void routeMidiThroughSplitter (MidiSplitterNode* splitter, const juce::MidiMessage& message, int hops);
    /** The (node, output port) pairs a cable really comes from, looking through group outputs. */
    std::vector<std::pair<CompositionNode*, int>> resolveConnectionSources (const NodeConnection& connection) const;
    /** A Plugin or Audio Input node's track; for a sample node, its own track that bears its name
        (a Waveform's merged first lane); for other kinds, the first track of the node's name. */
    engine::AudioTrack* findTrackForNode (const CompositionNode* node) const;
    /** MIDI beat clock: one sender per device; later nodes on the same device are stopped. */
    void updateMidiClockOutputs (bool running, double beat);

    //==============================================================================
    // Connecting and disconnecting nodes and track repair (OrvelProjectConnections.cpp),
    // output-pair split tracks (OrvelProjectSplitTracks.cpp) and sidechain keying
    // (OrvelProjectSidechain.cpp). Message thread.

    /** Walks through group boundaries, effects and Mixer reachability stop at this depth. */
    static constexpr int maxGraphDepth = 17;
    /** Highest port index a cable may use (as saved connection records allow). */
    static constexpr int maxPortIndex = 255;

    enum class ConnectionResult
    {
        connected,
        missingNode,       // null, or not a node of this project
        sameNode,          // a node cabled to itself
        unavailablePort,   // a port index below 0 or above maxPortIndex
        incompatibleKinds, // the output's kind is not the input's (group boundaries take any kind)
        alreadyConnected   // that exact cable exists
    };

    /** The checked way to make a cable: refuses bad input with a WARN line and no side effect,
        otherwise adds the record to both nodes and wires it (connectNodes). Audio into a node
        that records (canRecordAudio) goes to its recording input whatever the target port: input
        1 of a Slicer, input 0 otherwise. */
    ConnectionResult addConnection (CompositionNode* source, int sourcePort, CompositionNode* target, int targetPort);

    /** Makes an existing cable take effect in playback; the records must already be on both
        nodes. Adds and removes no record. Callers pass depth 0. */
    void connectNodes (CompositionNode* source, CompositionNode* target, int depth);
    /** Removes one cable (both ports 0 or more) or every cable between the two nodes and takes
        down what it set up. Re-routing the source's own track is the caller's business. */
    void disconnectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort, int depth);
    /** Whether the node's audio finds a way to the Mixer (through effects, group boundaries and
        recording nodes; sidechain and MIDI-input cables do not count). */
    bool reachesMixer (CompositionNode* node, int depth);
    /** Tracks that played into a track about to be deleted go to their outputs, muted unless
        their node still reaches the Mixer. */
    void rerouteTracksFeedingDeletedTrack (engine::AudioTrack* deletedTrack);
    /** Removes every cable of the node; instruments that fed it go back to their outputs. */
    void disconnectAllConnections (CompositionNode* node);

    /** Plug-in output pair of a Plugin node's output port: 0 for the main pair (and the MIDI
        out port), k for the k-th extra pair. */
    static int pluginPairForPort (const PluginNode& node, int port);
    static bool isSplitTrack (const engine::AudioTrack* track);
    /** The Plugin node named by a split track ("~Split " + its short id + " " + pair label). */
    PluginNode* splitTrackOwner (const engine::AudioTrack* track) const;
    static int splitTrackPair (const engine::AudioTrack* track);
    static juce::String splitTrackName (const CompositionNode& node, int pair);
    engine::AudioTrack* findSplitTrack (const CompositionNode* node, int pair) const;
    /** The track that carries one output port: a split track, a group output's real source, a
        Waveform's lane track when each lane has an output of its own, or the node's own track. */
    engine::AudioTrack* getTrackForOutputPort (CompositionNode* node, int port) const;
    /** Every track whose audio leaves by one output port: all lane tracks of a Waveform's merged
        output, else the track above (none when there is none). */
    std::vector<engine::AudioTrack*> getTracksForOutputPort (CompositionNode* node, int port) const;
    /** The rack holding the node's plug-in, wrapping it first when needed; null on failure. */
    juce::ReferenceCountedObjectPtr<engine::RackType> wrapPluginInRack (PluginNode* node);
    /** The split track of one extra pair, created when missing; null on failure (logged). */
    engine::AudioTrack* ensureSplitTrack (PluginNode* node, int pair, bool checkPairCount);
    void removeSplitTrack (PluginNode* node, int pair);
    void restoreSplitTracksAfterLoad();

    /** A cable into an effect's "Sidechain in" port. */
    bool isSidechainConnection (const NodeConnection& connection) const;
    /** A cable into an effect's "MIDI in" port. */
    bool isMidiInputConnection (const NodeConnection& connection) const;
    /** Keys the effect's plug-in from the track carrying the source port; true when it changed. */
    bool keySidechain (CompositionNode* source, int sourcePort, PluginNode* effect);
    /** True when a sidechain was set (and is now cleared). */
    bool clearSidechain (PluginNode* node);
    /** Brings every effect's keying in line with its last port-1 cable; true when any changed. */
    bool reapplySidechains();
    void clearSidechainsKeyedFromTrack (engine::AudioTrack* track);

private:
    bool wirePluginConnection (PluginNode& plugin, CompositionNode& target);
    void disconnectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort, int depth,
                          bool ownRecords);

public:
    //==============================================================================
    // Master track, bus returns and output pairs (OrvelProjectOutputs.cpp)
    void ensureMasterTrack();
    MasteringChainPlugin* getMasteringChainPlugin() const;
    void ensureBusReturnTracks();
    void ensureBusReturnTrack (const juce::Array<engine::AudioTrack*>& tracks, engine::AudioTrack*& reference,
                               const juce::String& trackName, int bus);
    engine::AudioTrack* getBusReturnTrack (int bus) const;
    engine::AudioTrack* getMasterTrack() const;
    void setBusReturnGainDb (int bus, float decibels);
    void setBusReturnMute (int bus, bool muted);

    //==============================================================================
    // Mixer channel plug-ins and bus sends (OrvelProjectMixerChannels.cpp)
    /** The first mixer channel plug-in of the track; null for a null track, without an edit or
        when there is none. */
    MixerChannelPlugin* getMixerChannelPlugin (engine::AudioTrack* track) const;
    /** The same for the node's track (null when the node has no track). */
    MixerChannelPlugin* getMixerChannelPlugin (CompositionNode* node) const;
    /** Inserts a mixer channel plug-in before the track's first volume-and-pan stage unless it
        already holds one; then every volume stage of the track is set to 0 dB (pan stays). */
    void ensureMixerChannelPlugin (engine::AudioTrack* track);
    /** The same for the node's track; only its first volume stage is reset, to 0 dB and centre. */
    void ensureMixerChannelPlugin (CompositionNode* node);
    /** Removes the first mixer channel plug-in from the node's track. */
    void removeMixerChannelPlugin (CompositionNode* node);

    /** Gives the node's track its two sends (bus 0 and bus 1, starting at -100 dB). */
    void insertBusSendPlugins (CompositionNode* node);
    /** Removes every send to bus 0 or 1 from the node's track; sends to other buses stay. */
    void removeBusSendPlugins (CompositionNode* node);
    /** Sets the node's send to bus 0 or 1 from a linear level (see busSendLevelToDb); a node
        whose sends follow its output and that plays on an extra pair sends nothing. */
    void setBusSendLevel (CompositionNode* node, int bus, float level);
    /** Sets both sends again from the node's Mixer channel ("bfx1Send", "bfx2Send"). */
    void reapplyBusSendLevels (CompositionNode* node);
    /** Sets the node's sendsFollowOutput flag; when it changed, re-applies its sends. */
    void setMuteFxSendsOnAuxOut (CompositionNode* node, bool sendsFollowOutput);
    /** Restores every send and both bus returns from the Mixer node after a load. */
    void reconnectBusSendsAfterLoad();
    /** A linear send level as a gain: -100 dB at 0.001 and below, else 20 log10 (level). */
    static float busSendLevelToDb (float level) noexcept;

    //==============================================================================
    // Built-in instruments and effects as nodes (OrvelProjectBuiltIns.cpp)
    /** A new Plugin node playing the built-in instrument of that id ("ambrel", "pettor",
        "tidwel", "lorvas", "quarro"; case-sensitive) on a new track, with its starting sound;
        null (and an ERROR line) on any failure. */
    PluginNode* loadInternalPluginAsNode (const juce::String& id);
    /** The same for a built-in effect ("reverb", "delay", "eq", "compressor", "chorus",
        "phaser", "filter", "utility"); its track starts muted and feeds "~Master". */
    PluginNode* loadInternalEffectAsNode (const juce::String& id);
    /** The first audio track of the edit; null without an edit or tracks. */
    engine::AudioTrack* getFirstAudioTrack() const;
    /** Appends an audio track with that name for a new Plugin node; null when none results. */
    engine::AudioTrack* appendPluginNodeTrack (const juce::String& trackName);
    /** Builds a Plugin node around plug-in and track, adds it to the project and assigns it to
        the clock "Master". internalType is empty for hosted plug-ins. */
    PluginNode* addPluginNodeFor (const engine::Plugin::Ptr& plugin, engine::AudioTrack* track,
                                  const juce::String& internalType, const juce::String& name, bool isEffect,
                                  float posX, float posY);

    //==============================================================================
    // Hosted plug-ins as nodes (OrvelProjectHostedPlugins.cpp) and MIDI-effect hosting
    // (OrvelProjectMidiEffects.cpp), message thread. Loads take the known description of that
    // exact name, in the preferred format when known (see chooseHostedDescription).
    PluginNode* loadPluginAsNode (const juce::String& name, const juce::String& preferredFormat);
    /** Its track starts muted and feeds "~Master". */
    PluginNode* loadEffectAsNode (const juce::String& name, const juce::String& preferredFormat);
    /** On a new silenced holding track (name + " [MIDI FX]"). */
    PluginNode* loadMidiEffectAsNode (const juce::String& name, const juce::String& preferredFormat);
    /** Starts loading every hosted plug-in of a node that the list of scanned plug-ins did not
        hold at its load but holds now (after a scan); the nodes whose load started. */
    std::vector<PluginNode*> reloadFoundHostedPlugins();
    /** After a change of the list of scanned plug-ins started such loads (message thread). */
    std::function<void (const std::vector<PluginNode*>&)> onHostedPluginsFound;
    static constexpr int pluginEditorDelayMs = 500;
    /** Opens a hosted plug-in's editor when a load's delayed call comes; null means the
        plug-in's own window (Plugin::showWindowExplicitly). */
    std::function<void (engine::Plugin&)> openPluginEditor;

    PluginNode::MidiEffectHosting resolveMidiEffectHosting (PluginNode* node) const;
    void updateMidiEffectHosting (PluginNode* node);
    void updateAllMidiEffectHosting();
    engine::AudioTrack* ensureMidiEffectHoldingTrack (PluginNode* node);
    void moveMidiEffectToHoldingTrack (PluginNode* node);
    void moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument);
    /** The one node the node's output leads to, looking through group boundaries; else null. */
    CompositionNode* findSingleDownstreamNode (CompositionNode* node) const;
    /** After a load: each MIDI effect finds its saved holding track again (only an unowned
        " [MIDI FX]" track), then every placement is decided again. */
    void restoreHoldingTracks();

    static juce::String getGenericOutputPairName (int pair);
    juce::String getOutputPairName (int pair) const;
    bool isOutputPairAvailable (int pair) const;
    bool hasExtraOutputPairs() const;
    engine::WaveOutputDevice* getOutputDeviceForPair (int pair) const;
    void openOutputChannelsUpToPair (int pair);
    void routeTrackToOutput (engine::AudioTrack* track);
    void routeTrackToTrack (engine::AudioTrack* source, engine::AudioTrack* destination);
    void setNodeOutputPair (CompositionNode* node, int pair);
    void setPluginOutputPairRouting (CompositionNode* node, int pluginPair, int devicePair);
    /** The node that owns a track: the sample node it is marked for, its Plugin or Audio Input
        node, else the node of that name. */
    CompositionNode* findNodeForTrack (const engine::AudioTrack* track) const;
    /** Device manager changes: tracks on pairs above 0 follow their devices; changes of the list
        of scanned plug-ins: nodes whose plug-in it now holds load it. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshOutputPairRouting();
    void rerouteLegacyOutputDevices();
    /** After a load: tracks the routing rules send to the main mix but saved on the default
        device (past "~Master", as tracks made before it existed were) are routed again, each
        with a log line. The caller rebuilds the playback graph. */
    void repairMainMixOutputsAfterLoad();

private:
    void assignToMasterClock (CompositionNode& node);
    void collectConnectionSources (const juce::Uuid& sourceId, int port, int depth,
                                   std::vector<std::pair<CompositionNode*, int>>& out) const;
    void routeMidiToOutputs (CompositionNode& node, const juce::MidiMessage& message, int port, int hops);
    bool feedsNonMasterTrack (const engine::AudioTrack& track) const;
    void clearTrackReferences() noexcept;

public:
    //==============================================================================
    // The project file (OrvelProjectFile.cpp), message thread.
    // A ".ovi" file holds the project tree as XML: root "OrvelProject" with the project's settings
    // as properties and the children "Nodes", "ModulationMatrix", "MidiCCBindings",
    // "SceneManager", "SongArrangement", "SongDocument", "OscService". A file written by saveToFile
    // also embeds the engine edit's state as a child marked with "orvelEditMarker".
    static constexpr int currentSchemaVersion = currentProjectSchemaVersion;

    /** The project tree of the live project. Refreshes the first Mixer node's "MasteringChain"
        from the mastering chain plug-in. */
    juce::ValueTree saveToValueTree();

    /** The undo snapshot: the project tree with a "SnapshotTracks" child holding copies of the
        tracks the Plugin nodes play on (plug-in states flushed), in the edit's order, and the ids
        of the nodes' plug-ins. A restore of it through loadFromValueTree puts a node's plug-in
        the live edit no longer holds back into the edit (its whole track when the track went
        too), so a node removed by an undo and brought back plays again with its settings. */
    juce::ValueTree saveUndoSnapshot();

    /** What saveToFile writes: the project tree with the engine edit's state embedded (plug-in
        states included). The recovery copy is this tree too. */
    juce::ValueTree saveToFileTree();

    /** Replaces the settings, nodes and child trees by those of an "OrvelProject" tree; a tree of
        an older schema is migrated on a copy. The nodes come back unwired; the tracks of an undo
        snapshot the edit lacks come back into it. Returns false, with
        nothing changed, for a tree of another type, a refused migration or a node the factory
        threw on; a reason goes to error when given. */
    bool loadFromValueTree (const juce::ValueTree& state, juce::String* error = nullptr);

    /** Parses a project file, checks its root and migrates it; state receives the tree only on
        success. Failures are logged and explained in error when given. */
    static bool readProjectFile (const juce::File& file, juce::ValueTree& state, juce::String* error = nullptr);

    /** Replaces the whole project, engine edit included, by a file's content. False when the
        project does not now hold the file: either it is untouched (the file could not be read or
        nothing had been changed yet) or it is empty with a default edit, and then saveToFile
        refuses to overwrite that file until a load succeeds or the project is cleared. */
    bool loadFromFile (const juce::File& file, juce::String* error = nullptr);

    /** Loads a recovery copy (a file written from saveToFileTree) as loadFromFile loads a project,
        engine edit included, and leaves the project without a file. */
    bool loadFromRecoveryCopy (const juce::File& file, juce::String* error = nullptr);

    /** Writes the project tree with the edit's state embedded, durably (the file holds either the
        old or the new content). A project the reader would refuse is not written (see
        writeProjectFile). */
    bool saveToFile (const juce::File& file, juce::String* error = nullptr);

    /** Writes a project tree (a saveToFileTree) as a project file, durably, but only when the
        reader would open it again: a tree or text beyond ProjectFileLimits leaves the file as it
        was, logs why and explains it in error. Used for saves and recovery copies alike. */
    static bool writeProjectFile (const juce::File& file, const juce::ValueTree& tree, juce::String* error = nullptr);

    /** The engine edit embedded in a project tree (a child with "orvelEditMarker"), or null. */
    std::unique_ptr<engine::Edit> createEditFromProjectState (const juce::ValueTree& state);

    /** The file last loaded or saved; empty for a new project. */
    const juce::File& getProjectFile() const noexcept { return projectFile; }
    /** The file whose load failed after the project had been emptied; saving over it is refused. */
    const juce::File& getFailedLoadFile() const noexcept { return failedLoadFile; }

    /** Where loadFromFile stands; called after each step, so tests can make a step fail. */
    enum class LoadStep { editCreated, songDetached, editReleased, editInstalled, settingsRead };
    std::function<void (LoadStep)> onLoadStep;

    // Services whose trees the project file carries; each may be null (not owned).
    void setMidiCCBindingManager (MidiCCBindingManager* manager) noexcept { ccBindings = manager; }
    void setOscService (OscService* service) noexcept { oscService = service; }
    void setTreeSections (const ProjectTreeSections& sections) noexcept { treeSections = sections; }

    //==============================================================================
    // Settings the project file carries (message thread unless stated)
    std::uint64_t getRandomSeed() const noexcept { return projectRandomSeed; }
    void setRandomSeed (std::uint64_t seed) noexcept { projectRandomSeed = seed; }

    struct MasterKey
    {
        bool enabled = false;
        int root = 0;                        // 0 = C .. 11
        juce::String scale { "Major" };
    };
    const MasterKey& getMasterKey() const noexcept { return masterKey; }
    /** Enabled: setMasterKey (root, scale). Disabled: stores root and scale, then clearMasterKey. */
    void setMasterKey (bool enabled, int root, const juce::String& scale);

    // Master key, MIDI output and microtuning (OrvelProjectKeyAndTuning.cpp), message thread
    /** Enables the key and pushes it to the graph: every Generator gets the scale with root
        note root + 60, every ScaleQuantizer the scale and root; other nodes and nodes added
        later are left alone. The root is wrapped into 0..11 first; every scale but "Major"
        (ignoring case) counts as minor for the conductor. */
    void setMasterKey (int root, const juce::String& scaleName);
    /** Disables the key; nodes keep the key they were given. */
    void clearMasterKey();
    /** Records the user's MIDI output (not owned; null for none). */
    void setMidiOutput (juce::MidiOutput* device);
    juce::MidiOutput* getMidiOutput() const noexcept { return selectedMidiOutput; }

    /** Forwarded to the process-wide microtuning manager: 0 off, 1 client, 2 master. */
    void setMtsMode (int mode);
    int getMtsMode() const;
    bool isMtsActive() const;
    juce::String getMtsScaleName() const;
    bool loadMtsSclFile (const juce::File& file);
    bool loadMtsKbmFile (const juce::File& file);
    void resetMtsTuning();
    /** True while the master key's scale is not "Major" (ignoring case); any thread. */
    bool isMasterKeyMinor() const noexcept { return masterKeyIsMinor.load(); }

    /** The conductor's settings; atomics because the clock thread reads them. */
    using ConductorSettings = ProjectConductor::Settings;
    ConductorSettings& getConductorSettings() noexcept { return conductor.settings; }
    const ConductorSource& getConductorSource() const noexcept { return conductor; }
    ProjectConductor& getConductor() noexcept { return conductor; }

    //==============================================================================
    // Activity (OrvelProjectTransport.cpp), message thread
    /** Told (message thread) when the project starts to move on its own: playback starting by
        any road, live input arriving, or a scene recalled at once. Views that rest while nothing
        moves wake on it instead of watching the clock. */
    class ActivityListener
    {
    public:
        virtual ~ActivityListener() = default;
        virtual void projectActivityStarted() = 0;
    };
    /** Each listener is added at most once; removing one that is absent does nothing. */
    void addActivityListener (ActivityListener* listener);
    void removeActivityListener (ActivityListener* listener);
    /** Tells the activity listeners; called by every start of playback, by live input and by a
        scene recalled at once. */
    void notifyActivityStarted();

    //==============================================================================
    // Ableton Link (OrvelProjectLink.cpp), message thread
    /** Told after every Link mode or start/stop sync change and whenever the number of Link
        peers changes. The project calls it on the message thread; a listener must still be
        ready to be called on another thread. */
    class LinkListener
    {
    public:
        virtual ~LinkListener() = default;
        virtual void linkStatusChanged() = 0;
    };
    /** Each listener is added at most once; removing one that is absent does nothing. */
    void addLinkListener (LinkListener* listener);
    void removeLinkListener (LinkListener* listener);

    /** 0 off, 1 Link; 2 (Link with audio) is kept as 1, anything else as 0. With Link on (and
        Link sessions allowed in this process) the edit joins its Link session; off leaves it. */
    void setLinkMode (int mode);
    int getLinkMode() const noexcept { return linkMode.load(); }
    void setLinkStartStopSync (bool shouldSync);
    bool isLinkStartStopSyncOn() const noexcept { return linkStartStopSync; }
    /** The number of other peers in the Link session while Link is on, else 0. */
    int getLinkPeerCount() const;
    /** The project's Link service (the transport's default LinkTransportHost). */
    LinkTransportHost& getLinkTransportHost() noexcept;

    /** Whether projects of this process may join a Link session on the network (true unless
        switched off, as the test program does outside a private network). */
    static void setLinkSessionsAllowed (bool allowed) noexcept;
    static bool areLinkSessionsAllowed() noexcept;

    //==============================================================================
    // Services of other subsystems the transport bar reads; each may be null (not owned)
    /** The arrangement the transport bar shows; the project's own unless another is set. */
    void setSongArrangement (SongArrangement* arrangement) noexcept { songArrangement = arrangement; }
    SongArrangement* getSongArrangement() const noexcept { return songArrangement; }
    /** The project's own section arrangement (saved as its "SongArrangement" child) and its
        playback on the clock (SectionArrangementPlayer.cpp). */
    SongArrangement& getOwnSongArrangement() noexcept { return *ownArrangement; }
    SectionArrangementPlayer& getArrangementPlayer() noexcept { return *arrangementPlayer; }
    void setModulationSources (ModulationSourceHost* sources) noexcept { modulationSources = sources; }
    ModulationSourceHost* getModulationSources() const noexcept { return modulationSources; }

    /** The drift range of the tempo modulation target; kept only when both ends are finite and
        20 <= low < high <= 999, cleared (0, 0) otherwise. Marks the project changed
        (OrvelProjectModulation.cpp). */
    void setTempoDriftRange (double low, double high);
    std::pair<float, float> getTempoDriftRange() const noexcept;

    const juce::String& getProjectDetails() const noexcept { return projectDetails; }
    void setProjectDetails (const juce::String& text) { projectDetails = text; }

    /** The canvas view the main window restores after a load and stores before a save. */
    struct CanvasView
    {
        float centreX = 0.0f, centreY = 0.0f, zoom = 1.0f;
        bool hasView = false;
        bool legacyPan = false;             // read from the older pan keys
        float panX = 0.0f, panY = 0.0f;     // meaningful only with legacyPan
    };
    const CanvasView& getCanvasView() const noexcept { return canvasView; }
    /** Stores the canvas's current centre and zoom (has-view set, legacy pan cleared). */
    void setCanvasView (float centreX, float centreY, float zoom) noexcept;

private:

    std::vector<std::unique_ptr<CompositionNode>> makeNodesFromState (const juce::ValueTree& nodesTree);
    void applySettingsFromState (const juce::ValueTree& state);
    void adoptLoadedNodes (std::vector<std::unique_ptr<CompositionNode>> loaded);
    void restoreSnapshotTracks (const juce::ValueTree& state);
    void readChildTrees (const juce::ValueTree& state);
    void installLoadedEdit (std::unique_ptr<engine::Edit> newEdit);
    /** Logs and reports (onRefusal) that no track could be made for what is named: the edit holds
        the most tracks a project file may hold. */
    void reportTrackLimit (const juce::String& trackName);
    /** The track an opened file saved for this input: named after it and no other node's. */
    engine::AudioTrack* findSavedInputTrack (const AudioInputNode& input) const;
    std::unique_ptr<engine::Edit> loadEditFile (const juce::File& file);
    /** Replaces the whole project by a checked file tree read from file (engine edit included);
        on failure the project is untouched, or emptied with saving over file refused. */
    bool loadFromFileTree (const juce::ValueTree& tree, const juce::File& file, juce::String* error);

    std::uint64_t projectRandomSeed = 0;
    MasterKey masterKey;
    std::atomic<bool> masterKeyIsMinor { false };
    juce::MidiOutput* selectedMidiOutput = nullptr;
    /** Stores the key without touching the nodes (a project being read or emptied). */
    void storeMasterKey (bool enabled, int root, const juce::String& scale);
    ProjectConductor conductor { clock, masterKeyIsMinor };
    std::atomic<int> linkMode { 0 };   // read by the clock thread's tempo drift step
    bool linkStartStopSync = false;
    friend class ProjectLinkHost;
    /** Joins the edit's Link session while the mode is Link (listening always, the network only
        when sessions are allowed); otherwise leaves it. */
    void applyLinkSession();
    void detachLinkSession();
    void notifyLinkListeners();
    /** What Link reported as the session tempo: clamped as setTempo clamps (not finite keeps the
        tempo), stored, and applied to clock, edit and Waveforms without asking Link again. */
    void followLinkTempo (double bpm);
    juce::Array<LinkListener*> linkListeners;
    juce::Array<ActivityListener*> activityListeners;
    std::unique_ptr<ProjectLinkHost> linkHost;
    SongArrangement* songArrangement = nullptr;
    ModulationSourceHost* modulationSources = nullptr;
    juce::String projectDetails;
    // The tuning files the loaded project named, saved again while a refused master switch
    // keeps the manager from holding them.
    juce::String requestedMtsSclFile, requestedMtsKbmFile;
    CanvasView canvasView;
    MidiCCBindingManager* ccBindings = nullptr;
    OscService* oscService = nullptr;
    ProjectTreeSections treeSections;
    // Children loaded while their owner was missing, saved back unchanged (by type).
    std::map<juce::String, juce::ValueTree> retainedChildren;
    juce::File projectFile, failedLoadFile;

public:
    //==============================================================================
    // Transport and tempo (OrvelProjectTransport.cpp); message thread unless stated
    /** Starts the Song, or asks Link to start, or starts canvas playback. */
    void play();
    /** Canvas playback from beat 0. */
    void startPlayback();
    void playHostAligned (double beat);
    /** A count-in of that many beats: the clock starts below 0, the engine at beat 0. */
    void playWithCountIn (double beats);
    void stop();
    void stopPlayback();
    void setTransportPosition (double beat);
    void returnToStart();
    /** The clock's running flag; any thread. */
    bool isPlaying() const noexcept { return clock.isRunning(); }
    /** True while the Song workspace drives playback (its service says so); any thread. */
    bool isSongPlaybackOn() const;
    void updateArrangementEndBeat();

    /** 20..999 BPM; a value that is not finite keeps the current tempo. */
    void setTempo (double bpm);
    void setTempoFromClockThread (double bpm);
    double getTempo() const noexcept { return tempo.load(); }
    double getEditTempo() const noexcept { return editTempo.load(); }
    void applyTempoToEdit (double bpm);
    /** Each Waveform fits its length to the tempo and re-speeds its clips. */
    void updateWaveformsForTempo();
    /** Re-applies the tempo to the edit (queued by setTempoFromClockThread). */
    void handleAsyncUpdate();
    /** Any thread. */
    double computePlaybackSpeedRatio() const;
    /** Message or clock thread. */
    void setPlaybackSpeedRatio (double ratio);
    void refreshTransportCache();
    void setSongTempoMap (std::shared_ptr<const song::SongTempoMap> map);

    /** Called with the Song controller's message when Song playback cannot start. */
    std::function<void (const juce::String&)> onPlaybackMessage;
    /** Called (message thread) with a sentence for the user when something was refused where it
        was made, such as a track beyond the most a project file may hold. */
    std::function<void (const juce::String&)> onRefusal;

    /** Installs the services of other subsystems (under the graph lock). A null MIDI service
        means the project's own: its MIDI taps and MIDI Output nodes' clock; a null modulation
        service means the project's own matrix; null scenes mean the project's own scenes. */
    void setTransportHosts (const TransportHosts& newHosts);

    //==============================================================================
    // Clock hooks and the project's timers (OrvelProjectClockHooks.cpp)
    /** Clock thread, both clock locks held: before the nodes tick (beats of 0 and above). */
    void preTick (double beat, double elapsedSeconds);
    /** Clock thread, both clock locks held: after the nodes ticked. */
    void postTick (double beat);
    /** Whether the hooks change something at every step: a count-in, the metronome, MIDI taps or
        MIDI Output nodes (their clock), the Song, a section arrangement, the conductor, a scene
        transition, modulation sources, a driven tempo or Link. While they do, the clock steps
        every millisecond; otherwise it sleeps to the nodes' next due step. Graph lock held. */
    bool hooksNeedEveryStep (double beat) const;
    /** Message thread, 60 times a second (twice a second while the project rests). */
    void callbackTimerTick();
    /** Whether the hooks needed every step at the previous pass: a change wakes the clock, so that
        a source, tap or switch that no edit of the graph reported is stepped from then on. */
    bool hooksNeededEveryStep = true;
    /** Whether the message-thread pass runs at its resting rate now: nothing plays and nothing
        waits for the pass. Message thread. */
    bool isCallbackPassResting() const noexcept;
    /** Hands the resting pass to a tick of the caller's that already runs twice a second (the
        main window's): while the project rests its own timer then stops, and restingPassTick()
        takes the pass's place, so that a resting window wakes for one timer instead of two.
        Message thread. */
    void takeRestingPassIntoTick();
    /** The resting pass, from the tick that took it: runs it while the project rests and brings
        the pass back to its full rate once the project has work. Message thread. */
    void restingPassTick();
    /** True while a modulation route drives the tempo, Link is off and the clock is more than
        tempoDriftThreshold away from the project tempo; message thread (OrvelProjectModulation.cpp). */
    bool isTempoDrifting() const;
    /** Whether a route reached the tempo target at the last evaluation; any thread. */
    bool isTempoDriftActive() const noexcept { return tempoDrifting.load(); }

    /** Tempo changes the clock follows only when larger than this (BPM). */
    static constexpr double tempoDriftThreshold = 0.01;
    static constexpr double songTempoThreshold = 0.000001;
    static constexpr int callbackTimerHz = 60;

    //==============================================================================
    // Playback graph rebuild (OrvelProjectPlaybackGraph.cpp), message thread
    /** Brings node tracks' mute state in line with the graph and rebuilds the engine's playback
        graph; waits (polling every 100 ms, at most 80 polls) for hosted plug-ins still loading and
        for an audio device that is not ready. */
    void rebuildPlaybackGraph();
    /** The poll timer's call: one more poll, then the rebuild again. */
    void timerCallback();
    bool isPollTimerRunning() const noexcept;
    int getPollCount() const noexcept { return pollCount; }
    /** Set by the reconnection after a load just before it rebuilds. */
    void setJustReconnected (bool reconnected) noexcept { justReconnected = reconnected; }

    static constexpr int pollIntervalMs = 100;
    static constexpr int maxPolls = 80;

    //==============================================================================
    // Reconnecting after a load or an undo restore (OrvelProjectReconnect.cpp), message thread.
    // The nodes come back from their saved trees without engine objects and the edit's tracks
    // come back without owners; these steps join the two.
    /** How a Plugin node found its engine plug-in, strictest first. */
    enum class PluginMatch { identifier, formatNameUid, nameUid, nameFormat, name };
    static const char* getPluginMatchName (PluginMatch match) noexcept;

    /** The whole reconnection: binds, rewires and restores every node kind, then rebuilds the
        playback graph once and deletes the tracks no node owns. */
    void reconnectNodesAfterLoad();
    /** Makes every node's input list mirror the output lists that point at it. */
    void rebuildInputConnections();
    /** Gives every Plugin node with a saved identifier an engine plug-in and its track, in five
        passes from the exact identifier down to the name alone; nodes left over are logged as
        errors and stay unbound. */
    void bindPluginsToNodes();
    void bindNodeToPlugin (PluginNode& node, engine::Plugin& plugin, engine::AudioTrack& track, PluginMatch match,
                           std::set<const engine::Plugin*>& bound);
    /** Note sinks, clock, Sequencer links, gain and pan, MIDI devices, by node kind. */
    void rewireNodesAfterLoad();
    /** Sends each instrument's track into the track of the effect its main output feeds. */
    void rerouteTracksIntoEffects();
    /** Writes the first Mixer node's channel settings into the mixer channel plug-ins of the
        tracks that feed it, gives those sources their bus sends and forgets channels no cable
        uses. */
    void syncMixerChannels();
    void rebuildMidiTaps();
    void removeStaleTracksAndGroupChildren();
    /** Sends every track whose output names a track that no longer exists to the master track. */
    void rerouteTracksIntoMissingTracks();
    /** Hands the first Mixer node's saved mastering chain state to the master track's chain. */
    void restoreMasteringChainState();
    /** True while reconnectNodesAfterLoad runs: wiring then leaves the one playback graph
        rebuild to its end. */
    bool isReconnecting() const noexcept { return reconnecting; }


    /** What the last load or undo restore could not read and keeps as it was saved (a song's
        silent or left-out clips, a song or mastering chain this build cannot read), one sentence
        each for the user. */
    const juce::StringArray& getLoadNotices() const noexcept { return loadNotices; }

    //==============================================================================
    // Sample sources and audio inputs, message thread: Waveform lane tracks and clips
    // (OrvelProjectWaveforms.cpp), Slicer and Granular players (OrvelProjectSamplePlayers.cpp),
    // Audio Input tracks (OrvelProjectAudioInputs.cpp), recording capture and scrubber
    // (OrvelProjectCapture.cpp). Null nodes and a project without an edit do nothing.
    // A sample node's tracks are found by the node's id, which each carries with its lane
    // (markSampleTrack): nodes of the same name never share them.
    void wireUpWaveform (CompositionNode* node);
    void unwireWaveform (const CompositionNode& node);
    void setWaveformTracksMuted (const CompositionNode& node, bool muted);
    bool hasWaveformTracks (const CompositionNode& node) const;
    /** Whether some track carries a lane name of a Waveform called `name` and plays its clip. */
    bool hasWaveformTracks (const juce::String& name) const;
    void updateWaveformClips (CompositionNode* node);
    void removeWaveformSongClips (const juce::String& name, engine::AudioTrack* track);
    void updateWaveformRouting (CompositionNode* node);
    /** One lane clip's speed, stretch mode, direction and loop range (lane 0..3). */
    void applyClipTimeStretch (engine::WaveAudioClip* clip, CompositionNode* node, int lane, bool newClip);
    /** The lane (0..3) a track named trackName plays for Waveform nodeName, or -1: exactly N,
        N + " L" + k or "~" + N + " L" + k with k 1..4 (with per-lane routing N + " L" + k only). */
    static int waveformLaneOfTrack (const juce::String& trackName, const juce::String& nodeName, bool perLaneRouting);
    static bool isWaveformTrackName (const juce::String& trackName, const juce::String& nodeName);
    /** A lane track of Waveform `name` by its name: a lane name whose track holds a clip of that
        name (or, when its clip could not be made, nothing but its volume and meter stages). */
    static bool isWaveformTrack (const engine::AudioTrack& track, const juce::String& name);
    static juce::String waveformLaneTrackName (const juce::String& nodeName, bool perLaneRouting, int lane);

    /** Waveform, Slicer and Granular nodes: the kinds whose tracks carry their marks. */
    static bool isSampleSource (const CompositionNode& node);
    /** Marks a track as made for a Waveform, Slicer or Granular node, with the lane it plays
        ("orvelSampleNode", "orvelSampleLane"); the marks are saved with the edit. */
    static void markSampleTrack (engine::AudioTrack& track, const CompositionNode& owner, int lane);
    /** The node a track was marked for; null for any other track. */
    static juce::Uuid sampleTrackOwner (const engine::AudioTrack& track);
    /** Whether a track is one of a sample node's own: marked with the node's id, or, unmarked (as
        an older version saved it), named after the node and holding what its kind plays. */
    static bool isSampleTrackOf (const engine::AudioTrack& track, const CompositionNode& node);
    /** The lane (0..3) one of a Waveform's own tracks plays, or -1 for any other track. */
    static int waveformLaneOf (const engine::AudioTrack& track, const CompositionNode& waveform);
    /** A Waveform's lane tracks, in lane order, that play through its output port: all of them on
        its one merged output, lane k's alone on output k when each lane has its own. */
    std::vector<engine::AudioTrack*> getWaveformTracksForPort (const CompositionNode& waveform, int port) const;

    void wireUpGranular (CompositionNode* node);
    void wireUpSlicer (CompositionNode* node);
    void unwireGranular (const CompositionNode& node);
    void unwireSlicer (const CompositionNode& node);
    void updateGranularRouting (CompositionNode* node);
    void updateSlicerRouting (CompositionNode* node);
    /** The player the wiring put on a Slicer or Granular node's track, or null; graph lock held
        (the note router reads it on the clock thread). */
    engine::Plugin* findSamplePlayer (const juce::Uuid& nodeId) const;

    void wireUpAudioInput (CompositionNode* node);
    void updateAudioInputRouting (CompositionNode* node);
    void updateAudioInputDevice (CompositionNode* node);
    void unwireAudioInput (CompositionNode* node);
    void updateMonoDuplicator (engine::AudioTrack* track, bool mono);
    /** Switches every wave input device of the engine off (a loaded or new edit); each Audio
        Input node switches its own device on again. */
    void disableEngineAudioInputs();
    /** The name earlier versions gave a wave input of these device channels, given the open
        device's input channel names ("Input 1 + 2"); empty for other channel counts. */
    static juce::String olderInputDeviceName (const juce::Array<int>& channels, juce::StringArray inputChannelNames);

    void insertRecordingCapture (CompositionNode* node);
    RecordingCapturePlugin* getRecordingCapture (CompositionNode* node) const;
    void removeRecordingCapture (CompositionNode* node);
    void insertScribblePlugin (CompositionNode* node);
    void removeScribblePlugin (CompositionNode* node);
    ScribblePlugin* getScribblePlugin (CompositionNode* node) const;

    /** After a load: sample nodes that hold a factory wave load it again by its id. */
    void restoreLibrarySamples();
    /** The factory waves restoreLibrarySamples reads (not owned); null for the process's own. */
    void setWaveLibrary (const WaveLibrary* library) noexcept { waveLibrary = library; }

private:
    const WaveLibrary* waveLibrary = nullptr;
    void setSamplePlayer (const juce::Uuid& nodeId, engine::Plugin::Ptr player);
    /** Deletes the tracks a removed sample source or audio input owned. */
    void unwireOwnedTracks (CompositionNode& node);
    void deleteSamplePlayerTracks (const CompositionNode& node, bool granular);
    // The player plug-in of each wired Slicer and Granular node; changed under the graph lock.
    std::map<juce::Uuid, engine::Plugin::Ptr> samplePlayers;

public:
    //==============================================================================
    // Grouping and ungrouping nodes (OrvelProjectGrouping.cpp), message thread. Cables that
    // cross a group's border run through its Group Input and Group Output nodes; the engine is
    // rewired so that the group sounds as its members did before.

    /** What groupNodes or ungroupNode did; `status` is the sentence for the status line. */
    struct GroupingResult
    {
        bool done = false;
        juce::String status;
        CompositionNode* group = nullptr;           // the new Group node (grouping only)
        juce::Array<CompositionNode*> members;      // the grouped nodes, or the former members left
        int conduits = 0;                           // Group Input and Group Output nodes made or removed
        int directCables = 0;                       // cables restored by ungrouping
    };

    /** Canvas width of a node box, used for the Group Output's place when no width is given. */
    static constexpr float defaultNodeBoxWidth = 120.0f;

    /** Folds the nodes (in order; the Mixer, Group nodes, duplicates and nodes of other projects
        are left out) into a new Group node of that name at their mean position. Fewer than two
        refuse with "Select 2+ nodes to group". `boxWidth` gives a node's canvas box width. */
    GroupingResult groupNodes (const juce::Array<CompositionNode*>& nodes, const juce::String& groupName,
                               const std::function<float (const CompositionNode&)>& boxWidth = {});
    /** Dissolves a Group node: its port nodes go, the cables through them become direct cables
        again and the members return to the group's parent. Any other node refuses with
        "Select a Group node to ungroup". */
    GroupingResult ungroupNode (CompositionNode* node);

public:
    //==============================================================================
    // The project's modulation matrix and its targets (OrvelProjectModulation.cpp), message
    // thread unless stated. The matrix holds one target per node parameter ("<node id>:<id>"),
    // per parameter of a Plugin node's engine plug-in ("<node id>:plugin:<id>") and the tempo
    // ("global:tempo"); the clock hooks evaluate it through the project's own ModulationHost.
    ModulationMatrix& getModulationMatrix() noexcept { return *modulationMatrix; }
    /** The tempo target; replaced only under the graph lock, so the clock thread may read it there. */
    TempoModTarget* getTempoModTarget() const noexcept { return tempoModTarget.get(); }
    /** A fresh tempo target with the current valid drift range and the project tempo as base,
        registered in place of the previous one. */
    void registerTempoModTarget();
    /** Adds a drift source (0 slow LFO, 1 smooth random, 2 learning MIDI controller, 3 centred
        macro) routed to the tempo at depth 1, first proposing a range around the tempo when there
        is none; returns its id. Other kinds add nothing (null id). */
    juce::Uuid addTempoDriftSource (int kind);
    /** Targets for each of the node's parameters and, for a Plugin node with an engine plug-in,
        each automatable parameter of it; registering again replaces them. Null does nothing. */
    void registerModTargetsForNode (CompositionNode* node);
    /** Unregisters them; routes to them go too. */
    void unregisterModTargetsForNode (CompositionNode* node);
    /** Registers a hosted plug-in's targets once it is ready, checking every 250 ms; logs a
        failed load once. */
    void deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int attemptsLeft);
    static constexpr int pluginTargetAttempts = 40;
    static constexpr int pluginTargetRetryMs = 250;
    /** Attaches each envelope follower and sidechain source to the level meter of its input
        node's track (after a reconnect). */
    void attachLevelSourcesToNodes();
    ProjectModulationGlue& getModulationGlue() noexcept { return *modulationGlue; }
    /** Before an offline render that starts at the transport's position (message thread, the
        render's clock in place): the sources that move by themselves start again from that
        position, seeded from the project seed, and the plug-in parameters are bound, so that
        every render of the same project hears the same modulation from its own clock. */
    void restartModulationForRender();
    /** The Granular and Slicer players are bound again at the next evaluation: a sample node's
        track or player was made or replaced (any thread). */
    void markGranularBindingsDirty() noexcept;

    /** The project's sixteen scenes. The project installs them as its scene transition service
        and as the owner of its "SceneManager" child, unless something else is installed. */
    SceneManager& getSceneManager() noexcept { return *sceneManager; }

private:
    void detachLevelSourcesFrom (const CompositionNode& node);
    void unregisterAllNodeTargets();

    class CallbackTimer;
    class TempoUpdater;
    class PollTimer;

    void installClockHooks();
    void stopProjectTimers();
    void followSongTempo (double beat);
    void updateTempoDrift (bool applyToClock);
    /** Link decides the tempo: the project's Link mode or an installed Link service says so. */
    bool isLinkDrivingTempo() const;
    void resetAllNodes();
    void prepareForStart();
    void armMetronomeAt (double beat);

    void clearSinksAndCallbacks (CompositionNode& node);
    void unlinkSequencers (CompositionNode& node);
    void detachEditFromNodes();
    void destroyAllNodesLocked();
    /** Forgets what the last project brought beyond its nodes and edit: the child trees (each
        owner emptied, kept copies dropped), the master key, the details text and the tempo drift
        range; the older arrangement's playback starts over. */
    void forgetProjectDocument();
    static juce::File makeTempAudioFolder();

    engine::Engine& engine;
    // Declared before the clock and the nodes so that they outlive both.
    std::unique_ptr<ModulationMatrix> modulationMatrix;
    std::shared_ptr<TempoModTarget> tempoModTarget;
    std::unique_ptr<ProjectModulationGlue> modulationGlue;
    // Declared before the clock and the nodes, so that the clock has stopped and the nodes are
    // gone when the scenes go.
    std::unique_ptr<SceneManager> sceneManager;
    // The project's own older section arrangement and its playback.
    std::unique_ptr<SongArrangement> ownArrangement;
    std::unique_ptr<SectionArrangementPlayer> arrangementPlayer;
    std::unique_ptr<Metronome> metronome;
    std::unique_ptr<engine::Edit> edit;
    PolyrhythmClock clock { defaultTempo };
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    juce::File tempAudioFolder;
    std::map<juce::Uuid, engine::Plugin::Ptr> midiTaps;

    // Helper tracks the edit owns; null until ensured, reset when the edit goes.
    engine::AudioTrack* masterTrack = nullptr;
    engine::AudioTrack* busReturnTrack0 = nullptr;
    engine::AudioTrack* busReturnTrack1 = nullptr;

    std::unique_ptr<song::SongController> songController;
    std::shared_ptr<song::SongMidiInputQueue> songQueue;
    std::atomic<song::SongMidiInputQueue*> clockSongQueue { nullptr };

    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);
    EnvelopeTrigger* envelopeTrigger = nullptr;

    // Transport and tempo
    std::atomic<double> tempo { defaultTempo };
    std::atomic<double> editTempo { defaultTempo };   // written on the message thread, read by the clock thread
    std::atomic<engine::TransportControl*> cachedTransport { nullptr };
    std::shared_ptr<const song::SongTempoMap> songTempoMap;
    juce::SpinLock songTempoMapLock;
    std::atomic<bool> tempoDrifting { false };
    ProjectMidiClockPass ownMidiPass { *this };
    TransportHosts hosts;
    std::unique_ptr<CallbackTimer> callbackTimer;
    std::unique_ptr<TempoUpdater> tempoUpdater;
    std::unique_ptr<PollTimer> pollTimer;
    int pollCount = 0;
    bool deviceWaitInProgress = false;
    bool justReconnected = false;
    bool reconnecting = false;
    juce::StringArray loadNotices;

    std::atomic<bool> graphChanged { true };
    std::atomic<int> stateVersion { 0 };
    std::atomic<std::int32_t> routingGeneration { 1 };
    NoteRouter router { *this };

    JUCE_DECLARE_NON_COPYABLE (OrvelProject)
};

} // namespace orvel
