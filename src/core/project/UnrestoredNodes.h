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
class OrvelProject;

/** A node of the open project that cannot sound as it was saved, and why: a hosted plug-in that
    is not in the list of scanned plug-ins (or that failed to load), or sample audio that is
    missing or cannot be read. */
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
    juce::String detail;     // the plug-in's load error; empty for audio

    /** What its box says: "plug-in not found: MDA JX10 - scan for plug-ins to load it",
        "audio missing: loop.wav". */
    juce::String describe() const;
    /** The phrase messages give after the node's name: "its sample audio is missing", or the
        plug-in's load error. */
    juce::String explain() const;
};

/** Why a node cannot sound as saved, or nothing when it can (or is not a hosted plug-in or
    sample node). Cheap enough to ask for a box twice a second. Message thread. */
std::optional<UnrestoredNode> findWhyUnrestored (const CompositionNode&, const juce::KnownPluginList&);

/** The project's nodes that cannot sound as saved, in the project's node order: the one query
    the load report, the boxes' marks and the exports share. Hosted plug-ins still loading do
    not count. Message thread. */
std::vector<UnrestoredNode> findUnrestoredNodes (const OrvelProject&);

/** "'Node A' (reason); 'Node B' (reason)": the list as one line for a message. */
juce::String describeUnrestoredNodes (const std::vector<UnrestoredNode>&);

/** One line for the status line after a load: "plug-ins not found: MDA JX10; audio missing:
    Loop 1, Kick 2"; empty when nothing is missing. Lists beyond `maxNames` names end in
    "and N more". */
juce::String summariseUnrestored (const std::vector<UnrestoredNode>&, int maxNames = 4);

} // namespace orvel
