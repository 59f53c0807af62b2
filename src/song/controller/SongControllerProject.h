#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <vector>

namespace orvel
{
class CompositionNode;
class SceneListener;
namespace engine
{
class AudioTrack;
class Engine;
}
} // namespace orvel

namespace orvel::song
{
class SongBridgeProject;
class SongMidiInputQueue;
class SongTempoMap;
class SongTempoPointMap;

/** What the song controller reads and drives of the open project: its nodes and musical
    context (captured into recipes), the transport and clock, the tempo the edit plays, the song
    MIDI hooks and the mastering chain's bypass. The project layer implements it over the live
    project. Message thread, except where stated. */
class SongControllerProject
{
public:
    virtual ~SongControllerProject() = default;

    /** The view the song parameter bridge gets of the same project. */
    virtual std::shared_ptr<SongBridgeProject> makeBridgeProject() = 0;

    // Nodes
    /** The project's nodes in list order; read with the graph lock held. */
    virtual std::vector<CompositionNode*> getNodes() const = 0;
    virtual juce::CriticalSection& getGraphLock() const = 0;

    // Musical context
    virtual double getTempo() const = 0;
    virtual int getBeatsPerBar() const = 0;
    /** 0 off, else Link decides the tempo. */
    virtual int getLinkMode() const = 0;
    /** 1 is the client mode, in which tuning comes from an external master. */
    virtual int getMtsMode() const = 0;
    struct ConductorValues
    {
        bool enabled = false;
        float harmonicRhythmBars = 1.0f;
        int progressionTemplate = -1;
        float energy = 0.5f;
    };
    virtual ConductorValues getConductorValues() const = 0;
    virtual juce::String getMasterKeyScale() const = 0;
    /** A deep copy of the modulation matrix as it saves itself. */
    virtual juce::ValueTree getModulationMatrixTree() const = 0;

    // Transport, clock and tempo
    virtual bool isTransportPlaying() const = 0;
    virtual void stopTransport() = 0;
    /** The master clock's beat. */
    virtual double getClockBeat() const = 0;
    virtual void nudgeClock (double beats) = 0;
    /** The edit transport's position converted to beats through the edit's tempo sequence. */
    virtual double getTransportBeat() const = 0;
    virtual void setTransportBeat (double beat) = 0;
    /** Writes a tempo map into the edit's tempo sequence; true when the sequence changed. */
    virtual bool writeTempoMapToEdit (const SongTempoPointMap& map) = 0;
    /** The map the clock follows while Song mode plays; null for none. */
    virtual void setSongTempoMap (std::shared_ptr<const SongTempoMap> map) = 0;
    /** Writes the project tempo back into the edit. */
    virtual void applyProjectTempoToEdit() = 0;
    /** Frees the edit transport's playback context. */
    virtual void freePlaybackContext() = 0;
    /** The edit rebuilds its playback (and asks every plug-in for its latency again). */
    virtual void restartEditPlayback() = 0;
    /** True once after the mastering chain's effective bypass changed; false without a chain. */
    virtual bool takeMasteringBypassChange() = 0;

    // Scenes and notifications
    /** Pending scene recalls and a running crossfade are dropped. */
    virtual void cancelSceneRecalls() = 0;
    /** Any thread. */
    virtual void incrementStateVersion() = 0;

    // Song MIDI hooks (null detaches)
    virtual void setSongMidiInputQueue (std::shared_ptr<SongMidiInputQueue> queue) = 0;
    virtual void setSongPluginInputQueue (const juce::Uuid& nodeId, std::shared_ptr<SongMidiInputQueue> queue) = 0;
    virtual void setSongMidiOutputTrack (const juce::Uuid& nodeId, engine::AudioTrack* track) = 0;

    // Song routing and transport
    /** The engine track that carries a node's sound; null when it has none. */
    virtual engine::AudioTrack* findTrackForNode (const CompositionNode* node) const = 0;
    /** The edit's first audio track; null without an edit or tracks. */
    virtual engine::AudioTrack* getFirstAudioTrack() const = 0;
    /** Routes a track to the project's main output. */
    virtual void routeTrackToOutput (engine::AudioTrack* track) = 0;
    /** Starts the transport at a beat. */
    virtual void playHostAligned (double beat) = 0;
    /** Moves the transport and clock to a beat. */
    virtual void setTransportPosition (double beat) = 0;
    /** The clock takes its end beat from the song again. */
    virtual void updateArrangementEndBeat() = 0;

    // Record to Song: the scenes a take logs and the device it records at. The defaults are
    // those of a project without scenes or an audio device.
    /** The active scene slot, -1 for none. */
    virtual int getActiveSceneIndex() const { return -1; }
    /** The name of a scene slot; empty for none. */
    virtual juce::String getSceneName (int /*index*/) const { return {}; }
    virtual void addSceneListener (SceneListener*) {}
    virtual void removeSceneListener (SceneListener*) {}
    /** The rate the engine plays the edit at: the audio device's current rate, or the engine's
        own rate while no device runs; 0 when unknown. */
    virtual double getPlaybackSampleRate() const { return 0.0; }
    /** The engine native audio renders make their private edits with; null when there is none
        (renders are then made by whatever the controller's job maker is set to). */
    virtual engine::Engine* getEngine() const = 0;
    /** Sets the project tempo (BPM), as the transport bar does. */
    virtual void setTempo (double bpm) = 0;

    // Stored scenes and the scene-based arrangement
    /** One scene slot as placement and recipe capture read it: per node its saved tree, parameter
        values, plug-in state (may be invalid) and active state; the scene's modulation sources and
        routes (may be invalid) and master key scale. */
    struct StoredScene
    {
        struct Node
        {
            juce::Uuid nodeId { juce::Uuid::null() };
            juce::ValueTree nodeTree;
            std::map<juce::String, float> parameterValues;
            juce::ValueTree pluginState;
            int activeStateIndex = 0;
        };
        bool occupied = false;
        juce::String name;
        std::vector<Node> nodes;
        juce::ValueTree modulationSources, modulationRoutes;
        juce::String masterKeyScale;
    };
    /** A copy of a slot; not occupied when the slot is empty or out of range. */
    virtual StoredScene getStoredScene (int slot) const = 0;
    /** A copy of the project's "SongArrangement" tree (invalid without an arrangement). */
    virtual juce::ValueTree getArrangementTree() const = 0;
    /** A copy of the scene slots as the "SceneManager" tree. */
    virtual juce::ValueTree getSceneManagerTree() const = 0;
    /** Whether an automation source of the modulation matrix holds recorded values. */
    virtual bool hasRecordedModulationAutomation() const = 0;
    /** Removes these sources and their routes from the modulation matrix. */
    virtual void removeModulationSources (const std::vector<juce::Uuid>& sourceIds) = 0;
};

} // namespace orvel::song
