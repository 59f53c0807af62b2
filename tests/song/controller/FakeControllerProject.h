/*
 * Answers a song controller's questions from plain public fields and turns its commands into
 * counters and lists that a test compares afterwards. Most commands are only recorded: nudging the
 * clock, moving the transport or installing a tempo map does not change what the getters return,
 * so a test has to move that state itself. setTempo(), stopTransport() and playHostAligned() are
 * different, as they also update the fields the getters read. The bridge project handed out here
 * is a separate object with its own lock and modulation matrix, and shares no state with the
 * controller project.
 */
#pragma once

// A project for song controller tests: no nodes, no edit, a transport and clock the test sets by
// hand, and a record of every command the controller gave it.

#include "composition/modulation/ModulationMatrix.h"
#include "song/automation/SongBridgeProject.h"
#include "song/controller/SongControllerProject.h"
#include "song/model/SongTempoPointMap.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvel::test
{

/** The bridge's view of an empty project. */
class EmptyBridgeProject : public song::SongBridgeProject
{
public:
    // Expires with this object, so a holder of the weak token can tell that the bridge project is
    // gone. Only the lifetime of the int matters, not its value.
    std::weak_ptr<void> getAliveToken() const override { return token; }
    std::vector<CompositionNode*> getNodes() const override { return {}; }
    CompositionNode* findNode (const juce::Uuid&) const override { return nullptr; }
    std::vector<std::pair<CompositionNode*, int>> resolveConnectionSources (const NodeConnection&) const override { return {}; }
    engine::AudioTrack* getTrackForOutputPort (CompositionNode*, int) const override { return nullptr; }
    MixerChannelPlugin* getMixerChannelPlugin (engine::AudioTrack*) const override { return nullptr; }
    engine::AudioTrack* getBusReturnTrack (int) const override { return nullptr; }
    engine::AudioTrack* getMasterTrack() const override { return nullptr; }
    MasteringChainPlugin* getMasteringChainPlugin() const override { return nullptr; }
    // Fixed, and not tied to FakeControllerProject::tempo: a test that sets 90 there still gets
    // 120 here.
    double getTempo() const override { return 120.0; }
    ModulationMatrix& getModulationMatrix() const override { return matrix; }
    juce::CriticalSection& getGraphLock() const override { return lock; }
    std::uint64_t getRandomSeed() const override { return 0; }
    engine::Edit* getEdit() const override { return nullptr; }

private:
    std::shared_ptr<int> token = std::make_shared<int> (0);
    // Mutable so that the const getters can hand out non-const references to the one instance.
    mutable ModulationMatrix matrix;
    mutable juce::CriticalSection lock;
};

class FakeControllerProject : public song::SongControllerProject
{
public:
    // What the test sets
    double tempo = 120.0;
    int beatsPerBar = 4;
    int linkMode = 0;
    bool playing = false;
    double clockBeat = 0.0;
    double transportBeat = 0.0;
    bool bypassChanged = false;
    /** The engine native renders use; none unless a test gives one. */
    engine::Engine* engine = nullptr;

    // What the controller did
    int stops = 0;
    int stateVersion = 0;
    int sceneCancels = 0;
    int tempoWrites = 0;
    int projectTempoWrites = 0;
    int playbackRestarts = 0;
    std::vector<double> transportMoves;
    std::vector<double> nudges;
    // Holds the latest map only. A null install looks like no install here, so the count below
    // tells them apart.
    std::shared_ptr<const song::SongTempoMap> installedMap;
    int mapInstalls = 0;
    std::vector<juce::String> midiHookCalls;

    // A fresh object for each call, kept nowhere here, so its alive token expires as soon as the
    // caller lets go of it.
    std::shared_ptr<song::SongBridgeProject> makeBridgeProject() override { return std::make_shared<EmptyBridgeProject>(); }
    std::vector<CompositionNode*> getNodes() const override { return {}; }
    juce::CriticalSection& getGraphLock() const override { return lock; }
    double getTempo() const override { return tempo; }
    void setTempo (double bpm) override { tempo = bpm; }
    int getBeatsPerBar() const override { return beatsPerBar; }
    int getLinkMode() const override { return linkMode; }
    int getMtsMode() const override { return 0; }
    ConductorValues getConductorValues() const override { return {}; }
    juce::String getMasterKeyScale() const override { return "Major"; }
    juce::ValueTree getModulationMatrixTree() const override { return juce::ValueTree ("ModulationMatrix"); }
    bool isTransportPlaying() const override { return playing; }
    // Counts each call, also when the transport already stands still, and leaves transportBeat
    // where it was.
    void stopTransport() override
    {
        ++stops;
        playing = false;
    }
    double getClockBeat() const override { return clockBeat; }
    void nudgeClock (double beats) override { nudges.push_back (beats); }
    double getTransportBeat() const override { return transportBeat; }
    void setTransportBeat (double beat) override { transportMoves.push_back (beat); }
    // Reports success without looking at the map, so the controller's path for a failed write is
    // not reached through this fake.
    bool writeTempoMapToEdit (const song::SongTempoPointMap&) override
    {
        ++tempoWrites;
        return true;
    }
    void setSongTempoMap (std::shared_ptr<const song::SongTempoMap> map) override
    {
        ++mapInstalls;
        installedMap = std::move (map);
    }
    void applyProjectTempoToEdit() override { ++projectTempoWrites; }
    void freePlaybackContext() override {}
    void restartEditPlayback() override { ++playbackRestarts; }
    // Reads and clears in one go: after a test sets the flag, the first call returns true and the
    // next false.
    bool takeMasteringBypassChange() override { return std::exchange (bypassChanged, false); }
    void cancelSceneRecalls() override { ++sceneCancels; }
    void incrementStateVersion() override { ++stateVersion; }
    // Attaching and detaching are told apart by the null queue. The three MIDI hooks write to one
    // list, so a test can check their order as well.
    void setSongMidiInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue) override
    {
        midiHookCalls.push_back (queue == nullptr ? "input none" : "input");
    }
    void setSongPluginInputQueue (const juce::Uuid&, std::shared_ptr<song::SongMidiInputQueue>) override
    {
        midiHookCalls.push_back ("plugin input");
    }
    void setSongMidiOutputTrack (const juce::Uuid&, engine::AudioTrack*) override { midiHookCalls.push_back ("output"); }
    engine::AudioTrack* findTrackForNode (const CompositionNode*) const override { return nullptr; }
    engine::AudioTrack* getFirstAudioTrack() const override { return nullptr; }
    engine::Engine* getEngine() const override { return engine; }
    void routeTrackToOutput (engine::AudioTrack*) override {}
    void playHostAligned (double beat) override
    {
        hostAlignedStarts.push_back (beat);
        playing = true;
        transportBeat = beat;
    }
    void setTransportPosition (double beat) override { transportPositions.push_back (beat); }
    void updateArrangementEndBeat() override { ++endBeatUpdates; }

    // Stored scenes and the scene-based arrangement, as the test sets them
    std::map<int, StoredScene> scenes;
    juce::ValueTree arrangementTree;
    juce::ValueTree sceneManagerTree { "SceneManager" };
    bool recordedModulationAutomation = false;
    /** Runs before every read of a scene slot, so a test can change the slots meanwhile. */
    std::function<void (int slot)> onSceneRead;
    // The hook runs before the lookup, so a change it makes to `scenes` is seen by this same read.
    // An empty slot gives a default StoredScene, and the caller gets a copy either way.
    StoredScene getStoredScene (int slot) const override
    {
        if (onSceneRead)
            onSceneRead (slot);
        const auto found = scenes.find (slot);
        return found != scenes.end() ? found->second : StoredScene {};
    }
    // A ValueTree is a handle to shared data; without the copy, an edit by the controller would
    // change the test's own tree.
    juce::ValueTree getArrangementTree() const override { return arrangementTree.createCopy(); }
    juce::ValueTree getSceneManagerTree() const override { return sceneManagerTree.createCopy(); }
    bool hasRecordedModulationAutomation() const override { return recordedModulationAutomation; }
    std::vector<juce::Uuid> removedModulationSources;
    // Appends, so ids from several calls add up and a repeated id stays visible.
    void removeModulationSources (const std::vector<juce::Uuid>& ids) override
    {
        removedModulationSources.insert (removedModulationSources.end(), ids.begin(), ids.end());
    }

    // What the controller did to the transport
    std::vector<double> hostAlignedStarts;
    std::vector<double> transportPositions;
    int endBeatUpdates = 0;

private:
    mutable juce::CriticalSection lock;
};

} // namespace orvel::test
