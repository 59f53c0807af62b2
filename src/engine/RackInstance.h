#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "rack": a track's place in a rack. Only its saved state exists so far; racks themselves
    (wrapping plug-ins, pins, split tracks) come with the routing extras. */
class RackInstance : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "rack";

    explicit RackInstance (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Rack"; }
    juce::String getPluginType() override { return xmlTypeName; }
};

} // namespace orvel::engine
