#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace juce
{
class KnownPluginList;
}

namespace orvel
{

class CompositionNode;

/** A node that cannot sound as it was saved, and why. */
struct UnrestoredNode
{
    enum class Reason
    {
        pluginNotFound,      // its hosted plug-in is not in the list of scanned plug-ins
        pluginFailedToLoad,  // the plug-in is known but could not be made
        audioMissing         // its sample audio is missing or cannot be read
    };

    juce::Uuid nodeId;
    juce::String nodeName;   // as the canvas shows it
    Reason reason = Reason::audioMissing;
    juce::String missing;    // the plug-in's name, or the audio's
    juce::String format;     // the plug-in's format ("LV2", "VST3", "CLAP"); empty for audio

    /** "plug-in not found: MDA JX10 - scan for plug-ins to load it", "audio missing: loop.wav". */
    juce::String describe() const;
};

/** Why a node cannot sound as saved, or nothing when it can (or is not a hosted plug-in or
    sample node). Cheap enough to ask for a box while it paints. Message thread. */
std::optional<UnrestoredNode> findWhyUnrestored (const CompositionNode&, const juce::KnownPluginList&);

/** One line for the status line after a load: "plug-ins not found: MDA JX10; audio missing:
    Loop 1, Kick 2"; empty when nothing is missing. Lists beyond `maxNames` names end in
    "and N more". */
juce::String summariseUnrestored (const std::vector<UnrestoredNode>&, int maxNames = 4);

} // namespace orvel
