#pragma once

#include "audio/IdlingReverb.h"
#include "audio/OwnEnginePlugin.h"
#include "audio/PrepareGate.h"
#include "audio/instruments/RealtimeMpeSynthesiser.h"
#include "audio/StereoChorus.h"
#include "audio/instruments/WavetableBank.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <array>
#include <atomic>

namespace orvel
{

class TidwelVoice;

/** The settings of the wavetable synthesizer, in the order of their table (getSettingInfos). */
enum class TidwelSetting : int
{
    osc1Wavetable, osc1Morph, osc1Tune, osc1Fine, osc1Level, osc1Unison, osc1Detune, osc1Pan, osc2Wavetable,
    osc2Morph, osc2Tune, osc2Fine, osc2Level, osc2Unison, osc2Detune, osc2Pan, filterType, filterFreq,
    filterReso, filterEnvAmount, ampAttack, ampDecay, ampSustain, ampRelease, filtAttack, filtDecay,
    filtSustain, filtRelease, lfoWave, lfoDest, lfoRate, lfoDepth, chorusEnabled, chorusSpeed, chorusDepth,
    chorusMix, reverbEnabled, reverbSize, reverbDamping, reverbMix, masterLevel, voiceMode, numVoices,
    outputTrim, count
};

/** "orvel_tidwel": the built-in wavetable synthesizer. Sixteen MPE voices (TidwelVoice) play the
    block's MIDI; their sum goes through an optional stereo chorus and an optional reverb.

    The sound lives in `settings`, single-word atomics that other threads store and the voices
    read once per sub-block. Sixteen of them are bound to automatable parameters; at the start of
    every block each bound setting takes its parameter's value (moved 0.35 of the way for the
    smoothed ones).

    The node's modulation arrives as an offset per number setting (0 when none): the sound uses
    the setting plus its offset, clamped to the setting's range (getModulated). The stored setting
    stays the user's value, so the binding pass cannot overwrite the modulation and a route that
    goes leaves nothing behind.

    The voices are played by a RealtimeMpeSynthesiser: rendering takes no lock. */
class TidwelPlugin : public OwnEnginePlugin<TidwelPlugin>,
                     public PatchTreeOwner,
                     public ModulationOffsetTarget
{
public:
    static constexpr const char* description = "Tidwel Wavetable Synth";
    static constexpr const char* name = "Tidwel";
    static constexpr const char* xmlTypeName = "orvel_tidwel";

    static constexpr int numVoicesRendered = 16;
    static constexpr int pitchBendRangeSemitones = 24;
    static constexpr float smoothingStep = 0.35f;
    /** A smoothed setting this close to its target (as a share of its range) takes the target. */
    static constexpr float smoothingSnap = 1.0e-5f;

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
        /** Where the value lives: the field of its kind (ints and choices share intField). */
        std::atomic<float> Settings::* floatField = nullptr;
        std::atomic<int> Settings::* intField = nullptr;
        std::atomic<bool> Settings::* boolField = nullptr;
        /** Its position, checked against the table's order at compile time. */
        TidwelSetting which = TidwelSetting::count;
    };

    /** The 44 settings in TidwelSetting order, with the ranges a restored patch is clamped to. */
    static const std::array<SettingInfo, (size_t) TidwelSetting::count>& getSettingInfos();

    explicit TidwelPlugin (const engine::PluginCreationInfo&);
    /** A build of the plug-in without the named parameters: their settings stay plain stored
        values, which only their writers change (editors and tests that must cope with a
        parameter the plug-in lacks). */
    TidwelPlugin (const engine::PluginCreationInfo&, const juce::StringArray& parametersLeftOut);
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
    /** The value setSettingValue stores for this setting when given that value. */
    static double sanitisedSettingValue (const SettingInfo&, double value) noexcept;
    /** The stored value of a setting by key (0 for an unknown key). */
    double getSettingValue (const juce::String& key) const noexcept;

    /** Node modulation of a number setting: added to the setting wherever the sound reads it,
        the sum clamped to the setting's range. Any thread. Returns false when the key is no
        number setting; a value that is not finite counts as 0. */
    bool setModulationOffset (const juce::String& key, float offset) noexcept override;

    /** A number setting as the sound uses it: the stored value plus its modulation offset,
        clamped to the setting's range; the stored value itself while the offset is 0. Any
        thread, lock-free. */
    float getModulated (TidwelSetting which) const noexcept
    {
        const auto index = (size_t) which;
        const float value = floatFields[index]->load (std::memory_order_relaxed);
        const float offset = modulationOffsets[index].load (std::memory_order_relaxed);
        if (offset == 0.0f)
            return value;
        const auto& info = getSettingInfos()[index];
        return juce::jlimit (info.minValue, info.maxValue, value + offset);
    }

    /** "TidwelPatch": every setting as a property. */
    juce::ValueTree createPatchTree() const override;
    /** Writes each property of a "TidwelPatch" tree into its setting (clamped) and into its
        parameter for the bound ones; a missing key stores the setting's default (the output
        trim 1) and leaves the parameter alone. Message thread. */
    void applyPatchTree (const juce::ValueTree&) override;

    engine::AutomatableParameter* getParameterByID (const juce::String& paramID) const;
    const WavetableBanks& getBanks() const noexcept { return banks; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The voices, for the editor and tests (read on the message thread while nothing renders). */
    const RealtimeMpeSynthesiser& getSynthesiser() const noexcept { return synth; }
    /** The gate initialise() closes while it prepares (a block meanwhile is silent and keeps its MIDI). */
    PrepareGate& getPrepareGate() noexcept { return gate; }

private:
    struct Binding
    {
        engine::AutomatableParameter::Ptr parameter;
        std::atomic<float>* setting = nullptr;
        bool smoothed = false;
        float smoothedValue = 0.0f;
    };

    std::atomic<float>* floatSetting (const juce::String& key) noexcept;
    std::atomic<int>* intSetting (const juce::String& key) noexcept;
    std::atomic<bool>* boolSetting (const juce::String& key) noexcept;
    void updateReverbParameters() noexcept;

    const WavetableBanks& banks;
    RealtimeMpeSynthesiser synth;
    juce::MidiBuffer midiBuffer;
    StereoChorus chorus;
    IdlingReverb reverb;
    juce::Reverb::Parameters reverbParameters;
    double sampleRate = 44100.0;
    std::array<Binding, 16> bindings;
    /** Per setting: its field when it is a number setting (null otherwise) and its offset. */
    std::array<std::atomic<float>*, (size_t) TidwelSetting::count> floatFields {};
    std::array<std::atomic<float>, (size_t) TidwelSetting::count> modulationOffsets {};
    PrepareGate gate;

    JUCE_DECLARE_NON_COPYABLE (TidwelPlugin)
};

} // namespace orvel
