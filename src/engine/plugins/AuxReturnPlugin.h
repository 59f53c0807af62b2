#pragma once

#include "engine/plugins/Plugin.h"

#include <atomic>

namespace orvel::engine
{

/** "auxreturn": adds the sum of aux bus "busNumber" (0..31) at its place in the chain. The
    render plan runs every track that sends to the bus before the track holding the return. */
class AuxReturnPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "auxreturn";

    explicit AuxReturnPlugin (const PluginCreationInfo&);

    juce::String getName() const override { return "Aux Return"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    int getBusNumber() const;
    void setBusNumber (int);

    void applyToBuffer (const PluginRenderContext&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    std::atomic<int> busLive { 0 };
};

} // namespace orvel::engine
