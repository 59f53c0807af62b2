#pragma once

#include "audio/OwnEnginePlugin.h"

#include <array>

namespace orvel
{

/** "orvel_utility": the built-in utility effect. Adjusts a stereo signal: gain, balance, stereo
    width, mono fold-down, polarity inversion per side and left/right swap. Its seven settings are
    automatable parameters bound to properties of its state tree, so modulation, automation and
    the editor reach them like any plug-in's parameters.

    At the start of every block each parameter's current value becomes the working value the
    audio uses (gain, balance and width moved 0.35 of the way). Default settings leave the audio
    bit-identical: every step that would do nothing is skipped. */
class UtilityPlugin : public OwnEnginePlugin<UtilityPlugin>
{
public:
    static constexpr const char* description = "Utility Plugin";
    static constexpr const char* name = "Utility";
    static constexpr const char* xmlTypeName = "orvel_utility";

    static constexpr int numParameters = 7;
    static constexpr float smoothingStep = 0.35f;

    explicit UtilityPlugin (const engine::PluginCreationInfo&);
    ~UtilityPlugin() override;

    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    engine::AutomatableParameter::Ptr gainDb, balance, width, mono, invertLeft, invertRight, swap;

    /** The values the last block used (audio thread; read by tests after a render). */
    struct Working
    {
        float gainDb = 0.0f, balance = 0.0f, width = 1.0f, mono = 0.0f, invertLeft = 0.0f, invertRight = 0.0f,
              swap = 0.0f;
    };
    const Working& getWorkingValues() const noexcept { return working; }

private:
    struct Binding
    {
        engine::AutomatableParameter::Ptr parameter;
        float* value = nullptr;
        bool smoothed = false;
        float smoothedValue = 0.0f;
    };

    Working working;
    std::array<Binding, numParameters> bindings;

    JUCE_DECLARE_NON_COPYABLE (UtilityPlugin)
};

} // namespace orvel
