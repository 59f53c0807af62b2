// MIDI taps after plug-ins whose MIDI output is used, delivery of MIDI messages through the
// graph, source resolution through group outputs, track lookup and MIDI beat clock output.

#include "core/project/OrvelProject.h"

#include "audio/MidiTapPlugin.h"
#include "composition/clock/MidiClockPass.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"

namespace orvel
{

namespace
{
// Bounds the recursion through the graph, so a loop of connections ends instead of running
// forever.
constexpr int maxMidiHops = NoteRouter::maxHops;

bool hasOutputFromPort (const CompositionNode& node, int port)
{
    for (const auto& c : node.getOutputs())
        if (c.sourcePort == port)
            return true;
    return false;
}

bool isMidiEffectOnInstrumentTrack (const PluginNode& node)
{
    return node.midiEffect && node.midiEffectHosting == PluginNode::MidiEffectHosting::OnInstrumentTrack;
}
} // namespace

// True only for plug-ins that are not MIDI effects, whose MIDI leaves on port 1. A connection from
// another port to the same target does not count.
bool OrvelProject::isPluginMidiOutputConnection (CompositionNode* source, CompositionNode* target) const
{
    auto* plugin = dynamic_cast<PluginNode*> (source);
    if (plugin == nullptr || target == nullptr || plugin->midiEffect || ! plugin->producesMidi())
        return false;

    for (const auto& c : plugin->getOutputs())
        if (c.targetId == target->getId() && c.sourcePort == 1)
            return true;
    return false;
}

// Brings the node's tap in line with its connections and may be called again at any time. The tap
// sits directly after the plug-in in the track's list, and midiTaps maps the node's id to it. An
// existing tap is reused, a missing one is created, and one no longer needed is switched off and
// forgotten.
void OrvelProject::updateMidiTap (PluginNode* node)
{
    if (node == nullptr || edit == nullptr)
        return;

    // A MIDI effect is tapped for port 0, other plug-ins for port 1, and only while something is
    // connected to that port.
    bool needed = false;
    if (node->midiEffect)
        needed = node->midiEffectHosting != PluginNode::MidiEffectHosting::NotConnected && hasOutputFromPort (*node, 0);
    else
        needed = node->producesMidi() && hasOutputFromPort (*node, 1);

    engine::Plugin::Ptr plugin = node->getPlugin();
    engine::AudioTrack::Ptr track = node->getTrack();
    if (track == nullptr && plugin != nullptr)
        track = plugin->getOwnerTrack();
    const auto id = node->getId();

    // A tap left on a track the node's plug-in no longer sits on is stale.
    engine::Plugin::Ptr stale;
    {
        // The lock covers just the table lookup; the plug-in is removed from its track after it is
        // released.
        const juce::ScopedLock lock (getGraphLock());
        if (auto found = midiTaps.find (id); found != midiTaps.end() && found->second != nullptr
                                             && found->second->getOwnerTrack() != track.get())
            stale = found->second;
    }
    if (stale != nullptr)
    {
        if (auto* tap = dynamic_cast<MidiTapPlugin*> (stale.get()))
            tap->setActive (false);
        stale->deleteFromParent();
        const juce::ScopedLock lock (getGraphLock());
        // The lock was released in between, so the entry is erased only if it still holds the same
        // tap.
        if (auto found = midiTaps.find (id); found != midiTaps.end() && found->second == stale)
            midiTaps.erase (found);
    }

    if (track != nullptr && plugin != nullptr)
    {
        auto& list = track->getPluginList();
        // Negative when the plug-in is not in this track's list; then no candidate is looked for.
        const int pluginIndex = list.indexOf (plugin.get());
        engine::Plugin::Ptr candidate;
        if (pluginIndex >= 0 && pluginIndex + 1 < list.size())
            if (auto* next = list.begin()[pluginIndex + 1]; dynamic_cast<MidiTapPlugin*> (next) != nullptr)
                candidate = next;

        if (needed && candidate != nullptr)
        {
            setMidiTap (id, candidate);
            static_cast<MidiTapPlugin*> (candidate.get())->setActive (true);
        }
        else if (needed)
        {
            // Reached only when the slot after the plug-in holds no tap, so repeated calls do not
            // stack up taps.
            auto created = edit->getPluginCache().createNewPlugin (MidiTapPlugin::xmlTypeName, {});
            if (created == nullptr)
            {
                ORVEL_LOG_WARN ("Could not create MIDI tap for '%s'", node->name.toRawUTF8());
            }
            else
            {
                // A plug-in at index 2 of a list of 3 gets its tap at index 3, the end. A plug-in
                // that is not in the list gets it at index 0.
                const int index = pluginIndex >= 0 ? std::min (pluginIndex + 1, list.size()) : 0;
                list.insertPlugin (created, index, nullptr);
                if (auto* tap = dynamic_cast<MidiTapPlugin*> (created.get()))
                {
                    // The tap is entered in the table before it is activated, because
                    // processMidiTaps drains only the taps found there.
                    setMidiTap (id, created);
                    ORVEL_LOG_INFO ("Inserted MIDI tap after '%s' on track '%s'", node->name.toRawUTF8(),
                                    track->getName().toRawUTF8());
                    tap->setActive (true);
                }
            }
        }
        else if (candidate != nullptr)
        {
            // The tap stays in the list, switched off, and becomes the candidate again if the port
            // is reconnected.
            static_cast<MidiTapPlugin*> (candidate.get())->setActive (false);
        }
    }

    if (! needed)
    {
        // Takes over the table's reference, so if it is the last one the tap is destroyed after
        // the lock is released.
        engine::Plugin::Ptr dropped;
        {
            const juce::ScopedLock lock (getGraphLock());
            if (auto found = midiTaps.find (id); found != midiTaps.end())
            {
                dropped = std::move (found->second);
                midiTaps.erase (found);
            }
        }
    }
}

// Hands each tap's waiting messages to handleTappedMidi. The entry must still be in the table when
// its drain returns, since the iterator is advanced only afterwards.
void OrvelProject::processMidiTaps()
{
    if (midiTaps.empty())
        return;

    for (auto entry = midiTaps.begin(); entry != midiTaps.end();)
    {
        auto* node = dynamic_cast<PluginNode*> (findNode (entry->first));
        auto* tap = dynamic_cast<MidiTapPlugin*> (entry->second.get());

        if (node == nullptr || tap == nullptr)
        {
            // The plug-in stays where it is; only the table forgets it.
            entry = midiTaps.erase (entry);
            continue;
        }

        tap->drainMessages ([this, node] (const juce::MidiMessage& message) { handleTappedMidi (node, message); });
        ++entry;
    }
}

// Sends a tapped message one of three ways: it is only counted for an effect on its instrument's
// track, notes travel as NoteEvents, and everything else is passed on as raw MIDI.
void OrvelProject::handleTappedMidi (PluginNode* node, const juce::MidiMessage& message)
{
    if (node == nullptr)
        return;

    if (isMidiEffectOnInstrumentTrack (*node))
    {
        // The instrument on the same track already hears the effect inside the engine.
        if (message.isNoteOn())
        {
            // Only the activity counts of the effect and its target plug-ins are raised; routing
            // the note as well would play it twice.
            node->countActivity();
            for (const auto& c : node->getOutputs())
                if (auto* target = dynamic_cast<PluginNode*> (findNode (c.targetId)))
                    target->countActivity();
        }
        return;
    }

    const int port = node->midiEffect ? 0 : 1;

    if (message.isNoteOnOrOff())
    {
        NoteEvent event;
        event.time = 0.0;
        // A live note-on does not carry its length, so a fixed value is used and the note-off
        // follows as an event of its own.
        event.duration = 1.0;
        event.pitch = message.getNoteNumber();
        // Scales 0..127 to 0..1, so velocity 100 becomes about 0.79.
        event.velocity = (float) message.getVelocity() / 127.0f;
        event.channel = message.getChannel();
        event.timingOffset = 0.0;
        event.velocityVar = 0.0f;
        event.outputIndex = 0;
        // JUCE reports a note-on with velocity 0 as a note-off, so such a message gives false here
        // and is not counted as activity.
        event.isNoteOn = message.isNoteOn();
        if (event.isNoteOn)
            node->countActivity();
        routeNoteEvent (node, event, port, 0);
        return;
    }

    // Controllers, pitch bend and other non-note messages go to each target on the same port,
    // starting at hop 0.
    for (const auto& c : node->getOutputs())
        if (c.sourcePort == port)
            if (auto* target = findNode (c.targetId))
                routeMidiMessage (target, message, 0);
}

// Plug-ins and MIDI outputs end the path. Transformers and group nodes pass the message on
// unchanged through all their ports, one hop further, and other kinds of node drop it.
void OrvelProject::routeMidiMessage (CompositionNode* node, const juce::MidiMessage& message, int hops)
{
    if (node == nullptr || hops > maxMidiHops)
        return;

    if (auto* plugin = dynamic_cast<PluginNode*> (node))
        plugin->injectMidiMessage (message);
    else if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node))
        midiOutput->sendMidiMessage (message);
    else if (auto* splitter = dynamic_cast<MidiSplitterNode*> (node))
        routeMidiThroughSplitter (splitter, message, hops);
    else if (dynamic_cast<Transformer*> (node) != nullptr || dynamic_cast<GroupInputNode*> (node) != nullptr
             || dynamic_cast<GroupOutputNode*> (node) != nullptr)
        routeMidiToOutputs (*node, message, -1, hops + 1);
}

// A negative port means every connection. The hop count is used as given, so the caller must
// already have raised it.
void OrvelProject::routeMidiToOutputs (CompositionNode& node, const juce::MidiMessage& message, int port, int hops)
{
    for (const auto& c : node.getOutputs())
        if (port < 0 || c.sourcePort == port)
            if (auto* target = findNode (c.targetId))
                routeMidiMessage (target, message, hops);
}

void OrvelProject::routeMidiThroughSplitter (MidiSplitterNode* splitter, const juce::MidiMessage& message, int hops)
{
    // JUCE gives channel 0 for messages without a channel, such as MIDI clock, so these stop at a
    // splitter.
    if (splitter == nullptr || hops > maxMidiHops || message.getChannel() == 0)
        return;

    const int channel = message.getChannel();
    // A message on channel 3 goes out through each port that accepts 3, so it may reach several
    // targets.
    for (const auto& c : splitter->getOutputs())
        if (splitter->portAcceptsChannel (c.sourcePort, channel))
            if (auto* target = findNode (c.targetId))
                routeMidiMessage (target, message, hops + 1);
}

//==============================================================================
std::vector<std::pair<CompositionNode*, int>> OrvelProject::resolveConnectionSources (const NodeConnection& connection) const
{
    // Stays empty when the source node no longer exists or a group output has nothing connected to
    // the port.
    std::vector<std::pair<CompositionNode*, int>> result;
    collectConnectionSources (connection.sourceId, connection.sourcePort, 0, result);
    return result;
}

// Walks back through nested group outputs to the nodes that really produce the signal. If port 1
// of a group output is fed by port 0 of A and port 2 of B, the result is A with 0 and B with 2.
// Sources reached by two paths are listed twice.
void OrvelProject::collectConnectionSources (const juce::Uuid& sourceId, int port, int depth,
                                             std::vector<std::pair<CompositionNode*, int>>& out) const
{
    if (depth > maxMidiHops)
        return;
    auto* node = findNode (sourceId);
    if (node == nullptr)
        return;

    if (dynamic_cast<GroupOutputNode*> (node) != nullptr)
    {
        for (const auto& c : node->getInputs())
            if (c.targetPort == port)
                collectConnectionSources (c.sourceId, c.sourcePort, depth + 1, out);
        return;
    }

    out.emplace_back (node, port);
}

// Audio inputs and plug-ins answer with the track they hold, even when it is null, and never fall
// back to a search by name.
engine::AudioTrack* OrvelProject::findTrackForNode (const CompositionNode* node) const
{
    if (node == nullptr)
        return nullptr;
    if (auto* input = dynamic_cast<const AudioInputNode*> (node))
        return input->getTrack();
    if (auto* plugin = dynamic_cast<const PluginNode*> (node))
        return plugin->getTrack();
    if (edit == nullptr)
        return nullptr;

    if (! isSampleSource (*node))
    {
        // Other non-sample nodes are matched by name alone, so the first of several tracks with
        // the same name wins.
        for (auto* track : edit->getAudioTracks())
            if (track->getName() == node->name)
                return track;
        return nullptr;
    }

    // A sample node's own track of its name; only a node that has no marked track yet (as an older
    // version saved it) is taken to play on the first unmarked track of its name.
    engine::AudioTrack* unmarked = nullptr;
    // Set by any track marked with this node's id, whatever its name. If the node owns tracks but
    // none has its current name, the result is null rather than an unmarked track.
    bool hasOwnTracks = false;
    for (auto* track : edit->getAudioTracks())
    {
        const auto owner = sampleTrackOwner (*track);
        if (owner == node->getId())
        {
            hasOwnTracks = true;
            if (track->getName() == node->name)
                return track;
        }
        else if (owner.isNull() && unmarked == nullptr && track->getName() == node->name)
        {
            unmarked = track;
        }
    }
    return hasOwnTracks ? nullptr : unmarked;
}

//==============================================================================
void OrvelProject::updateMidiClockOutputs (bool running, double beat)
{
    // One pass serves all MIDI output nodes of this call, and each gets the same beat.
    MidiClockPass pass (running);
    for (const auto& node : nodes)
        if (node->getNodeType() == toInt (NodeType::midiOutput))
            if (auto* output = dynamic_cast<MidiOutputNode*> (node.get()))
                pass.run (*output, beat);
}

} // namespace orvel
