#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orvel
{

class CompositionNode;
class MixerNode;
class ModulationMatrix;
class PluginNode;
class SongArrangement;

/** What the arrangement operations need from a project: its nodes, key, metre and tempo, its
    modulation matrix, the few project operations that build chains, and the transport, scene
    slots and section arrangement that a whole generation writes. The project side implements it, so
    the operations stay below the project and run without any window. Message thread. */
class ArrangementProject
{
public:
    struct Key
    {
        bool enabled = false;
        int root = 0;
        juce::String scale { "Major" };
    };

    /** Where a chain output ended up on the Mixer. */
    struct MixerInput
    {
        bool connected = false;
        int port = -1;   // the Mixer input it feeds, -1 when none was free
    };

    virtual ~ArrangementProject() = default;

    /** The project's nodes in project order (not owned). */
    virtual std::vector<CompositionNode*> getNodes() const = 0;
    virtual CompositionNode* findNode (const juce::Uuid& id) const = 0;
    virtual Key getMasterKey() const = 0;
    virtual int getBeatsPerBar() const = 0;
    /** Null when the project has none. */
    virtual ModulationMatrix* getModulationMatrix() = 0;

    /** Adopts the node; returns it, or null when the project refused it. */
    virtual CompositionNode* addNode (std::unique_ptr<CompositionNode> node) = 0;
    /** A new Plugin node playing the built-in instrument of that id on its own track; null on
        any failure. */
    virtual PluginNode* loadInternalInstrument (const juce::String& builtInId) = 0;
    /** A new effect plug-in of the engine type inserted into the instrument's track in front of
        its volume and meter stages, held by a Plugin node (built-in id, plug-in and track set) that
        the project has not adopted yet; null when the instrument has no track or the plug-in
        cannot be made. */
    virtual std::unique_ptr<PluginNode> makeTrackEffect (PluginNode& instrument, const juce::String& builtInId,
                                                         const juce::String& engineType) = 0;
    /** Makes a cable already recorded on both nodes take effect in playback. */
    virtual void wireConnection (CompositionNode& source, CompositionNode& target) = 0;
    /** Cables the chain output to the Mixer by the project's channel rule: the lowest free input,
        an 8-channel Mixer grown to 16 when its first eight are taken, nothing when all are. */
    virtual MixerInput connectToMixer (MixerNode& mixer, PluginNode& output) = 0;

    /** The project tempo in BPM. */
    virtual double getTempo() const = 0;
    /** Stops the transport, as the stop command does. */
    virtual void stopTransport() = 0;
    /** Captures the project into scene slot 0..15 and names the slot. */
    virtual void captureScene (int slot, const juce::String& name) = 0;
    /** The project's scene-based section arrangement; null when it has none. */
    virtual SongArrangement* getSongArrangement() = 0;
    /** Lets the project follow the arrangement's new length. */
    virtual void updateArrangementEndBeat() = 0;
};

} // namespace orvel
