#pragma once

#include "audio/IdlingReverb.h"
#include "audio/OwnEnginePlugin.h"
#include "audio/PrepareGate.h"
#include "audio/PublishedSlot.h"
#include "audio/instruments/RealtimeMpeSynthesiser.h"
#include "audio/StereoChorus.h"
#include "audio/lorvas/LorvasVoice.h"
#include "audio/lorvas/LyricCompiler.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"

#include <array>
#include <atomic>
#include <mutex>

namespace orvel
{

/** The settings of the formant voice synthesizer, in the order of its patch tree. */
enum class LorvasSetting : int
{
    voiceType, breathiness, vibrato, vibratoRate, formantShift, ampAttack, ampDecay, ampSustain, ampRelease,
    phonemeSpeed, consonantSharpness, vowelBlend, chorusEnabled, chorusSpeed, chorusDepth, chorusMix,
    reverbEnabled, reverbSize, reverbDamping, reverbMix, masterLevel, outputTrim, voiceMode, numVoices, count
};

/** One lyric state: a text, its compiled syllables and the six voice settings that travel with
    it (voiceType, breathiness, vibrato, vibratoRate, formantShift, phonemeSpeed). */
struct LyricState
{
    juce::String text;
    SyllableList syllables;
    int voiceType = 0;
    float breathiness = 0.1f, vibrato = 0.3f, vibratoRate = 5.0f, formantShift = 0.0f, phonemeSpeed = 1.0f;
};

/** "orvel_lorvas": the built-in singing synthesizer. Every note-on takes the next syllable of the
    active lyric state and sings it with one of sixteen formant voices (LorvasVoice); their sum
    goes through an optional stereo chorus and an optional reverb.

    Settings are single-word atomics, stored by other threads and read by the audio thread once
    per block; fourteen are bound to automatable parameters and take their values at the start
    of every block (masterLevel moved 0.35 of the way). The node's modulation arrives as an
    offset per setting, added where the sound reads it (getModulated), so the binding pass never
    overwrites it.

    Up to sixteen lyric states, guarded by a mutex the audio thread never takes. The active
    state's syllables reach the voices through a PublishedSlot: a writer publishes a fresh
    immutable list, the audio thread picks it up without allocating, locking or waiting. */
class LorvasPlugin : public OwnEnginePlugin<LorvasPlugin>,
                     public PatchTreeOwner,
                     public LyricStateOwner,
                     public ModulationOffsetTarget
{
public:
    static constexpr const char* description = "Lorvas Formant Voice Synth";
    static constexpr const char* name = "Lorvas";
    static constexpr const char* xmlTypeName = "orvel_lorvas";

    static constexpr int numVoicesRendered = 16;
    static constexpr int pitchBendRangeSemitones = 24;
    static constexpr float smoothingStep = 0.35f;
    static constexpr int bounceBlockSize = 512;
    /** The longest bounce; longer requests are cut to it. */
    static constexpr double maxBounceSeconds = 600.0;

    struct SettingInfo
    {
        const char* key;
        enum Kind
        {
            floatKind,
            intKind,
            boolKind
        } kind;
        float defaultValue, minValue, maxValue;
        /** What a patch tree without the key restores. */
        float whenMissing;
        LorvasSetting which;
    };

    /** The 24 settings in LorvasSetting order, with the ranges stored values are clamped to. */
    static const std::array<SettingInfo, (size_t) LorvasSetting::count>& getSettingInfos();

    explicit LorvasPlugin (const engine::PluginCreationInfo&);
    ~LorvasPlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    /** The stored value of a setting (ints and flags as whole numbers). Any thread. */
    float get (LorvasSetting which) const noexcept { return values[(size_t) which].load (std::memory_order_relaxed); }

    /** A setting as the sound uses it: stored value plus modulation offset, clamped to range. */
    float getModulated (LorvasSetting which) const noexcept
    {
        const auto index = (size_t) which;
        const float value = values[index].load (std::memory_order_relaxed);
        const float offset = modulationOffsets[index].load (std::memory_order_relaxed);
        if (offset == 0.0f)
            return value;
        const auto& info = getSettingInfos()[index];
        return juce::jlimit (info.minValue, info.maxValue, value + offset);
    }

    /** Stores a setting by key (any thread): not finite stores the default, then clamped to the
        range (whole-number settings rounded). Returns false for an unknown key. */
    bool setSettingValue (const juce::String& key, double value) noexcept;
    void set (LorvasSetting which, double value) noexcept;
    double getSettingValue (const juce::String& key) const noexcept;

    /** Modulation of formantShift, breathiness, vibrato, vibratoRate, phonemeSpeed and vowelBlend
        (any thread); false for other keys. Not finite counts as 0. */
    bool setModulationOffset (const juce::String& key, float offset) noexcept override;

    engine::AutomatableParameter* getParameterByID (const juce::String& paramID) const;

    //==============================================================================
    int getLyricStateCount() const override { return numLyricStates.load(); }
    int getActiveLyricStateIndex() const override { return activeStateIndex.load(); }
    void applyParamsFromState (int index) override;
    int addLyricState() override;
    int duplicateLyricState() override;
    void removeLyricState (int index) override;

    void setStateLyrics (int index, const juce::String& text);
    juce::String getStateLyrics (int index) const;
    int getStateSyllableCount (int index) const;
    /** A copy of a state (an empty state for an index outside the states in use). */
    LyricState getLyricState (int index) const;

    /** The published syllables of the active state. Not on the audio thread. */
    std::shared_ptr<const SyllableList> getSyllables() const { return published.load(); }

    /** The live note counter: notes started since the last state switch. */
    std::uint32_t getNoteCounter() const noexcept { return noteCounter.load(); }

    /** Bounces the MIDI (sample positions at the given rate) to a stereo buffer of
        seconds × rate samples (at most maxBounceSeconds) with sixteen private voices: it starts
        at the active state's first syllable and counts its own notes, so the live voices go on
        where they were. No chorus or reverb. Not on the audio thread. */
    juce::AudioBuffer<float> renderToBuffer (const juce::MidiBuffer&, double sampleRate, double seconds);

    //==============================================================================
    /** "LorvasPatch": every setting and the lyric states. */
    juce::ValueTree createPatchTree() const override;
    /** Restores a "LorvasPatch": missing keys take their defaults, values that are not finite
        their defaults, the rest clamped to range; states are clamped to 1..16. Message thread. */
    void restorePatchTree (const juce::ValueTree&);
    void applyPatchTree (const juce::ValueTree& tree) override { restorePatchTree (tree); }

    double getSampleRate() const noexcept { return sampleRate; }
    const RealtimeMpeSynthesiser& getSynthesiser() const noexcept { return synth; }
    /** The gate initialise() closes while it prepares (a block meanwhile is silent and keeps its MIDI). */
    PrepareGate& getPrepareGate() noexcept { return gate; }

private:
    struct Binding
    {
        engine::AutomatableParameter::Ptr parameter;
        LorvasSetting setting;
        bool smoothed = false;
        float smoothedValue = 0.0f;
    };

    /** The live voices' feed: the shared counter and the published list. */
    struct LiveFeed : LorvasVoice::Feed
    {
        explicit LiveFeed (LorvasPlugin& p) : owner (p) {}
        std::uint32_t takeNoteNumber() noexcept override { return owner.noteCounter.fetch_add (1); }
        const SyllableList& currentSyllables() noexcept override { return owner.published.acquire(); }
        LorvasPlugin& owner;
    };

    void publishActiveLocked();
    void storeSettingsIntoStateLocked (int index) noexcept;
    void loadSettingsFromStateLocked (int index) noexcept;
    /** Sets the five state parameters to the active state's values: at once on the message
        thread, else through an asynchronous call there. */
    void updateStateParameters (const LyricState& values);
    void updateReverbParameters() noexcept;

    std::array<std::atomic<float>, (size_t) LorvasSetting::count> values;
    std::array<std::atomic<float>, (size_t) LorvasSetting::count> modulationOffsets {};

    mutable std::mutex stateLock;
    std::array<LyricState, LyricStateOwner::maxLyricStates> states;
    std::atomic<int> numLyricStates { 1 }, activeStateIndex { 0 };
    PublishedSlot<SyllableList> published;
    std::atomic<std::uint32_t> noteCounter { 0 };
    LiveFeed liveFeed { *this };

    RealtimeMpeSynthesiser synth;
    juce::MidiBuffer midiBuffer;
    StereoChorus chorus;
    IdlingReverb reverb;
    juce::Reverb::Parameters reverbParameters;
    double sampleRate = 44100.0;
    std::array<Binding, 14> bindings;
    PrepareGate gate;

    JUCE_DECLARE_NON_COPYABLE (LorvasPlugin)
};

} // namespace orvel
