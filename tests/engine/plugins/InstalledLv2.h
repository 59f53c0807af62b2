#pragma once

// Descriptions of LV2 plug-ins installed from Debian packages (mda-lv2, lsp-plugins-lv2,
// x42-plugins), found through the engine's LV2 format; tests that need one skip without it.

#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace orvel::test
{

/** The description of the installed LV2 plug-in whose URI ends with uriEnd, added to the
    engine's known list; none when it is not installed. */
inline std::optional<juce::PluginDescription> findInstalledLv2 (engine::Engine& engine, const juce::String& uriEnd)
{
    auto& manager = engine.getPluginManager();
    for (auto* format : manager.pluginFormatManager.getFormats())
    {
        if (format->getName() != "LV2")
            continue;
        for (const auto& id : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true))
        {
            if (! id.endsWith (uriEnd))
                continue;
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, id);
            if (found.isEmpty())
                continue;
            manager.knownPluginList.addType (*found[0]);
            return *found[0];
        }
    }
    return std::nullopt;
}

/** Selects the hosted instance's program (an LV2 preset) of that name; false when it has none. */
inline bool selectProgram (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
        {
            instance.setCurrentProgram (i);
            return true;
        }
    return false;
}

inline constexpr const char* jx10Uri = "/mda/JX10";
/** An FM instrument that renders the same samples from the same input every time. */
inline constexpr const char* dx10Uri = "/mda/DX10";
inline constexpr const char* mdaDelayUri = "/mda/Delay";
inline constexpr const char* transposeUri = "midifilter#miditranspose";
inline constexpr const char* sidechainCompressorUri = "/sc_compressor_stereo";
inline constexpr const char* crossoverUri = "/crossover_stereo";
/** A JX10 program whose notes sound at their written pitch (the default pad adds a fifth). */
inline constexpr const char* jx10PlainProgram = "Synth Brass";

} // namespace orvel::test
