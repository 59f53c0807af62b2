// Connecting and disconnecting nodes: a new cable is turned into wiring by the kinds of the two
// nodes (note sinks, Sequencer links, MIDI taps, split tracks, sidechains, track routing between
// Plugin nodes, Mixer rebuilds); removing one takes down what it set up. The track repairs keep
// tracks whose destination went away audible only while their audio still reaches the Mixer.

#include "core/project/OrvelProject.h"

#include "composition/sources/Generator.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/transformers/Transformer.h"
#include "audio/MixerChannelPlugin.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"

#include <algorithm>

namespace orvel
{

namespace
{
// A null node gives false, because a dynamic_cast of null yields null. The group node itself is
// not a boundary here, unlike in isGroupKind.
bool isGroupBoundary (const CompositionNode* node)
{
    return dynamic_cast<const GroupInputNode*> (node) != nullptr || dynamic_cast<const GroupOutputNode*> (node) != nullptr;
}

// The node must not be null, since its type is read directly. addConnection skips its port-kind
// check when either end is one of these three kinds.
bool isGroupKind (const CompositionNode* node)
{
    const int type = node->getNodeType();
    return type == toInt (NodeType::group) || type == toInt (NodeType::groupInput) || type == toInt (NodeType::groupOutput);
}

// Takes null and answers false, so callers can hand over the result of findNode without checking
// it first.
bool isEffectPlugin (const CompositionNode* node)
{
    auto* plugin = dynamic_cast<const PluginNode*> (node);
    return plugin != nullptr && plugin->effect;
}

/** Kinds of target whose notes a Pattern or Rhythm plays into. */
bool takesNotesFromPatternOrRhythm (const CompositionNode* target)
{
    return dynamic_cast<const PluginNode*> (target) != nullptr || dynamic_cast<const Transformer*> (target) != nullptr
        || dynamic_cast<const MidiOutputNode*> (target) != nullptr || dynamic_cast<const OscOutputNode*> (target) != nullptr
        || dynamic_cast<const MidiSplitterNode*> (target) != nullptr || dynamic_cast<const Slicer*> (target) != nullptr
        || dynamic_cast<const Granular*> (target) != nullptr;
}

/** The records from source to target, copied (the lists may change while they are used). */
std::vector<NodeConnection> recordsBetween (const CompositionNode& source, const CompositionNode& target)
{
    std::vector<NodeConnection> records;
    // Reads the source's own output list, so two nodes joined solely through a group give an empty
    // result. Two nodes cabled on several ports give one record per cable.
    for (const auto& c : source.getOutputs())
        if (c.targetId == target.getId())
            records.push_back (c);
    return records;
}

/** Both ports 0 or more pick exactly that cable; otherwise every cable between the two nodes. */
bool isSelected (const NodeConnection& c, int sourcePort, int targetPort)
{
    // Ports 2 and 0 match just the cable from 2 to 0. With -1 for either port the other one is
    // ignored too: 2 and -1 selects the same cables as -1 and -1.
    if (sourcePort >= 0 && targetPort >= 0)
        return c.sourcePort == sourcePort && c.targetPort == targetPort;
    return true;
}

// The pointer belongs to the node's name string, so it must be used before the name changes or the
// node goes away. The node must not be null.
const char* nameOf (const CompositionNode* node)
{
    return node->name.toRawUTF8();
}
} // namespace

//==============================================================================
OrvelProject::ConnectionResult OrvelProject::addConnection (CompositionNode* source, int sourcePort,
                                                             CompositionNode* target, int targetPort)
{
    // The id must lead back to this very object. A node that merely carries the same id as one in
    // the project is refused.
    const auto owned = [this] (const CompositionNode* node)
    {
        return node != nullptr && findNode (node->getId()) == node;
    };

    // The checks from here on come before the first write, so a refused cable leaves both nodes'
    // lists and the tracks as they were.
    if (! owned (source) || ! owned (target))
    {
        ORVEL_LOG_WARN ("Connection refused: a node is missing from the project");
        return ConnectionResult::missingNode;
    }

    if (source == target)
    {
        ORVEL_LOG_WARN ("Connection refused: '%s' cannot connect to itself", nameOf (source));
        return ConnectionResult::sameNode;
    }

    // maxPortIndex is itself a valid port. A negative port has to be stopped here, because
    // disconnectNodes takes negative numbers to mean every cable between the two nodes.
    if (sourcePort < 0 || targetPort < 0 || sourcePort > maxPortIndex || targetPort > maxPortIndex)
    {
        ORVEL_LOG_WARN ("Connection refused: port %d -> %d of '%s' -> '%s' is unavailable", sourcePort, targetPort,
                        nameOf (source), nameOf (target));
        return ConnectionResult::unavailablePort;
    }

    // With a group kind at either end the port kinds are not compared, and the cable is accepted
    // on its port range alone.
    if (! isGroupKind (source) && ! isGroupKind (target))
    {
        const auto kind = source->getOutputPortKind (sourcePort);
        // Audio into a node that records lands on its recording input, as a cable drawn on the
        // canvas does: a Slicer's second input, a Waveform's first. That input takes audio.
        const bool toSlicer = dynamic_cast<const Slicer*> (target) != nullptr;
        const bool recording = kind == PortKind::audio && target->canRecordAudio();
        // The port is rewritten before the duplicate check below. Audio dropped on a Slicer's
        // input 0 and then on its input 1 is stored as input 1 both times, so the second attempt
        // returns alreadyConnected, provided the output port is the same.
        if (recording)
            targetPort = toSlicer ? 1 : 0;
        // A Slicer's input 1 demands audio even when the source is of another kind, so a note
        // cable aimed there is refused whatever getInputPortKind would say.
        const auto expected = recording || (toSlicer && targetPort == 1) ? PortKind::audio
                                                                          : target->getInputPortKind (targetPort);
        // A control output may enter a node that accepts a Sequencer although the kind of the
        // chosen input differs.
        const bool sequencerLink = kind == PortKind::control && target->acceptsSequencer();
        if (! sequencerLink && kind != expected)
        {
            ORVEL_LOG_WARN ("Connection refused: output %d of '%s' (kind %d) cannot connect to input %d of '%s' (kind %d)",
                            sourcePort, nameOf (source), (int) toInt (kind), targetPort, nameOf (target),
                            (int) toInt (expected));
            return ConnectionResult::incompatibleKinds;
        }
    }

    const NodeConnection connection { source->getId(), target->getId(), sourcePort, targetPort };
    if (std::find (source->getOutputs().begin(), source->getOutputs().end(), connection) != source->getOutputs().end())
        return ConnectionResult::alreadyConnected;

    // Both ends must hold the record before connectNodes runs: the sidechain pass, the output pair
    // wiring and reachesMixer all read the nodes' lists, and would miss the new cable otherwise.
    source->addOutputConnection (connection);
    target->addInputConnection (connection);
    // The wiring reports nothing back, so the result is connected even when a step inside it, such
    // as making a split track, could not be done.
    connectNodes (source, target, 0);
    return ConnectionResult::connected;
}

//==============================================================================
void OrvelProject::connectNodes (CompositionNode* source, CompositionNode* target, int depth)
{
    // The depth limit ends the recursion when groups are cabled in a ring.
    if (source == nullptr || target == nullptr || depth >= maxGraphDepth)
        return;

    // A cable that ends on a group boundary is wired between the real nodes on either side.
    const auto connectThrough = [&] (bool followSourceInputs)
    {
        // This is a copy, so the loop stays valid even if the nested wiring changes the node's own
        // list.
        const auto through = followSourceInputs ? source->getInputs() : target->getOutputs();
        for (const auto& c : through)
        {
            if (followSourceInputs)
            {
                if (auto* feeder = findNode (c.sourceId))
                    connectNodes (feeder, target, depth + 1);
            }
            else if (auto* fed = findNode (c.targetId))
            {
                connectNodes (source, fed, depth + 1);
            }
        }
    };

    // Each boundary is replaced by its neighbours until two real nodes face each other. With A
    // into a group input and that input into B, whichever cable is drawn last leads to
    // connectNodes (A, B, 1), so the drawing order does not matter. A boundary with nothing on its
    // far side wires nothing yet.
    if (dynamic_cast<GroupInputNode*> (source) != nullptr)
        return connectThrough (true);
    if (dynamic_cast<GroupOutputNode*> (target) != nullptr || dynamic_cast<GroupInputNode*> (target) != nullptr)
        return connectThrough (false);
    if (dynamic_cast<GroupOutputNode*> (source) != nullptr)
        return connectThrough (true);

    // Sidechain pass: audio cables into an effect's "Sidechain in" only key its plug-in.
    if (! source->getOutputs().empty())
    {
        // The two counts tell a pair joined purely by sidechain cables from one that also has an
        // ordinary cable and still needs the wiring below.
        int sidechainRecords = 0, ordinaryRecords = 0;
        bool sidechainChanged = false;
        auto* effect = dynamic_cast<PluginNode*> (target);

        for (const auto& record : recordsBetween (*source, *target))
        {
            if (effect != nullptr && isSidechainConnection (record)
                && source->getOutputPortKind (record.sourcePort) == PortKind::audio)
            {
                ++sidechainRecords;
                // keySidechain stands left of the || so that it runs for each sidechain record.
                // The other way round, the first change would short-circuit the calls for the
                // remaining cables.
                sidechainChanged = keySidechain (source, record.sourcePort, effect) || sidechainChanged;
            }
            else
            {
                ++ordinaryRecords;
            }
        }

        // One rebuild serves the whole batch of records.
        if (sidechainChanged)
            rebuildPlaybackGraph();
        // A pair reached through a group has no direct records, so both counts are 0 and the
        // wiring goes on. One sidechain cable plus one ordinary cable goes on as well; a sidechain
        // cable alone ends here.
        if (sidechainRecords > 0 && ordinaryRecords == 0)
            return;
    }

    if (auto* pattern = dynamic_cast<Pattern*> (source))
    {
        // The first cast that fits decides the branch, so a class that also derives from one
        // tested further down must keep its place above it. For a target outside this list the
        // cable stays recorded, but the Pattern gets no wiring from it.
        if (takesNotesFromPatternOrRhythm (target))
            wireUpPattern (pattern);
    }
    else if (auto* rhythm = dynamic_cast<Rhythm*> (source))
    {
        if (takesNotesFromPatternOrRhythm (target))
            wireUpRhythm (rhythm);
    }
    else if (dynamic_cast<Generator*> (source) != nullptr || dynamic_cast<LiveCode*> (source) != nullptr)
    {
        wireUpNodeForPlayback (source);
    }
    else if (auto* transformer = dynamic_cast<Transformer*> (source))
    {
        wireUpTransformer (transformer);
    }
    else if (auto* ccOut = dynamic_cast<MidiCCOutNode*> (source))
    {
        wireUpMidiCCOut (ccOut);
    }
    else if (auto* sequencer = dynamic_cast<Sequencer*> (source))
    {
        if (target->acceptsSequencer())
            connectSequencerToTarget (sequencer, target);
    }
    else if (dynamic_cast<Waveform*> (source) != nullptr)
    {
        // The tracks are made when the first cable needs them. Later cables find them in place and
        // just refresh the routing.
        if (! hasWaveformTracks (*source))
            wireUpWaveform (source);
        updateWaveformRouting (source);
    }
    else if (dynamic_cast<Slicer*> (source) != nullptr)
    {
        updateSlicerRouting (source);
    }
    else if (dynamic_cast<Granular*> (source) != nullptr)
    {
        updateGranularRouting (source);
    }
    else if (auto* input = dynamic_cast<AudioInputNode*> (source))
    {
        // An input that already has its track is rerouted; wiring it up is left to the first
        // cable.
        if (input->getTrack() != nullptr)
            updateAudioInputRouting (input);
        else
            wireUpAudioInput (input);
    }
    else if (auto* plugin = dynamic_cast<PluginNode*> (source))
    {
        // False means the cable is finished. The unmuting, the MIDI effect hosting, the recording
        // capture and the Mixer rebuild below are then skipped.
        if (! wirePluginConnection (*plugin, *target))
            return;
    }

    // An instrument's track is muted while its audio has no way to the Mixer; the cable that
    // gives it one (directly or through a group boundary) lets it sound.
    if (auto* instrument = dynamic_cast<PluginNode*> (source);
        instrument != nullptr && ! instrument->effect && ! instrument->midiEffect
        && instrument->getTrack() != nullptr && reachesMixer (instrument, 0))
        instrument->getTrack()->setMute (false);

    updateAllMidiEffectHosting();

    // A node that records audio captures what its audio source plays.
    if (target->canRecordAudio() && source->getOutputKind() == PortKind::audio)
        insertRecordingCapture (source);

    // For a cable that enters a group, the nested call that arrives at the Mixer does this
    // rebuild, as the outer call returned at the boundary.
    if (dynamic_cast<MixerNode*> (target) != nullptr)
        rebuildPlaybackGraph();

    ORVEL_LOG_INFO ("Wired connection: %s -> %s", nameOf (source), nameOf (target));
}

// Returns true when connectNodes should go on with its common steps, which includes targets that
// needed nothing here. It returns false after a MIDI cable, or when the cables to this target
// wired extra pairs and left the main output unused.
bool OrvelProject::wirePluginConnection (PluginNode& plugin, CompositionNode& target)
{
    // MIDI output: only the tap.
    if (isPluginMidiOutputConnection (&plugin, &target))
    {
        updateMidiTap (&plugin);
        ORVEL_LOG_INFO ("Wired MIDI out: %s -> %s", nameOf (&plugin), nameOf (&target));
        return false;
    }

    // Extra output pairs, each on its own split track.
    bool mainOutputUsed = false, splitWired = false;
    // All cables between the two nodes are gone through again, not just the new one, so the steps
    // in this loop must bear being repeated on a split that is already wired.
    for (const auto& record : recordsBetween (plugin, target))
    {
        const int pair = pluginPairForPort (plugin, record.sourcePort);
        if (pair == 0)
        {
            // Pair 0 stands for no extra pair. Of those ports, just port 0 counts as the main
            // output.
            mainOutputUsed = mainOutputUsed || record.sourcePort == 0;
            continue;
        }

        auto* split = ensureSplitTrack (&plugin, pair, true);
        if (split == nullptr)
            continue;

        auto* targetTrack = findTrackForNode (&target);
        // A target without a track sends the split to the general output. A split that is itself
        // the target's track is left alone, as a track cannot feed itself.
        if (targetTrack == nullptr)
            routeTrackToOutput (split);
        else if (targetTrack != split)
            split->getOutput().setOutputToTrack (targetTrack);

        // The channel plug-in goes on the split track because that is the track carrying this
        // pair's audio to the Mixer.
        if (dynamic_cast<MixerNode*> (&target) != nullptr)
            ensureMixerChannelPlugin (split);

        split->setMute (false);
        splitWired = true;
        ORVEL_LOG_INFO ("Wired output pair %d: %s -> %s", pair, nameOf (&plugin), nameOf (&target));
    }

    if (splitWired && edit != nullptr)
    {
        edit->getTransport().ensureContextAllocated (true);
        // With cables from port 0 and from an extra pair into the same effect, the code goes on
        // and routes the main track too. With the extra pair alone it stops, so the main track
        // keeps its own destination.
        if (! mainOutputUsed)
            return false;
    }

    // Effect routing: the plug-in's track plays into the effect's track.
    auto* effect = dynamic_cast<PluginNode*> (&target);
    if (! plugin.midiEffect && effect != nullptr && effect->effect)
    {
        // A node may hold a plug-in without knowing its track yet. It is taken from the plug-in's
        // owner, since the routing below needs both tracks.
        for (auto* node : { &plugin, effect })
            if (node->getTrack() == nullptr && node->getPlugin() != nullptr)
                if (auto* owner = node->getPlugin()->getOwnerTrack())
                    node->setTrack (owner);

        auto* sourceTrack = plugin.getTrack();
        auto* effectTrack = effect->getTrack();
        if (sourceTrack != nullptr && effectTrack != nullptr)
        {
            // A refused route is logged and nothing more: the source track keeps its former
            // destination, and the steps after it still run.
            if (sourceTrack != effectTrack && ! sourceTrack->getOutput().setOutputToTrack (effectTrack))
                ORVEL_LOG_WARN ("Track '%s' cannot feed '%s': that would close a loop of tracks",
                                sourceTrack->getName().toRawUTF8(), effectTrack->getName().toRawUTF8());

            // This looks one cable ahead. For an effect that feeds the Mixer through a second
            // effect it is false, and an instrument source is then unmuted in connectNodes, where
            // reachesMixer follows the whole chain.
            const bool effectFeedsMixer = std::any_of (effect->getOutputs().begin(), effect->getOutputs().end(),
                                                       [this] (const NodeConnection& c)
                                                       { return dynamic_cast<MixerNode*> (findNode (c.targetId)) != nullptr; });
            if (effectFeedsMixer)
            {
                sourceTrack->setMute (false);
                effectTrack->setMute (false);
            }
            rebuildPlaybackGraph();
        }
    }

    return true;
}

//==============================================================================
void OrvelProject::disconnectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort,
                                    int depth)
{
    // Calls from outside concern a cable that really exists between the two nodes, so its records
    // are to be removed.
    disconnectNodes (source, target, sourcePort, targetPort, depth, true);
}

// With ownRecords false the pair was reached through a group boundary: what the cable set up is
// taken down, while the records between the two nodes belong to other cables and stay.
void OrvelProject::disconnectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort,
                                    int depth, bool ownRecords)
{
    if (source == nullptr || target == nullptr || depth >= maxGraphDepth)
        return;

    // The same rule as in isSelected: unless both ports are given, every cable between the two
    // nodes is meant.
    const bool single = sourcePort >= 0 && targetPort >= 0;

    // Group boundaries: the cable's own records go; the real nodes on either side are unwired
    // without touching records of theirs, so a separate direct cable between them stays.
    const auto unwireThrough = [&] (bool followSourceInputs, bool keepPorts)
    {
        const auto through = followSourceInputs ? source->getInputs() : target->getOutputs();
        if (ownRecords)
            removeConnectionRecords (source, target, single, sourcePort, targetPort);

        for (const auto& c : through)
        {
            auto* other = findNode (followSourceInputs ? c.sourceId : c.targetId);
            if (other == nullptr)
                continue;
            // The nested calls pass ownRecords false, so the sole records to go are those of the
            // cable at the boundary. The cables on its far side remain and are wired again if the
            // group is reconnected.
            if (followSourceInputs)
                disconnectNodes (other, target, keepPorts ? sourcePort : -1, keepPorts ? targetPort : -1, depth + 1, false);
            else
                disconnectNodes (source, other, -1, -1, depth + 1, false);
        }
    };

    // The boundaries are tested in the same order as in connectNodes, so a cable is unwired
    // between the same pairs of real nodes it was wired between.
    if (dynamic_cast<GroupInputNode*> (source) != nullptr)
        return unwireThrough (true, true);
    if (dynamic_cast<GroupOutputNode*> (target) != nullptr || dynamic_cast<GroupInputNode*> (target) != nullptr)
        return unwireThrough (false, false);
    if (dynamic_cast<GroupOutputNode*> (source) != nullptr)
        return unwireThrough (true, false);

    // This can be true in a nested call alone. A Sequencer cabled to a node both directly and
    // through a group keeps its link when the group's cable goes.
    const bool directCableRemains = ! ownRecords && ! recordsBetween (*source, *target).empty();

    if (auto* sequencer = dynamic_cast<Sequencer*> (source); sequencer != nullptr && ! directCableRemains)
        disconnectSequencer (sequencer);

    // Records, and the Mixer channels they fed.
    if (auto* mixer = dynamic_cast<MixerNode*> (target); mixer != nullptr && ownRecords)
    {
        // The channels must be collected before the records are removed, because the target port
        // in each record is the one place here that tells which channel the cable fed.
        std::vector<int> channels;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == source->getId() && isSelected (c, sourcePort, targetPort))
                channels.push_back (c.targetPort);

        if (auto* channelPlugin = getMixerChannelPlugin (source))
        {
            for (const int channel : channels)
            {
                // A channel beyond the plug-in's slots has nothing to reset, but it is still
                // removed from the Mixer below.
                if (channel < 0 || channel >= MixerChannelPlugin::numSlots)
                    continue;
                // The slot goes back to full gain, centre pan, and neither muted nor soloed, so
                // that a later cable to this channel does not inherit the old settings.
                channelPlugin->setSlotGain (channel, 1.0f);
                channelPlugin->setSlotPan (channel, 0.0f);
                channelPlugin->setSlotMuted (channel, false);
                channelPlugin->setSlotSoloed (channel, false);
                channelPlugin->setSlotActive (channel, false);
            }
            // One source can feed several channels through the same plug-in. If it fed channels 2
            // and 5 and the cable to 2 goes, slot 5 is still active and the plug-in stays.
            if (! channelPlugin->hasActiveSlots())
                removeMixerChannelPlugin (source);
        }

        removeConnectionRecords (source, target, single, sourcePort, targetPort);
        for (const int channel : channels)
            mixer->removeChannel (channel);
    }
    else if (ownRecords)
    {
        removeConnectionRecords (source, target, single, sourcePort, targetPort);
    }

    // Split tracks that no remaining cable uses.
    auto* plugin = dynamic_cast<PluginNode*> (source);
    if (plugin != nullptr)
    {
        const int extraPairs = plugin->getExtraOutputPairCount();
        // Counting starts at 1 because pair 0 is the main output, which has no split track.
        for (int pair = 1; pair <= extraPairs; ++pair)
        {
            if (findSplitTrack (plugin, pair) == nullptr)
                continue;
            // The cable's own records are already gone at this point, so it does not count as a
            // user of the pair. A cable from the same pair to some other node does, and keeps the
            // split.
            const bool stillCabled = std::any_of (plugin->getOutputs().begin(), plugin->getOutputs().end(),
                                                  [&] (const NodeConnection& c)
                                                  { return pluginPairForPort (*plugin, c.sourcePort) == pair; });
            if (stillCabled)
                continue;
            removeSplitTrack (plugin, pair);
            ORVEL_LOG_INFO ("Removed output pair %d split for '%s'", pair, nameOf (plugin));
        }
    }

    // The last cable into "Sidechain in" clears the sidechain.
    if (auto* effect = dynamic_cast<PluginNode*> (target); effect != nullptr && effect->effect && ! effect->midiEffect)
    {
        // Input 1 is the sidechain port of an effect. Cables from other sources count as well, so
        // the key is cleared only once none is left on that port.
        const bool keyed = std::any_of (effect->getInputs().begin(), effect->getInputs().end(),
                                        [] (const NodeConnection& c) { return c.targetPort == 1; });
        if (! keyed && clearSidechain (effect))
            rebuildPlaybackGraph();
    }

    if (dynamic_cast<AudioInputNode*> (source) != nullptr)
        updateAudioInputRouting (source);
    if (target->canRecordAudio() && source->getOutputKind() == PortKind::audio)
        removeRecordingCapture (source);

    if (plugin != nullptr)
    {
        // The hosting is read before updateAllMidiEffectHosting below can change it, so a MIDI
        // effect that was hosted until now still gets its tap updated for the cables that remain.
        const bool hostedMidiEffect = plugin->midiEffect && plugin->midiEffectHosting != PluginNode::MidiEffectHosting::NotConnected;
        if (hostedMidiEffect || (! plugin->midiEffect && plugin->producesMidi()))
            updateMidiTap (plugin);
    }

    updateAllMidiEffectHosting();

    ORVEL_LOG_INFO ("Disconnected: %s -> %s", nameOf (source), nameOf (target));
}

//==============================================================================
bool OrvelProject::reachesMixer (CompositionNode* node, int depth)
{
    // A depth-first search along the output cables; the depth limit also ends it when effects are
    // cabled in a ring. For instrument into effect into Mixer, depth 0 finds the effect, depth 1
    // finds the Mixer, and the answer is true.
    if (node == nullptr || depth >= maxGraphDepth)
        return false;

    for (const auto& c : node->getOutputs())
    {
        // Sidechain and MIDI cables carry no audio that would be heard at their target, so they
        // are no way to the Mixer.
        if (isSidechainConnection (c) || isMidiInputConnection (c))
            continue;
        auto* target = findNode (c.targetId);
        if (target == nullptr)
            continue;

        if (dynamic_cast<MixerNode*> (target) != nullptr)
            return true;
        if (isGroupBoundary (target) || isEffectPlugin (target))
        {
            if (reachesMixer (target, depth + 1))
                return true;
            // A dead end behind this target does not settle the answer, as another cable of the
            // same node may still get through.
            continue;
        }
        // Plug-ins that are not effects do not pass the audio on, so the search does not look
        // behind them.
        if (dynamic_cast<PluginNode*> (target) != nullptr)
            continue;
        // A node that records is a destination in its own right: a source that feeds just a
        // recorder counts as connected and is not muted for lack of a Mixer.
        if (target->canRecordAudio())
            return true;
    }
    return false;
}

// Must be called while the track still exists, because the other tracks' destinations are compared
// with it and its name is logged.
void OrvelProject::rerouteTracksFeedingDeletedTrack (engine::AudioTrack* deletedTrack)
{
    if (deletedTrack == nullptr || edit == nullptr)
        return;

    for (auto* track : edit->getAudioTracks())
    {
        if (track == deletedTrack || track->getOutput().getDestinationTrack() != deletedTrack)
            continue;

        // A track that findTrackForNode gives for no node keeps this true and stays audible.
        // Otherwise the first node found on the track decides.
        bool reaches = true;
        for (const auto& node : nodes)
            if (findTrackForNode (node.get()) == track)
            {
                reaches = reachesMixer (node.get(), 0);
                break;
            }

        // The track gets a valid destination in both cases. The mute alone keeps one without a
        // path to the Mixer from sounding at the output.
        routeTrackToOutput (track);
        track->setMute (! reaches);
        ORVEL_LOG_INFO ("Track '%s' fed the deleted track '%s': %s", track->getName().toRawUTF8(),
                        deletedTrack->getName().toRawUTF8(),
                        reaches ? "routed to master" : "parked muted (no path to the Mixer)");
    }
}

void OrvelProject::disconnectAllConnections (CompositionNode* node)
{
    if (node == nullptr)
        return;

    // Copies, because disconnectNodes takes records out of the node's lists during the loops, and
    // the inputs are needed once more afterwards to find the former feeders.
    const auto inputs = node->getInputs();
    const auto outputs = node->getOutputs();

    for (const auto& c : inputs)
        if (auto* feeder = findNode (c.sourceId))
            disconnectNodes (feeder, node, -1, -1, 0);
    for (const auto& c : outputs)
        if (auto* fed = findNode (c.targetId))
            disconnectNodes (node, fed, -1, -1, 0);

    for (const auto& c : inputs)
    {
        auto* instrument = dynamic_cast<PluginNode*> (findNode (c.sourceId));
        if (instrument == nullptr || instrument->effect || instrument->midiEffect || instrument->getTrack() == nullptr)
            continue;

        // The records to this node are gone by now, so just the instrument's other cables are
        // seen. If one leads to an effect, its track may be playing into that effect, and
        // rerouting it would bypass the effect.
        const bool feedsEffect = std::any_of (instrument->getOutputs().begin(), instrument->getOutputs().end(),
                                              [this] (const NodeConnection& o) { return isEffectPlugin (findNode (o.targetId)); });
        if (feedsEffect)
            continue;

        // An instrument whose one cable led here ends up on the general output but muted. If it
        // also has a cable to the Mixer, it stays audible.
        routeTrackToOutput (instrument->getTrack());
        instrument->getTrack()->setMute (! reachesMixer (instrument, 0));
    }

    // Runs once at the end, when the records, routes and mutes it has to work from are settled.
    rebuildPlaybackGraph();
}

} // namespace orvel
