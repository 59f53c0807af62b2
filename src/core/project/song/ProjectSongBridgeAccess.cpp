/*
 * Gives the song parameter bridge its answers straight from the open project, without caching,
 * locking or checking anything on the way. Objects returned by pointer or reference are the
 * project's live ones, not copies, so whoever asks must respect their lifetime and take the graph
 * lock where it is needed.
 */
#include "core/project/song/ProjectSongBridgeAccess.h"

#include "core/project/OrvelProject.h"

namespace orvel
{

// The token is weak and does not keep the project alive. It has to be fetched while the project
// still exists.
std::weak_ptr<void> ProjectSongBridgeAccess::getAliveToken() const { return project.getAliveToken(); }

std::vector<CompositionNode*> ProjectSongBridgeAccess::getNodes() const
{
    // Plain pointers without ownership: an entry dangles once its node is destroyed, so the list
    // should not be kept across node removals.
    std::vector<CompositionNode*> nodes;
    for (const auto& n : project.getNodes())
        nodes.push_back (n.get());
    return nodes;
}

CompositionNode* ProjectSongBridgeAccess::findNode (const juce::Uuid& id) const { return project.findNode (id); }

std::vector<std::pair<CompositionNode*, int>> ProjectSongBridgeAccess::resolveConnectionSources (const NodeConnection& c) const
{
    return project.resolveConnectionSources (c);
}

engine::AudioTrack* ProjectSongBridgeAccess::getTrackForOutputPort (CompositionNode* node, int port) const
{
    return project.getTrackForOutputPort (node, port);
}

MixerChannelPlugin* ProjectSongBridgeAccess::getMixerChannelPlugin (engine::AudioTrack* track) const
{
    return project.getMixerChannelPlugin (track);
}

engine::AudioTrack* ProjectSongBridgeAccess::getBusReturnTrack (int bus) const { return project.getBusReturnTrack (bus); }
engine::AudioTrack* ProjectSongBridgeAccess::getMasterTrack() const { return project.getMasterTrack(); }
MasteringChainPlugin* ProjectSongBridgeAccess::getMasteringChainPlugin() const { return project.getMasteringChainPlugin(); }
double ProjectSongBridgeAccess::getTempo() const { return project.getTempo(); }
ModulationMatrix& ProjectSongBridgeAccess::getModulationMatrix() const { return project.getModulationMatrix(); }
juce::CriticalSection& ProjectSongBridgeAccess::getGraphLock() const { return project.getGraphLock(); }
std::uint64_t ProjectSongBridgeAccess::getRandomSeed() const { return project.getRandomSeed(); }
engine::Edit* ProjectSongBridgeAccess::getEdit() const { return project.getEdit(); }

} // namespace orvel
