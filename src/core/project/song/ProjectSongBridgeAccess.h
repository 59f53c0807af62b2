#pragma once

#include "song/automation/SongBridgeProject.h"

namespace orvel
{
class OrvelProject;

/** The song parameter bridge's view of an open project: forwards every question to it. Holds
    the project by reference; the bridge checks the project's lifetime token before asking. */
class ProjectSongBridgeAccess : public song::SongBridgeProject
{
public:
    explicit ProjectSongBridgeAccess (OrvelProject& p) : project (p) {}

    std::weak_ptr<void> getAliveToken() const override;
    std::vector<CompositionNode*> getNodes() const override;
    CompositionNode* findNode (const juce::Uuid& id) const override;
    std::vector<std::pair<CompositionNode*, int>> resolveConnectionSources (const NodeConnection&) const override;
    engine::AudioTrack* getTrackForOutputPort (CompositionNode* node, int port) const override;
    MixerChannelPlugin* getMixerChannelPlugin (engine::AudioTrack* track) const override;
    engine::AudioTrack* getBusReturnTrack (int bus) const override;
    engine::AudioTrack* getMasterTrack() const override;
    MasteringChainPlugin* getMasteringChainPlugin() const override;
    double getTempo() const override;
    ModulationMatrix& getModulationMatrix() const override;
    juce::CriticalSection& getGraphLock() const override;
    std::uint64_t getRandomSeed() const override;
    engine::Edit* getEdit() const override;

private:
    OrvelProject& project;
};

} // namespace orvel
