// MIDI effects as Plugin nodes: a hosted MIDI effect is loaded onto a silenced holding track;
// where its plug-in sits afterwards follows its cables. Feeding exactly one instrument (also
// through other MIDI effects and group boundaries) it sits on that instrument's track just before
// the instrument, so its MIDI reaches the instrument inside the engine; otherwise it stays on its
// holding track and its MIDI goes through the node graph by its MIDI tap.

#include "core/project/OrvelProject.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/plugins/hosting/HostedPluginChoice.h"
#include "core/plugins/hosting/MidiEffectHolding.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"
#include "engine/playback/TransportControl.h"

#include <set>
#include <utility>
#include <vector>

namespace orvel
{

namespace
{
/** Longest chain of MIDI effects and boundaries walked to find the instrument. */
constexpr int midiEffectChainLimit = 64;

bool isGroupBoundaryNode (const CompositionNode* node)
{
    return dynamic_cast<const GroupInputNode*> (node) != nullptr || dynamic_cast<const GroupOutputNode*> (node) != nullptr;
}

/** Whether some other node than self plays on the track or holds it: a Plugin node's track or
    holding track, or an Audio Input node's track. */
bool isTrackOfAnotherNode (const OrvelProject& project, const engine::AudioTrack* track, const PluginNode& self)
{
    for (const auto& node : project.getNodes())
    {
        if (node.get() == &self)
            continue;
        if (auto* pluginNode = dynamic_cast<const PluginNode*> (node.get()))
        {
            if (pluginNode->getTrack() == track || pluginNode->holdingTrack.get() == track)
                return true;
        }
        else if (auto* input = dynamic_cast<const AudioInputNode*> (node.get()); input != nullptr && input->getTrack() == track)
        {
            return true;
        }
    }
    return false;
}

/** A track a MIDI effect may never hold its plug-in on: the master and bus return tracks, split
    tracks, tracks of Song parts (a plug-in with "songRole") and tracks of other nodes. */
bool isForbiddenHoldingTrack (const OrvelProject& project, engine::AudioTrack* track, const PluginNode& self)
{
    if (track == project.getMasterTrack() || track == project.getBusReturnTrack (0) || track == project.getBusReturnTrack (1)
        || OrvelProject::isSplitTrack (track) || track->getName().startsWith ("~"))
        return true;

    for (auto* plugin : track->getPluginList())
        if (plugin->state.hasProperty ("songRole"))
            return true;

    return isTrackOfAnotherNode (project, track, self);
}
} // namespace

//==============================================================================
PluginNode* OrvelProject::loadMidiEffectAsNode (const juce::String& name, const juce::String& preferredFormat)
{
    if (edit == nullptr)
    {
        ORVEL_LOG_ERROR ("No edit available");
        return nullptr;
    }

    ensurePreferredFormatScanned (engine.getPluginManager(), name);
    const auto description = chooseHostedDescription (engine.getPluginManager().knownPluginList.getTypes(), name,
                                                      preferredFormat, HostedPluginKind::midiEffect);
    if (! description.has_value())
    {
        ORVEL_LOG_ERROR ("MIDI effect not found: %s", name.toRawUTF8());
        return nullptr;
    }

    auto* track = appendPluginNodeTrack (name + midiEffectHoldingSuffix);
    if (track == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create holding track for MIDI effect");
        return nullptr;
    }
    silenceHoldingTrack (track);

    auto plugin = edit->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *description);
    if (plugin == nullptr)
    {
        edit->deleteTrack (track); // no empty track is left behind
        ORVEL_LOG_ERROR ("Failed to create MIDI effect: %s", name.toRawUTF8());
        return nullptr;
    }

    track->getPluginList().insertPlugin (plugin, 0, nullptr);
    plugin->setEnabled (true);

    auto* node = addPluginNodeFor (plugin, track, {}, name, false, 500.0f, 150.0f);
    if (node != nullptr)
    {
        node->midiEffect = true;
        node->holdingTrack = track;
    }

    rebuildPlaybackGraph();
    ORVEL_LOG_INFO ("MIDI effect loaded as node: %s", name.toRawUTF8());
    return node;
}

//==============================================================================
CompositionNode* OrvelProject::findSingleDownstreamNode (CompositionNode* node) const
{
    if (node == nullptr)
        return nullptr;

    std::vector<CompositionNode*> reached;
    std::set<std::pair<juce::Uuid, int>> visitedBoundaries;
    // Targets still to visit, with the port they are entered by; popped from the back, so each
    // list is pushed in reverse to keep the cables' order.
    std::vector<std::pair<CompositionNode*, int>> pending;

    const auto pushTargets = [this, &pending] (const CompositionNode& from, int onlySourcePort)
    {
        const auto& outputs = from.getOutputs();
        for (auto it = outputs.rbegin(); it != outputs.rend(); ++it)
            if (onlySourcePort < 0 || it->sourcePort == onlySourcePort)
                pending.emplace_back (findNode (it->targetId), it->targetPort);
    };

    pushTargets (*node, -1);

    while (! pending.empty())
    {
        const auto [target, port] = pending.back();
        pending.pop_back();

        if (target == nullptr)
            continue;

        if (isGroupBoundaryNode (target))
        {
            if (visitedBoundaries.insert ({ target->getId(), port }).second)
                pushTargets (*target, port);
            continue;
        }

        reached.push_back (target);
        if (reached.size() > 1)
            return nullptr;
    }

    return reached.size() == 1 ? reached.front() : nullptr;
}

PluginNode::MidiEffectHosting OrvelProject::resolveMidiEffectHosting (PluginNode* node) const
{
    using Hosting = PluginNode::MidiEffectHosting;
    if (node == nullptr || ! node->midiEffect)
        return Hosting::NotConnected;

    std::set<juce::Uuid> visited;
    CompositionNode* current = node;
    bool first = true;

    for (;;)
    {
        if (! visited.insert (current->getId()).second)
            return Hosting::ThroughGraph; // a loop

        // Unconnected: the node itself is not connected; a MIDI effect further down that leads
        // nowhere makes the chain reach no instrument.
        if (current->getOutputs().empty())
            return first ? Hosting::NotConnected : Hosting::ThroughGraph;

        auto* next = dynamic_cast<PluginNode*> (findSingleDownstreamNode (current));
        if (next == nullptr)
            return Hosting::ThroughGraph;
        if (! next->midiEffect)
            return next->effect ? Hosting::ThroughGraph : Hosting::OnInstrumentTrack;

        current = next;
        first = false;
    }
}

void OrvelProject::updateMidiEffectHosting (PluginNode* node)
{
    using Hosting = PluginNode::MidiEffectHosting;
    if (node == nullptr || ! node->midiEffect)
        return;

    const auto state = resolveMidiEffectHosting (node);

    if (state != node->midiEffectHosting)
    {
        // Notes that sounded through the old placement are released.
        {
            const juce::ScopedLock lock (getGraphLock());
            sendAllNotesOff (node);
            for (const auto& connection : node->getOutputs())
                sendAllNotesOff (findNode (connection.targetId));
            node->midiEffectHosting = state;
        }
        markGraphChanged();
    }

    if (state != Hosting::OnInstrumentTrack)
    {
        ensureMidiEffectHoldingTrack (node);
        // Back to the holding track from an instrument's track, and also from any other track
        // the plug-in was found on that is not its holding track.
        if (! node->hostInstrumentNodeId.isNull() || node->getTrack() != node->holdingTrack.get())
            moveMidiEffectToHoldingTrack (node);
    }
    else
    {
        CompositionNode* current = node;
        for (int step = 0; step < midiEffectChainLimit; ++step)
        {
            auto* next = findSingleDownstreamNode (current);
            if (next == nullptr)
                break;

            auto* pluginNode = dynamic_cast<PluginNode*> (next);
            if (pluginNode == nullptr || pluginNode->effect || pluginNode->midiEffect)
            {
                current = next;
                continue;
            }

            if (auto* instrument = dynamic_cast<PluginNode*> (findNode (pluginNode->getId())))
                moveMidiEffectToInstrumentTrack (node, instrument);
            break;
        }
    }

    updateMidiTap (node);
}

void OrvelProject::updateAllMidiEffectHosting()
{
    std::vector<juce::Uuid> midiEffects;
    for (const auto& node : nodes)
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()); pluginNode != nullptr && pluginNode->midiEffect)
            midiEffects.push_back (pluginNode->getId());

    // By id: a step may change the node list (it never should, but a stale pointer must not be
    // the way to find out).
    for (const auto& id : midiEffects)
        updateMidiEffectHosting (dynamic_cast<PluginNode*> (findNode (id)));
}

engine::AudioTrack* OrvelProject::ensureMidiEffectHoldingTrack (PluginNode* node)
{
    if (node == nullptr || edit == nullptr)
        return nullptr;

    if (auto* holding = node->holdingTrack.get())
    {
        silenceHoldingTrack (holding);
        return holding;
    }

    // An instrument switched into MIDI-effect mode keeps its own track as the holding track; a
    // track that belongs to anything else gets a new holding track instead.
    engine::AudioTrack* holding = nullptr;
    if (auto* own = node->getTrack(); own != nullptr && node->hostInstrumentNodeId.isNull()
                                      && ! isForbiddenHoldingTrack (*this, own, *node))
        holding = own;
    else
        holding = appendPluginNodeTrack (node->name + midiEffectHoldingSuffix);

    if (holding == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create holding track for MIDI effect");
        return nullptr;
    }

    holding->setName (node->name + midiEffectHoldingSuffix);
    silenceHoldingTrack (holding);
    node->holdingTrack = holding;
    return holding;
}

void OrvelProject::moveMidiEffectToHoldingTrack (PluginNode* node)
{
    if (node == nullptr || edit == nullptr || node->getPlugin() == nullptr || node->holdingTrack == nullptr)
        return;

    auto* holding = node->holdingTrack.get();
    engine::Plugin::Ptr plugin (node->getPlugin());

    if (node->getTrack() == holding && node->hostInstrumentNodeId.isNull()
        && holding->getPluginList().indexOf (plugin.get()) != -1)
    {
        silenceHoldingTrack (holding);
        return;
    }

    plugin->deleteFromParent();
    holding->getPluginList().insertPlugin (plugin, 0, nullptr);
    silenceHoldingTrack (holding);

    node->setTrack (holding);
    node->hostInstrumentNodeId = juce::Uuid::null();

    edit->getTransport().ensureContextAllocated (true);
    ORVEL_LOG_INFO ("Moved MIDI effect '%s' back to holding track", node->name.toRawUTF8());
}

void OrvelProject::moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
{
    if (midiEffect == nullptr || instrument == nullptr || edit == nullptr || midiEffect->getPlugin() == nullptr
        || instrument->getTrack() == nullptr)
        return;

    auto* track = instrument->getTrack();
    engine::Plugin::Ptr plugin (midiEffect->getPlugin());
    auto& list = track->getPluginList();

    if (midiEffect->getTrack() == track && midiEffect->hostInstrumentNodeId == instrument->getId()
        && list.indexOf (plugin.get()) != -1)
        return;

    plugin->deleteFromParent();

    int index = 0;
    if (auto* instrumentPlugin = instrument->getPlugin())
    {
        index = list.indexOf (instrumentPlugin);
        if (index < 0)
            index = list.size();
    }
    list.insertPlugin (plugin, index, nullptr);

    midiEffect->setTrack (track);
    midiEffect->hostInstrumentNodeId = instrument->getId();

    edit->getTransport().ensureContextAllocated (true);
    ORVEL_LOG_INFO ("Moved MIDI effect '%s' to instrument track '%s'", midiEffect->name.toRawUTF8(),
                    track->getName().toRawUTF8());
}

//==============================================================================
void OrvelProject::restoreHoldingTracks()
{
    for (const auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr || ! pluginNode->midiEffect)
            continue;

        if (pluginNode->holdingTrack != nullptr)
        {
            silenceHoldingTrack (pluginNode->holdingTrack.get());
            continue;
        }
        if (edit == nullptr)
            continue;

        const auto wanted = pluginNode->holdingTrackName.isNotEmpty() ? pluginNode->holdingTrackName
                                                                      : pluginNode->name + midiEffectHoldingSuffix;
        for (auto* track : edit->getAudioTracks())
        {
            if (track->getName() != wanted)
                continue;

            // The saved name comes from the file: it may only take over a holding track that
            // no one else uses, never the master track or a track that plays.
            if (! wanted.endsWith (midiEffectHoldingSuffix) || isForbiddenHoldingTrack (*this, track, *pluginNode))
            {
                ORVEL_LOG_WARN ("Not using track '%s' as the holding track of MIDI effect '%s'", wanted.toRawUTF8(),
                                pluginNode->name.toRawUTF8());
                break;
            }

            pluginNode->holdingTrack = track;
            silenceHoldingTrack (track);
            break;
        }
    }

    updateAllMidiEffectHosting();
}

} // namespace orvel
