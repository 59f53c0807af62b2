#pragma once

#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/widgets/SectionBlock.h"

#include <array>

namespace orvel
{

class QuarroPlugin;

/** The editor of a Plugin node playing the built-in drum synthesizer ("quarro"). Eight channel
    buttons choose the channel that one set of controls shows and edits: waveform, tune, pitch
    sweep, noise level and colour, attack, hold, decay, filter cutoff and resonance, drive, level
    and pan; the master level is shared, the output gain and pan belong to the node. Two previews
    draw the channel's amplitude envelope and pitch sweep.

    Choosing another channel commits the controls to the one being left first. Rebinding (a new
    node, a preset load or scene recall the main window follows) selects channel 1 again and
    re-reads it without committing, so nothing restored is overwritten and nothing is reported.
    Every user change writes the channel back (parameters through their setters with
    notification; a control that only rounds its stored value, or a list without a selection,
    leaves it alone) and reports an edit; a kit or Randomize reports one that takes an undo
    snapshot at once. Without a drum synth nothing is written or reported. Message thread only. */
class QuarroEditorPanel : public InstrumentEditorPanel
{
public:
    static constexpr int numChannels = 8;

    /** A preview of three times: attack, hold and decay (envelope) or a pitch sweep of length c. */
    class DrumShape : public juce::Component
    {
    public:
        /** The curve's points inside the plot: envelope mode bottom-left, top at a, top until
            a + b, bottom-right; pitch mode top-left, bottom-right. */
        juce::Path createCurve (juce::Rectangle<float> plot) const;
        /** The plot area and the caption band inside the bounds. */
        juce::Rectangle<float> getPlotArea() const;
        juce::Rectangle<float> getCaptionArea() const;
        /** The total time, at least 0.001 s. */
        float getTotalSeconds() const;
        /** "301 ms", "50.0 ms": whole milliseconds from 0.1 s on, one decimal below. */
        juce::String getTimeText() const;
        juce::String getCaption() const;

        void paint (juce::Graphics& g) override;

        float a = 0.001f, b = 0.0f, c = 0.3f;
        bool pitchMode = false;
    };

    explicit QuarroEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~QuarroEditorPanel() override;

    /** The kits' names, "Default Kit" ... "Electro" (index 0..7). */
    static juce::StringArray kitNames();

    /** Shows another channel (0..7): the controls go to the channel being left first. */
    void selectChannel (int index);
    int getSelectedChannel() const noexcept { return selectedChannel; }
    /** Writes the controls into the selected channel and reports an edit (nothing without a plug-in). */
    void applyChannelToPlugin();
    /** Writes the Master knob and reports an edit (nothing without a plug-in). */
    void applyMasterToPlugin();
    /** Applies kit 0..7, renames the buttons, re-reads the channel and reports an edit with a snapshot. */
    void applyKit (int index);
    /** Reads the selected channel into the controls, without notifications. */
    void syncChannelFromPlugin();
    /** Moves the previews to the selected channel's times when they differ. */
    void refreshShapes();

    void syncFromPlugin() override;
    void bindModulationTargets() override;
    void showPresets() override;
    void randomize() override;
    void refreshLiveDisplays() override;
    void pluginRebound() override;
    void setNode (CompositionNode* newNode) override;

    int getPreferredHeight() override;
    void resized() override;

    QuarroPlugin* getDrums() const noexcept { return drums; }

    DrumShape envelopePreview, pitchPreview;
    std::array<juce::TextButton, numChannels> channelButtons;
    SectionBlock pitchBox { "Pitch" }, noiseBox { "Noise" }, amplitudeBox { "Amplitude" }, toneBox { "Tone" },
        channelBox { "Channel" }, masterBox { "Master + Output" };
    juce::ComboBox waveform;
    ParamKnob tuneKnob { "Tune", "Oscillator tune (semitones)" };
    ParamKnob sweepKnob { "Sweep", "Pitch decay (sec)" };
    ParamKnob noiseLevelKnob { "Level", "Noise level" };
    ParamKnob colorKnob { "Color", "Noise color (Hz)" };
    ParamKnob attackKnob { "Attack", "Attack (sec)" };
    ParamKnob holdKnob { "Hold", "Hold (sec)" };
    ParamKnob decayKnob { "Decay", "Decay (sec)" };
    ParamKnob cutoffKnob { "Cutoff", "Filter cutoff (Hz)" };
    ParamKnob resoKnob { "Reso", "Filter resonance" };
    ParamKnob driveKnob { "Drive", "Drive amount" };
    ParamKnob levelKnob { "Level", "Channel level" };
    ParamKnob panKnobChannel { "Pan", "Channel pan" };
    ParamKnob masterKnob { "Master", "Master level" };

private:
    void setupControls();
    void showChannel (int index);
    void updateButtonTexts();
    engine::AutomatableParameter* channelParameter (const char* suffix) const;
    double readChannel (const char* key) const;
    void writeChannel (const char* key, const juce::Slider& slider);

    QuarroPlugin* drums = nullptr;
    int selectedChannel = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarroEditorPanel)
};

} // namespace orvel
