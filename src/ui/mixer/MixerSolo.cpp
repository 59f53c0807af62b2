/*
 * Keeps at most one mixer channel soloed and carries that choice into the mixer node, the strips'
 * solo buttons and the plug-ins that feed the channels. soloedChannel holds the choice, with -1
 * for no solo. A toggle writes the node and the buttons first, and writeSoloToPlugins then reads
 * the node's state back for the plug-ins. Clearing an orphaned solo walks the node's connections
 * instead of the strips.
 */
#include "ui/mixer/MixerSolo.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "ui/mixer/MixerPanel.h"

#include <algorithm>

namespace orvel
{

MixerChannelPlugin* MixerSolo::soloPluginForChannel (int channel) const
{
    if (panel.project == nullptr || panel.mixerNode == nullptr)
        return nullptr;
    for (const auto& c : panel.mixerNode->getInputs())
        if (c.targetPort == channel)
            return panel.project->getMixerChannelPlugin (panel.project->findNode (c.sourceId));
    return nullptr;
}

void MixerSolo::clearOrphanedSolo()
{
    if (soloedChannel < 0 || panel.mixerNode == nullptr)
        return;
    const auto& inputs = panel.mixerNode->getInputs();
    const bool stillFed = std::any_of (inputs.begin(), inputs.end(), [this] (const NodeConnection& c) { return c.targetPort == soloedChannel; });
    if (stillFed)
        return;

    // The member is reset before the mixer is looked up, so the solo is gone even when the
    // function leaves early; the copy still names the channel to clear.
    const int orphaned = soloedChannel;
    soloedChannel = -1;
    auto* mixer = panel.asMixerNode();
    if (mixer == nullptr)
        return;
    if (mixer->hasChannel (orphaned))
        mixer->setChannelSoloed (orphaned, false);   // so a new cable to it does not start soloed
    for (const auto& c : inputs)
    {
        mixer->setChannelSoloed (c.targetPort, false);
        if (panel.project == nullptr)
            continue;
        if (auto* plugin = panel.project->getMixerChannelPlugin (panel.project->findNode (c.sourceId)))
        {
            plugin->setSlotSoloed (juce::jlimit (0, MixerChannelPlugin::numSlots - 1, c.targetPort), false);
            plugin->setAnySolo (false);
        }
    }
}

void MixerSolo::toggleSolo (ChannelStrip* strip)
{
    auto* mixer = panel.asMixerNode();
    if (strip == nullptr || mixer == nullptr || strip->getChannel() < 0)
        return;

    // With channel 2 soloed, a click on 2 gives -1 and a click on 5 gives 5.
    soloedChannel = strip->getChannel() == soloedChannel ? -1 : strip->getChannel();
    for (auto* s : panel.strips)
    {
        // Without the second test, a strip whose channel is -1 would count as soloed when nothing
        // is.
        const bool soloed = s->getChannel() == soloedChannel && soloedChannel >= 0;
        mixer->setChannelSoloed (s->getChannel(), soloed);
        s->getSoloButton().setToggleState (soloed, juce::dontSendNotification);
    }
    // Has to follow the loop, because it reads the soloed flags just written to the node.
    writeSoloToPlugins();
}

void MixerSolo::writeSoloToPlugins()
{
    auto* mixer = panel.asMixerNode();
    if (mixer == nullptr)
        return;
    const bool anySolo = soloedChannel >= 0;
    for (auto* s : panel.strips)
    {
        const int channel = s->getChannel();
        if (auto* plugin = soloPluginForChannel (channel))
        {
            plugin->setSlotSoloed (juce::jlimit (0, MixerChannelPlugin::numSlots - 1, channel), mixer->getChannelState (channel).soloed);
            plugin->setAnySolo (anySolo);
        }
    }
}

} // namespace orvel
