#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orvel
{
class CompositionNode;
class MasteringChainPlugin;
class MixerChannelPlugin;
class ModulationMatrix;
struct NodeConnection;
namespace engine
{
class AudioTrack;
class Edit;
} // namespace engine
} // namespace orvel

namespace orvel::song
{

/** What the song parameter bridge reads of the open project: its nodes, the engine tracks and
    plug-ins that carry them, the mastering chain, the tempo and the modulation matrix. The
    project layer implements it over the live project. Message thread only. */
class SongBridgeProject
{
public:
    virtual ~SongBridgeProject() = default;

    /** Exists exactly as long as the project does; held weakly by every accessor of the bridge. */
    virtual std::weak_ptr<void> getAliveToken() const = 0;

    virtual std::vector<CompositionNode*> getNodes() const = 0;
    virtual CompositionNode* findNode (const juce::Uuid& id) const = 0;
    /** The (node, output port) pairs a connection's source end stands for, through group boundaries. */
    virtual std::vector<std::pair<CompositionNode*, int>> resolveConnectionSources (const NodeConnection&) const = 0;
    virtual engine::AudioTrack* getTrackForOutputPort (CompositionNode* node, int port) const = 0;
    virtual MixerChannelPlugin* getMixerChannelPlugin (engine::AudioTrack* track) const = 0;
    /** Bus 0 or 1. */
    virtual engine::AudioTrack* getBusReturnTrack (int bus) const = 0;
    virtual engine::AudioTrack* getMasterTrack() const = 0;
    virtual MasteringChainPlugin* getMasteringChainPlugin() const = 0;
    virtual double getTempo() const = 0;
    virtual ModulationMatrix& getModulationMatrix() const = 0;
    /** The lock the clock holds while it evaluates the modulation matrix. */
    virtual juce::CriticalSection& getGraphLock() const = 0;
    /** The project's saved random seed; 0 when none was chosen. */
    virtual std::uint64_t getRandomSeed() const = 0;
    /** The engine edit that carries the tracks; null before the project has one. */
    virtual engine::Edit* getEdit() const = 0;
};

} // namespace orvel::song
