/*
 * Lets song code work on an open project through an abstract interface, so that code depends on
 * song::SongControllerProject and not on the project class. A call enters through a virtual method
 * and is passed on to the one project bound at construction. The only state kept here is that
 * reference, so answers are not cached in this object. The bodies are defined outside the header,
 * which keeps the project's own header out of its includers.
 */
#pragma once

#include "song/controller/SongControllerProject.h"

namespace orvel
{
// A forward declaration is enough, since the class stores just a reference; code that calls into
// the project needs the full type.
class OrvelProject;

/** The song controller's view of an open project: forwards every question and command to it.
    Holds the project by reference; the project owns the controller, which owns this. */
class ProjectSongControllerAccess : public song::SongControllerProject
{
public:
    explicit ProjectSongControllerAccess (OrvelProject& p) : project (p) {}

    std::shared_ptr<song::SongBridgeProject> makeBridgeProject() override;
    // The list is returned by value, so it does not follow nodes added or removed later, and its
    // bare pointers keep no node alive.
    std::vector<CompositionNode*> getNodes() const override;
    // Returns the lock itself, not a held lock: the caller has to enter it.
    juce::CriticalSection& getGraphLock() const override;
    double getTempo() const override;
    int getBeatsPerBar() const override;
    int getLinkMode() const override;
    int getMtsMode() const override;
    ConductorValues getConductorValues() const override;
    juce::String getMasterKeyScale() const override;
    juce::ValueTree getModulationMatrixTree() const override;
    bool isTransportPlaying() const override;
    void stopTransport() override;
    double getClockBeat() const override;
    void nudgeClock (double beats) override;
    double getTransportBeat() const override;
    void setTransportBeat (double beat) override;
    bool writeTempoMapToEdit (const song::SongTempoPointMap& map) override;
    void setSongTempoMap (std::shared_ptr<const song::SongTempoMap> map) override;
    void applyProjectTempoToEdit() override;
    void freePlaybackContext() override;
    void restartEditPlayback() override;
    bool takeMasteringBypassChange() override;
    void cancelSceneRecalls() override;
    void incrementStateVersion() override;
    void setSongMidiInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue) override;
    void setSongPluginInputQueue (const juce::Uuid& nodeId, std::shared_ptr<song::SongMidiInputQueue> queue) override;
    void setSongMidiOutputTrack (const juce::Uuid& nodeId, engine::AudioTrack* track) override;
    engine::AudioTrack* findTrackForNode (const CompositionNode* node) const override;
    engine::AudioTrack* getFirstAudioTrack() const override;
    void routeTrackToOutput (engine::AudioTrack* track) override;
    void playHostAligned (double beat) override;
    void setTransportPosition (double beat) override;
    void updateArrangementEndBeat() override;

    // Record to Song
    int getActiveSceneIndex() const override;
    juce::String getSceneName (int index) const override;
    void addSceneListener (SceneListener* listener) override;
    void removeSceneListener (SceneListener* listener) override;
    double getPlaybackSampleRate() const override;
    engine::Engine* getEngine() const override;
    void setTempo (double bpm) override;

    // Stored scenes and the scene-based arrangement
    StoredScene getStoredScene (int slot) const override;
    // A juce::ValueTree is a reference-counted handle, so returning one by value copies no data;
    // an independent tree takes createCopy().
    juce::ValueTree getArrangementTree() const override;
    juce::ValueTree getSceneManagerTree() const override;
    bool hasRecordedModulationAutomation() const override;
    void removeModulationSources (const std::vector<juce::Uuid>& sourceIds) override;

private:
    // Being a reference, it can't be rebound, and the project must outlive this object.
    OrvelProject& project;
};

} // namespace orvel
