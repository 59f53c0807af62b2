// Sidechain keying: an effect node's "Sidechain in" port keys its plug-in from the track that
// carries the cabled source port. Cables into that port, and into an effect's "MIDI in" port,
// never carry the source's audio into the effect's track.

#include "core/project/OrvelProject.h"

#include "composition/nodes/PluginNode.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/model/Edit.h"

namespace orvel
{

namespace
{
/** An effect Plugin node (effect flag set, MIDI-effect flag clear), else null. */
PluginNode* asAudioEffect (CompositionNode* node)
{
    auto* plugin = dynamic_cast<PluginNode*> (node);
    return plugin != nullptr && plugin->effect && ! plugin->midiEffect ? plugin : nullptr;
}

const juce::Identifier sidechainTriggerProperty ("sidechainTrigger");
} // namespace

// Port 1 is the sidechain input unless the plug-in takes MIDI, has no extra output pairs and
// cannot be keyed; then isMidiInputConnection claims it. The two tests must stay complementary, or
// a cable would count as both or neither.
bool OrvelProject::isSidechainConnection (const NodeConnection& connection) const
{
    if (connection.targetPort != 1)
        return false;
    auto* effect = asAudioEffect (findNode (connection.targetId));
    if (effect == nullptr)
        return false;

    auto* plugin = effect->getPlugin();
    // Here port 1 counts as a sidechain whatever canSidechain would say.
    if (plugin == nullptr || effect->getExtraOutputPairCount() > 0 || ! effect->acceptsMidiInput())
        return true;
    return plugin->canSidechain();
}

bool OrvelProject::isMidiInputConnection (const NodeConnection& connection) const
{
    auto* effect = asAudioEffect (findNode (connection.targetId));
    if (effect == nullptr)
        return false;

    auto* plugin = effect->getPlugin();
    if (plugin == nullptr || effect->getExtraOutputPairCount() > 0 || ! effect->acceptsMidiInput())
        return false;
    // MIDI sits after the sidechain port where there is one: port 2 for a plug-in that can be
    // keyed, port 1 for one that cannot.
    return connection.targetPort == (plugin->canSidechain() ? 2 : 1);
}

// Returns true only when the key source changed. Refusals and an unchanged key both give false,
// which lets reapplySidechains report whether it altered anything.
bool OrvelProject::keySidechain (CompositionNode* source, int sourcePort, PluginNode* effect)
{
    if (effect == nullptr || source == nullptr || edit == nullptr)
        return false;
    auto* plugin = effect->getPlugin();
    if (plugin == nullptr || ! plugin->canSidechain())
        return false;

    auto* sourceTrack = getTrackForOutputPort (source, sourcePort);
    if (sourceTrack == nullptr)
    {
        ORVEL_LOG_WARN ("Sidechain: no track for source '%s'", source->name.toRawUTF8());
        return false;
    }

    // The owner track and the node's track are looked up separately, and a match with either would
    // make the effect key from itself.
    if (sourceTrack == plugin->getOwnerTrack() || sourceTrack == effect->getTrack())
    {
        ORVEL_LOG_WARN ("Sidechain: '%s' would key from its own track - refused", effect->name.toRawUTF8());
        return false;
    }

    if (plugin->getSidechainSourceID() == sourceTrack->getItemID())
        return false;

    plugin->setSidechainSourceID (sourceTrack->getItemID());
    // Input wires already present are kept; routing is guessed only when there are none.
    if (! plugin->hasInputWires())
        plugin->guessSidechainRouting();
    if (auto* compressor = dynamic_cast<engine::CompressorPlugin*> (plugin))
        compressor->setSidechainTrigger (true);

    ORVEL_LOG_INFO ("Sidechain: '%s' (track '%s') keys '%s'", source->name.toRawUTF8(),
                    sourceTrack->getName().toRawUTF8(), effect->name.toRawUTF8());
    return true;
}

bool OrvelProject::clearSidechain (PluginNode* node)
{
    if (node == nullptr || node->getPlugin() == nullptr)
        return false;

    auto* plugin = node->getPlugin();
    if (! plugin->getSidechainSourceID().isValid())
        return false;

    plugin->setSidechainSourceID ({});
    if (auto* compressor = dynamic_cast<engine::CompressorPlugin*> (plugin))
        if (compressor->getSidechainTrigger() || ! compressor->state.hasProperty (sidechainTriggerProperty))
            compressor->setSidechainTrigger (false);

    ORVEL_LOG_INFO ("Sidechain: cleared on '%s'", node->name.toRawUTF8());
    return true;
}

bool OrvelProject::reapplySidechains()
{
    bool changed = false;

    for (const auto& entry : nodes)
    {
        auto* effect = asAudioEffect (entry.get());
        if (effect == nullptr)
            continue;

        const NodeConnection* keying = nullptr;
        // The loop does not stop at a match, so with several cables into port 1 the last in the
        // list keys the effect.
        for (const auto& c : effect->getInputs())
            if (c.targetPort == 1)
                keying = &c;

        // The call stands before the || so that it runs even when changed is already true. A cable
        // whose source node is not found leaves the current key alone.
        if (keying == nullptr)
            changed = clearSidechain (effect) || changed;
        else if (auto* source = findNode (keying->sourceId))
            changed = keySidechain (source, keying->sourcePort, effect) || changed;
    }

    return changed;
}

// Must run while the track still exists, since keys are matched by its item ID. It covers every
// Plugin node, not just audio effects.
void OrvelProject::clearSidechainsKeyedFromTrack (engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    for (const auto& entry : nodes)
        if (auto* node = dynamic_cast<PluginNode*> (entry.get()))
            if (auto* plugin = node->getPlugin(); plugin != nullptr && plugin->getSidechainSourceID() == track->getItemID())
                clearSidechain (node);
}

} // namespace orvel
