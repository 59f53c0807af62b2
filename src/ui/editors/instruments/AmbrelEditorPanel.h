#pragma once

#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/widgets/SectionBlock.h"

#include <array>

namespace orvel
{

namespace engine
{
class FourOscPlugin;
}

/** The editor of a Plugin node playing the built-in four-oscillator synthesizer ("ambrel"). It
    edits the node's engine plug-in directly: per oscillator its wave shape, level, tune, fine
    tune and pulse width; the filter type, cutoff, resonance and envelope amount; the amplitude
    and filter envelopes; the voice mode, voice count and master level. Only the output gain and
    pan belong to the node. Every user change writes the whole control set back (parameters
    through their setters with notification, ints only when they differ) and reports an edit;
    a built-in preset or Randomize reports one that takes an undo snapshot at once. Without a
    four-oscillator plug-in the controls write and report nothing. Message thread only. */
class AmbrelEditorPanel : public InstrumentEditorPanel
{
public:
    static constexpr int numOscillators = 4;

    struct OscRow
    {
        juce::Label caption;
        juce::ComboBox waveform;
        juce::Slider level, tune, fine, pulseWidth;
    };

    explicit AmbrelEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~AmbrelEditorPanel() override;

    /** The built-in presets' names, "Pluck" ... "Spark" (index 0..9). */
    static juce::StringArray presetNames();
    /** The Cutoff text: the note number as Hz, "440 Hz", or kHz from 1000 Hz on, "20.00 kHz". */
    static juce::String formatCutoff (double noteNumber);

    /** Writes every control into the plug-in and reports an edit (nothing without a plug-in). */
    void applyControlsToPlugin();
    /** Applies built-in preset 0..9, reads it back and reports an edit with a snapshot. */
    void applyBuiltInPreset (int index);

    void syncFromPlugin() override;
    void bindModulationTargets() override;
    void showPresets() override;
    void randomize() override;
    void refreshLiveDisplays() override;
    void pluginRebound() override;

    void applyThemeColours() override;
    int getPreferredHeight() override;
    void resized() override;

    engine::FourOscPlugin* getSynth() const noexcept { return synth; }

    SectionBlock oscillatorsBox { "Oscillators" }, filterBox { "Filter" }, ampEnvelopeBox { "Amplitude envelope" },
        filterEnvelopeBox { "Filter envelope" }, masterBox { "Master" }, outputBox { "Output" };
    std::array<OscRow, numOscillators> oscRows;
    std::array<juce::Label, 4> columnHeaders;
    juce::ComboBox filterType;
    ParamKnob cutoffKnob { "Cutoff", "Filter cutoff" };
    ParamKnob resonanceKnob { "Resonance", "Filter resonance (%)" };
    ParamKnob envAmountKnob { "Env amt", "Filter env amount (-1..1)" };
    AdsrShapeEditor ampEnvelope, filterEnvelope;
    juce::ComboBox voiceMode;
    ParamKnob voicesKnob { "Voices", "Voice count" };
    ParamKnob masterLevelKnob { "Level", "Master level (dB)" };

private:
    void setupControls();
    void setupOscRow (int index);
    void showWaveShape (juce::ComboBox& box, int shape);
    std::array<juce::Slider*, 4> rowSliders (OscRow& row) { return { &row.level, &row.tune, &row.fine, &row.pulseWidth }; }
    void layoutOscillators (juce::Rectangle<int> box);

    engine::FourOscPlugin* synth = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmbrelEditorPanel)
};

} // namespace orvel
