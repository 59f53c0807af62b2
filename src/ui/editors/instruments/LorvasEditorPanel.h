#pragma once

#include "audio/lorvas/LyricCompiler.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/editors/instruments/InstrumentEffectRows.h"
#include "ui/editors/instruments/LorvasBounce.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/widgets/SectionBlock.h"
#include "ui/widgets/StateSelector.h"

#include <functional>
#include <memory>

namespace orvel
{

class LorvasPlugin;

/** The editor of a Plugin node playing the built-in singing synthesizer ("lorvas"). It edits the
    node's engine plug-in directly: voice type and character, articulation, the amplitude
    envelope, chorus, reverb, voice mode, voice count and master level; the node's own output gain
    and pan and its loop length. The "Voice phrase" section edits the active lyric state's text,
    shows its compiled syllables and bounces the phrase to a WAV file that a new or existing
    sample node takes.

    Every user change writes the whole control set back and reports an edit; a built-in preset or
    Randomize reports one that takes an undo snapshot at once. The bounce renders on a thread of
    its own; the button is disabled meanwhile, and the result comes back to the panel only while
    it still exists. Message thread only. */
class LorvasEditorPanel : public InstrumentEditorPanel
{
public:
    /** The compiled syllables of the active lyric state as chips, with "+N" for those that do not
        fit; the tooltip lists them all. */
    class CompiledSyllables : public juce::Component,
                              public juce::SettableTooltipClient
    {
    public:
        CompiledSyllables();

        /** Shows a syllable list (shared with the plug-in); the very list already shown changes
            nothing. */
        void setSyllables (std::shared_ptr<const SyllableList> list);
        /** The display text of one syllable: "-" for a tie, else its phoneme names ("'" in front
            when stressed, " ~" at the end when held). */
        static juce::String textFor (const Syllable& syllable);

        /** How many chips the current width shows (the rest are counted in "+N"). */
        int countVisibleChips() const;

        void paint (juce::Graphics& g) override;

        juce::StringArray syllableTexts;

    private:
        struct Chip
        {
            juce::Rectangle<float> area;
            int index;
        };
        /** The chips that fit into the area below the header band, and how many are left over. */
        std::vector<Chip> layoutChips (juce::Rectangle<float> area, int& hidden) const;

        std::shared_ptr<const SyllableList> syllables;
    };

    explicit LorvasEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~LorvasEditorPanel() override;

    static juce::StringArray presetNames();
    static juce::StringArray voiceTypeNames();
    static juce::StringArray voiceModeNames();

    /** Writes every control into the plug-in and reports an edit (nothing without a plug-in). */
    void applyControlsToPlugin();
    /** Applies built-in preset 0..11 to the active lyric state, reads it back and reports an
        edit with a snapshot. */
    void applyBuiltInPreset (int index);
    /** Stores the loop knob as the node's loop length (at least 0.25 beats) and reports an edit. */
    void applyLoopLength();
    /** Stores the editor's text as the active state's lyrics and refreshes the syllable views. */
    void applyLyrics();
    /** Brings the chips and the count label to the plug-in's active state. */
    void updateSyllableDisplay();

    /** The bounce menu: "New Waveform" (-100), "New Slicer" (-101), a separator, then the
        project's sample nodes (1, 2, ...); their ids are returned in menu order. */
    juce::PopupMenu buildBounceMenu (std::vector<juce::Uuid>& listedNodes) const;
    void showBounceMenu();
    /** Starts the bounce for a menu choice (0 does nothing). Returns whether it started. */
    bool bounceForChoice (int choice, const std::vector<juce::Uuid>& listedNodes);
    bool isBouncing() const noexcept { return bouncing; }

    void syncFromPlugin() override;
    void bindModulationTargets() override;
    void showPresets() override;
    void randomize() override;
    void pluginRebound() override;
    void setNode (CompositionNode* newNode) override;

    void applyThemeColours() override;
    int getPreferredHeight() override;
    void resized() override;

    LorvasPlugin* getVoice() const noexcept { return voice; }

    /** Set by the main window: (file, "waveform" or "slicer"). */
    std::function<void (const juce::File&, const juce::String&)> onBounceToNewNode;
    /** Set by the main window: (file, id of the sample node to load it into). */
    std::function<void (const juce::File&, const juce::Uuid&)> onBounceToNode;
    /** Where the bounce is written; tests point it elsewhere. */
    juce::File bounceFile = LorvasBounce::defaultFile();
    /** Opens the bounce's temporary file stream (null: a plain file stream); tests make it fail. */
    WavStreamOpener bounceStreamOpener;

    SectionBlock voiceCharacterBox { "Voice character" }, voicePhraseBox { "Voice phrase" }, articulationBox { "Articulation" },
        ampEnvelopeBox { "Amplitude envelope" }, chorusBox { "Chorus" }, reverbBox { "Reverb" }, masterBox { "Master" },
        outputBox { "Output" };
    juce::ComboBox voiceType;
    ParamKnob shiftKnob { "Shift", "Formant shift (-1..1)" };
    ParamKnob breathKnob { "Breath", "Breathiness (0..1)" };
    ParamKnob vibratoKnob { "Vibrato", "Vibrato depth (0..1)" };
    ParamKnob rateKnob { "Rate", "Vibrato rate (Hz)" };
    ParamKnob loopKnob { "Loop", "Loop length (beats)" };

    StateSelector stateSelector;
    juce::TextEditor lyricsEditor;
    juce::Label syllableCountLabel;
    juce::TextButton bounceButton { "Bounce to..." };
    CompiledSyllables compiledSyllables;

    ParamKnob speedKnob { "Speed", "Phoneme speed (0.1..4)" };
    ParamKnob sharpKnob { "Sharp", "Consonant sharpness (0..1)" };
    ParamKnob blendKnob { "Blend", "Vowel blend (0..1)" };
    AdsrShapeEditor ampEnvelope;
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
    ParamKnob masterLevelKnob { "Level", "Master level (0..1)" };

private:
    /** The chorus, reverb and master rows, named for what the editors share of them. */
    instrumentControls::EffectRows effectRows();
    void setupControls();
    void setupVoicePhrase();
    void layoutVoicePhrase (juce::Rectangle<int> box);
    void layoutVoiceCharacter (juce::Rectangle<int> box, bool narrow);
    void bounceFinished (const LorvasBounce::Result& result, int choice, const std::vector<juce::Uuid>& listedNodes);
    engine::AutomatableParameter* findParameter (const juce::String& id) const;

    LorvasPlugin* voice = nullptr;
    /** The settings of `voice`: a parameter-backed one reads the parameter's current value. */
    instrumentControls::SettingAccess<LorvasPlugin> settings { voice };
    bool bouncing = false;
    /** Set when a state switch has been read while the plug-in's asynchronous parameter update
        for it may still be pending; the next frame reads the voice settings again. */
    bool rereadAfterStateSwitch = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LorvasEditorPanel)
};

} // namespace orvel
