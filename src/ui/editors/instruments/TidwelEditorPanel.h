#pragma once

#include "audio/instruments/WavetableBank.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/editors/instruments/InstrumentEffectRows.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/widgets/SectionBlock.h"

#include <array>
#include <vector>

namespace orvel
{

class TidwelPlugin;

/** The editor of a Plugin node playing the built-in wavetable synthesizer ("tidwel"). It edits
    the node's engine plug-in directly: per oscillator its wavetable, morph, tune, fine tune,
    level, unison, detune and pan, with a display of the cycle the wavetable and morph select;
    the filter, the amplitude and filter envelopes, the LFO, chorus, reverb, voice mode, voice
    count and master level. Only the output gain and pan belong to the node.

    Every user change writes the whole control set back (parameters through their setters with
    notification, skipped when the plug-in lacks them; a control that only rounds its stored
    value leaves it alone; a list without a selection keeps its stored value) and reports an
    edit; a built-in preset or Randomize reports one that takes an undo snapshot at once.
    Without a wavetable synth the controls write and report nothing. Message thread only. */
class TidwelEditorPanel : public InstrumentEditorPanel
{
public:
    static constexpr int numOscillators = 2;

    /** The single cycle an oscillator's wavetable and morph position select, drawn from the
        shared banks. It clamps the wavetable index to 0..7 and the morph to 0..1 (not a number:
        0) before reading, and draws only its background without banks. */
    class WavetableDisplay : public juce::Component
    {
    public:
        /** Stores the banks, index and morph and repaints, unless none of them changed (the
            morph by less than 1e-5). Returns whether it repainted. */
        bool refresh (const WavetableBanks* banks, int index, float morph);

        /** The points of the curve for a plot area: max(32, whole plot width) of them, evenly
            spread over one cycle, the first and last both at sample 0. */
        static std::vector<juce::Point<float>> curvePoints (const WavetableBanks& banks, int index, float morph,
                                                            juce::Rectangle<float> plot);
        /** The plot area inside the display's bounds. */
        juce::Rectangle<float> getPlotArea() const;

        void paint (juce::Graphics& g) override;

        const WavetableBanks* banks = nullptr;
        int wavetableIndex = 0;
        float morph = 0.0f;
        /** How often refresh found a change and repainted. */
        int repaintCount = 0;
    };

    /** One oscillator's controls; all of them are children of the panel. */
    struct OscControls
    {
        WavetableDisplay display;
        juce::ComboBox wavetable;
        ParamKnob morph { "Morph", "Wavetable morph" };
        ParamKnob tune { "Tune", "Tune (semitones)" };
        ParamKnob fine { "Fine", "Fine tune (cents)" };
        ParamKnob level { "Level", "Oscillator level" };
        ParamKnob unison { "Uni", "Unison voices" };
        ParamKnob detune { "Detune", "Unison detune" };
        ParamKnob pan { "Pan", "Oscillator pan" };
    };

    explicit TidwelEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~TidwelEditorPanel() override;

    /** The built-in presets' names, "Morphscape" ... "Sub Wobble" (index 0..11). */
    static juce::StringArray presetNames();
    static juce::StringArray wavetableNames();

    /** Writes every control into the plug-in, refreshes the displays and reports an edit
        (nothing without a plug-in). */
    void applyControlsToPlugin();
    /** Applies built-in preset 0..11, reads it back and reports an edit with a snapshot. */
    void applyBuiltInPreset (int index);

    void syncFromPlugin() override;
    void bindModulationTargets() override;
    void showPresets() override;
    void randomize() override;
    void refreshLiveDisplays() override;
    void pluginRebound() override;
    /** Takes the node and its plug-in, registers the modulated knobs, then reads the controls. */
    void setNode (CompositionNode* newNode) override;

    void applyThemeColours() override;
    int getPreferredHeight() override;
    void resized() override;

    TidwelPlugin* getSynth() const noexcept { return synth; }

    SectionBlock osc1Box { "Osc 1" }, osc2Box { "Osc 2" }, filterBox { "Filter" }, ampEnvelopeBox { "Amplitude envelope" },
        lfoBox { "LFO" }, filterEnvelopeBox { "Filter envelope" }, chorusBox { "Chorus" }, reverbBox { "Reverb" },
        masterBox { "Master" }, outputBox { "Output" };
    std::array<OscControls, numOscillators> osc;
    juce::ComboBox filterType;
    ParamKnob cutoffKnob { "Cutoff", "Filter cutoff (Hz)" };
    ParamKnob resonanceKnob { "Resonance", "Filter resonance" };
    ParamKnob envAmountKnob { "Env amt", "Filter envelope amount" };
    AdsrShapeEditor ampEnvelope, filterEnvelope;
    juce::ComboBox lfoWave, lfoDest;
    ParamKnob lfoRateKnob { "Rate", "LFO rate (Hz)" };
    ParamKnob lfoDepthKnob { "Depth", "LFO depth" };
    juce::ToggleButton chorusSwitch { "On" };
    ParamKnob chorusSpeedKnob { "Speed", "Chorus speed (Hz)" };
    ParamKnob chorusDepthKnob { "Depth", "Chorus depth" };
    ParamKnob chorusMixKnob { "Mix", "Chorus mix" };
    juce::ToggleButton reverbSwitch { "On" };
    ParamKnob reverbSizeKnob { "Size", "Reverb size" };
    ParamKnob reverbDampKnob { "Damp", "Reverb damping" };
    ParamKnob reverbMixKnob { "Mix", "Reverb mix" };
    juce::ComboBox voiceMode;
    ParamKnob voicesKnob { "Voices", "Voice count" };
    ParamKnob masterLevelKnob { "Level", "Master level" };

private:
    /** The chorus, reverb and master rows, named for what the editors share of them. */
    instrumentControls::EffectRows effectRows();
    void setupControls();
    void setupOscillator (int index);
    void refreshDisplay (int index);
    void layoutOscControls (OscControls& controls, juce::Rectangle<int> box);
    engine::AutomatableParameter* findParameter (const juce::String& id) const;
    void writeEnvelope (const char* prefix, const AdsrShapeEditor& envelope);

    TidwelPlugin* synth = nullptr;
    /** The settings of `synth`: a parameter-backed one reads the parameter's current value. */
    instrumentControls::SettingAccess<TidwelPlugin> settings { synth };
    std::array<int, numOscillators> lastIndex { -1, -1 };
    std::array<float, numOscillators> lastMorph { -1.0f, -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TidwelEditorPanel)
};

} // namespace orvel
