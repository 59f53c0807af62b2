#pragma once

#include "audio/OwnEnginePlugin.h"
#include "audio/StereoChorus.h"
#include "audio/WavetableBank.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <array>
#include <atomic>

namespace orvel
{

class TidwelVoice;

/** "orvel_tidwel": the built-in wavetable synthesizer. Sixteen MPE voices (TidwelVoice) play the
    block's MIDI; their sum goes through an optional stereo chorus and an optional reverb.

    The sound lives in `settings`, single-word atomics that other threads store and the voices
    read once per sub-block. Sixteen of them are bound to automatable parameters; at the start of
    every block each bound setting takes its parameter's value (moved 0.35 of the way for the
    smoothed ones) plus its modulation offset, clamped to the parameter's range. The offset is
    written by the node's modulation, so modulating a bound setting reaches the sound instead of
    being overwritten by the parameter copy. */
class TidwelPlugin : public OwnEnginePlugin<TidwelPlugin>,
                     public PatchTreeOwner
{
public:
    static constexpr const char* description = "Tidwel Wavetable Synth";
    static constexpr const char* name = "Tidwel";
    static constexpr const char* xmlTypeName = "orvel_tidwel";

    static constexpr int numVoicesRendered = 16;
    static constexpr int pitchBendRangeSemitones = 24;
    static constexpr float smoothingStep = 0.35f;

    struct Settings
    {
        std::atomic<int> osc1Wavetable { 0 };
        std::atomic<float> osc1Morph { 0.0f }, osc1Tune { 0.0f }, osc1Fine { 0.0f }, osc1Level { 1.0f };
        std::atomic<int> osc1Unison { 1 };
        std::atomic<float> osc1Detune { 0.0f }, osc1Pan { 0.0f };
        std::atomic<int> osc2Wavetable { 0 };
        std::atomic<float> osc2Morph { 0.5f }, osc2Tune { 0.0f }, osc2Fine { 0.0f }, osc2Level { 0.0f };
        std::atomic<int> osc2Unison { 1 };
        std::atomic<float> osc2Detune { 0.0f }, osc2Pan { 0.0f };
        std::atomic<int> filterType { 1 };
        std::atomic<float> filterFreq { 8000.0f }, filterReso { 0.0f }, filterEnvAmount { 0.3f };
        std::atomic<float> ampAttack { 0.01f }, ampDecay { 0.1f }, ampSustain { 0.8f }, ampRelease { 0.3f };
        std::atomic<float> filtAttack { 0.01f }, filtDecay { 0.3f }, filtSustain { 0.5f }, filtRelease { 0.3f };
        std::atomic<int> lfoWave { 0 }, lfoDest { 0 };
        std::atomic<float> lfoRate { 2.0f }, lfoDepth { 0.0f };
        std::atomic<bool> chorusEnabled { false };
        std::atomic<float> chorusSpeed { 0.5f }, chorusDepth { 0.3f }, chorusMix { 0.3f };
        std::atomic<bool> reverbEnabled { false };
        std::atomic<float> reverbSize { 0.5f }, reverbDamping { 0.5f }, reverbMix { 0.3f };
        std::atomic<float> masterLevel { 0.7f };
        std::atomic<int> voiceMode { 2 }, numVoices { 8 };
        std::atomic<float> outputTrim { 0.32f };
    };

    /** One setting as the patch tree and the name-based writers see it. */
    struct SettingInfo
    {
        const char* key;
        enum Kind
        {
            floatKind,
            intKind,
            /** A choice; values outside the range are kept and mean "none" when rendering. */
            choiceKind,
            boolKind
        } kind;
        float defaultValue, minValue, maxValue;
    };

    /** The 44 settings in declaration order, with the ranges a restored patch is clamped to. */
    static const std::array<SettingInfo, 44>& getSettingInfos();

    explicit TidwelPlugin (const engine::PluginCreationInfo&);
    ~TidwelPlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    Settings settings;

    /** Stores a setting by key (any thread). Unknown keys are refused; a value that is not finite
        stores the default; float settings are clamped to their range and whole-number settings
        are rounded and clamped. Returns false for an unknown key. */
    bool setSettingValue (const juce::String& key, double value) noexcept;
    /** The stored value of a setting by key (0 for an unknown key). */
    double getSettingValue (const juce::String& key) const noexcept;

    /** Node modulation of a bound setting: added to the parameter's value at every block, the sum
        clamped to the parameter's range. Any thread. Returns false when the key is no bound
        parameter; a value that is not finite counts as 0. */
    bool setModulationOffset (const juce::String& key, float offset) noexcept;

    /** "TidwelPatch": every setting as a property. */
    juce::ValueTree createPatchTree() const override;
    /** Writes each known property of a "TidwelPatch" tree into its setting (clamped) and into its
        parameter for the bound ones. Message thread. */
    void applyPatchTree (const juce::ValueTree&) override;

    engine::AutomatableParameter* getParameterByID (const juce::String& paramID) const;
    const WavetableBanks& getBanks() const noexcept { return banks; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The voices, for the editor and tests (read on the message thread while nothing renders). */
    const juce::MPESynthesiser& getSynthesiser() const noexcept { return synth; }

private:
    struct Binding
    {
        engine::AutomatableParameter::Ptr parameter;
        std::atomic<float>* setting = nullptr;
        bool smoothed = false;
        float smoothedValue = 0.0f;
        std::atomic<float> modulationOffset { 0.0f };
    };

    std::atomic<float>* floatSetting (const juce::String& key) noexcept;
    std::atomic<int>* intSetting (const juce::String& key) noexcept;
    std::atomic<bool>* boolSetting (const juce::String& key) noexcept;
    void updateReverbParameters() noexcept;

    const WavetableBanks& banks;
    juce::MPESynthesiser synth;
    juce::MidiBuffer midiBuffer;
    StereoChorus chorus;
    juce::Reverb reverb;
    juce::Reverb::Parameters reverbParameters;
    double sampleRate = 44100.0;
    std::array<Binding, 16> bindings;
    std::atomic<bool> rendering { false };

    JUCE_DECLARE_NON_COPYABLE (TidwelPlugin)
};

} // namespace orvel
