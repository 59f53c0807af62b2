/*
 * Keeps a MIDI effect's holding track running but inaudible, and ends notes left sounding through
 * a plug-in node.
 */
#include "core/plugins/hosting/MidiEffectHolding.h"

#include "composition/nodes/PluginNode.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace orvel
{

void silenceHoldingTrack (engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    track->setMute (false);
    if (auto* volume = track->getPluginList().getVolumePlugin())
        volume->setVolumeDb (-100.0f);
}

void sendAllNotesOff (CompositionNode* node)
{
    // The cast gives null for a null node as well as for another node type, so one test covers
    // both.
    auto* pluginNode = dynamic_cast<PluginNode*> (node);
    if (pluginNode == nullptr)
        return;

    for (int channel = 1; channel <= 16; ++channel)
        pluginNode->injectMidiMessage (juce::MidiMessage::allNotesOff (channel));
}

} // namespace orvel
