#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class MixerNode;
class OrvelProject;
class PluginNode;

/** Sends a Plugin node to the lowest free channel of a Mixer, growing an 8-channel Mixer to 16
    when its first eight are taken; shared by the window and by code that builds projects without
    one. Message thread. */
class MixerChannelConnector
{
public:
    enum class Result
    {
        connected, // cabled to a free channel of the Mixer as it was
        grown,     // cabled to channel 8 after the Mixer grew from 8 to 16 channels
        full       // all 16 channels taken: nothing was touched
    };

    struct Outcome
    {
        Result result = Result::full;
        int port = -1; // the Mixer input the node now feeds, -1 when full
    };

    /** The lowest Mixer input no cable uses; grows the Mixer to 16 channels when the first eight
        are taken. -1 when all sixteen are. */
    static int takeFreePort (MixerNode& mixer);

    /** Cables output 0 of the node to the chosen channel: records on both nodes, the node's track
        routed to the output and unmuted, its channel slot switched on with the channel's volume,
        pan and mute, and the instruments feeding an effect unmuted. A full Mixer leaves the node
        and its track untouched (logged). */
    static Outcome connect (OrvelProject& project, MixerNode& mixer, PluginNode& node);
};

} // namespace orvel
