#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace orvel
{
class PluginNode;
}

namespace orvel::song
{
class SongControllerProject;

/** The target and every node that feeds it notes, directly or through other such nodes: a node
    joins when one of its outputs on a note port leads into the set (audio and control wires
    never pull a node in). The caller holds the project's graph lock. */
std::set<juce::Uuid> collectUpstreamNodes (const SongControllerProject& project, const juce::Uuid& target);

/** The effect Plugin nodes the endpoint's sound runs through, following its cables depth first
    (each node once). The caller holds the project's graph lock. */
std::vector<PluginNode*> collectEffectChain (const SongControllerProject& project, const juce::Uuid& endpoint);

} // namespace orvel::song
