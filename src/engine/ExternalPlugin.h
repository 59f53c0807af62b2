#pragma once

#include "engine/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel::engine
{

/** "vst": a hosted plug-in (any format). It keeps its description and saved instance state
    in its tree; loading instances arrives with plug-in hosting, so for now it has no
    instance and reports a load error while its state is kept unchanged. */
class ExternalPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "vst";

    explicit ExternalPlugin (const PluginCreationInfo&);

    juce::String getName() const override;
    juce::String getPluginType() override { return xmlTypeName; }

    juce::PluginDescription getPluginDescription() const;
    juce::String getIdentifierString() const { return getPluginDescription().createIdentifierString(); }
    bool isSynth() override { return getPluginDescription().isInstrument; }

    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept { return nullptr; }
    juce::String getLoadError() const { return loadError; }

    /** Stores a description's fields as properties of a new plug-in's state. */
    static void writeDescription (juce::ValueTree& state, const juce::PluginDescription&);

private:
    juce::String loadError;
};

} // namespace orvel::engine
