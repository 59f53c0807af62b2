#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

class OrvelProject;

/** A node of the open project that plays nothing because what it needs could not be found when
    the project was opened: a hosted plug-in that is not in the list of known plug-ins (or failed
    to load), or sample audio that is missing. */
struct UnrestoredNode
{
    juce::Uuid nodeId;
    juce::String nodeName;
    juce::String reason;   // a phrase: "its sample audio is missing"
};

/** The project's nodes that could not be restored, in the project's node order. Hosted plug-ins
    still loading do not count. Message thread. */
std::vector<UnrestoredNode> findUnrestoredNodes (const OrvelProject&);

/** "Node A (reason); Node B (reason)": the list as one line for a message. */
juce::String describeUnrestoredNodes (const std::vector<UnrestoredNode>&);

} // namespace orvel
