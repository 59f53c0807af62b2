#pragma once

#include "engine/Plugin.h"

namespace orvel::engine
{

/** "auxreturn": adds the sum of aux bus "busNumber" (0..31) at its place in the chain. */
class AuxReturnPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "auxreturn";

    explicit AuxReturnPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Aux Return"; }
    juce::String getPluginType() override { return xmlTypeName; }

    int getBusNumber() const;
    void setBusNumber (int);
};

} // namespace orvel::engine
