#pragma once

#include "audio/OwnEnginePlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{

/** "orvel_quarro": the built-in drum synthesizer. Eight fixed channels ("Kick", "Snare",
    "Closed HH", "Open HH", "Clap", "Tom", "Crash", "Ride"), each one synthesized voice: an
    oscillator with a falling pitch sweep mixed with low-passed noise, an optional resonant
    low-pass, an optional drive stage and an attack-hold-decay envelope. Notes 36, 38, 42, 46,
    39, 45, 49 and 51 hit channels 0 to 7; a hit restarts its channel and never cuts another.
    All hits of a block start at its first sample.

    The sound lives in `channels` and `masterLevel`, single-word atomics that other threads
    store and the audio thread reads once per block. Level, pan and tune of every channel and
    the master level are automatable parameters; at the start of every block each bound setting
    takes its parameter's value (level, pan and master moved 0.35 of the way). The node's
    modulation of the master level arrives as an offset added where the sound reads it. */
class QuarroPlugin : public OwnEnginePlugin<QuarroPlugin>,
                     public PatchTreeOwner,
                     public ModulationOffsetTarget
{
public:
    static constexpr const char* description = "Quarro Drum Synth";
    static constexpr const char* name = "Quarro";
    static constexpr const char* xmlTypeName = "orvel_quarro";

    static constexpr int numChannels = 8;
    static constexpr int numParameters = numChannels * 3 + 1;
    static constexpr float smoothingStep = 0.35f;
    /** A filter cutoff at or above this leaves the main filter out. */
    static constexpr float filterBypassHz = 19999.0f;

    struct ChannelSettings
    {
        std::atomic<int> waveShape { 0 };
        std::atomic<float> tune { 0.0f }, pitchDecay { 0.06f }, noiseLevel { 0.0f }, noiseColor { 8000.0f };
        std::atomic<float> attack { 0.001f }, hold { 0.0f }, decay { 0.4f };
        std::atomic<float> filterCutoff { 20000.0f }, filterReso { 0.0f }, drive { 0.0f };
        std::atomic<float> level { 0.8f }, pan { 0.0f };
    };

    /** One channel's number setting as the patch tree and the writers see it: its key, the
        value a channel starts with, and the range stored values are clamped to. */
    struct SettingInfo
    {
        const char* key;
        float defaultValue, minValue, maxValue;
        std::atomic<float> ChannelSettings::* field;
    };

    /** The twelve number settings of a channel, in patch order (tune ... pan). */
    static const std::array<SettingInfo, 12>& getSettingInfos();

    /** The channel a note hits, or -1. */
    static int channelForNote (int noteNumber) noexcept;
    /** The note number a channel is tuned to (its base note). */
    static int baseNoteOf (int channel) noexcept;
    static juce::String defaultChannelName (int channel);

    explicit QuarroPlugin (const engine::PluginCreationInfo&);
    ~QuarroPlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    std::array<ChannelSettings, numChannels> channels;
    std::atomic<float> masterLevel { 0.8f };

    /** Stores a channel setting by key ("waveShape" or one of getSettingInfos), any thread: a
        value that is not finite stores the default, numbers are clamped to their range. A wave
        shape outside 0..3 is kept (a silent oscillator). False for an unknown key or channel. */
    bool setChannelSetting (int channel, const juce::String& key, double value) noexcept;
    /** The stored value (0 for an unknown key or channel). */
    double getChannelSetting (int channel, const juce::String& key) const noexcept;
    /** Stores the master level (not finite: 0.8; clamped to 0..1). */
    void setMasterLevel (double value) noexcept;

    /** Display names; message thread only (the audio thread never reads them). */
    juce::String getChannelName (int channel) const;
    void setChannelName (int channel, const juce::String& newName);

    /** Node modulation of "masterLevel" (the only modulated setting): added to the stored level
        where the sound reads it, the sum clamped to 0..1. Not finite counts as 0. */
    bool setModulationOffset (const juce::String& key, float offset) noexcept override;
    /** The master level the sound uses now: stored value plus offset, clamped. */
    float getModulatedMasterLevel() const noexcept;

    engine::AutomatableParameter* getParameterByID (const juce::String& paramID) const;

    /** Starts a hit as a note-on does (audio thread, or while nothing renders). */
    void trigger (int channel, float velocity) noexcept;
    /** Adds one active channel into the two outputs (audio thread). */
    void renderChannel (int channel, float* left, float* right, int numSamples) noexcept;
    /** Whether a channel has been hit since initialisation (read after a render, for tests). */
    bool isChannelActive (int channel) const noexcept;
    float getChannelVelocity (int channel) const noexcept;

    //==============================================================================
    /** "QuarroPatch": the master level and one "Channel" child per channel. Level, pan, tune and
        master are taken from their parameters, the values the edit saves with the plug-in. */
    juce::ValueTree createPatchTree() const override;
    /** Applies a "QuarroPatch": a missing key takes the construction default, a damaged value its
        default, the rest clamped; at most eight children, those with an index outside 0..7
        skipped. Message thread. */
    void restorePatchTree (const juce::ValueTree&);
    void applyPatchTree (const juce::ValueTree& tree) override { restorePatchTree (tree); }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct ChannelVoice
    {
        double s1 = 0.0, s2 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;
        double ns1 = 0.0, ns2 = 0.0, na1 = 0.0, na2 = 0.0, na3 = 0.0;
        int stage = 0; // 0 idle, 1 attack, 2 decay, 3 decayed
        float envelope = 0.0f;
        float attackIncrement = 0.0f, decayDecrement = 0.0f;
        double phase = 0.0;
        float sweep = 0.0f, sweepDecrement = 0.0f;
        float holdRemaining = 0.0f;
        bool active = false;
        float velocity = 0.0f;
        std::uint32_t noiseState = 12345;
    };

    struct Binding
    {
        engine::AutomatableParameter::Ptr parameter;
        std::atomic<float>* setting = nullptr;
        bool smoothed = false;
        float smoothedValue = 0.0f;
    };

    std::array<juce::String, numChannels> channelNames;
    std::array<Binding, numParameters> bindings;
    std::array<ChannelVoice, numChannels> voices;
    std::atomic<float> masterLevelOffset { 0.0f };
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE (QuarroPlugin)
};

} // namespace orvel
