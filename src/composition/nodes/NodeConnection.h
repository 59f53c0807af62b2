#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel
{

/** One wire as seen from one end. Every wire is stored twice, in the source's outputs and in the
    target's inputs, with the same four values. */
struct NodeConnection
{
    juce::Uuid sourceId;           // the node the wire leaves
    juce::Uuid targetId;           // the node the wire enters
    std::int32_t sourcePort = 0;   // output port index on the source, from 0
    std::int32_t targetPort = 0;   // input port index on the target, from 0

    bool operator== (const NodeConnection&) const = default;
};

} // namespace orvel
