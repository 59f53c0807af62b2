#pragma once

#include "composition/sources/PatternNote.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/ParamKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class Transformer;
class ProbabilityGate;
class TransposeTransformer;
class VelocityScaler;
class SetMidiChannel;
class MidiRoundRobin;
class NoteDelay;
class GateLength;
class Strum;
class NoteFilter;
class ChordGenerator;
class Arpeggiator;
class EuclideanRhythm;
class Humanize;
class ScaleQuantizer;
class RandomTranspose;
class MarkovChain;
class StyleLearner;

/** The editor of a Transformer node: an "Enabled" toggle, a step strip for Euclidean rhythms,
    the kind's knobs four to a row, its choice rows below a separator and, for the two learning
    kinds, Load/Clear buttons with a model status line.

    Every handler writes the transformer's field (clamped) and, where the control follows a node
    parameter, that parameter, holding the graph lock because the clock thread reads the fields
    while it transforms notes; then it reports the edit through onNodeChanged (false for knob
    drags, true for choices, the toggle and buttons). Message thread only. */
class TransformerEditorPanel : public NodeEditorPanel
{
public:
    /** The step pattern of a Euclidean rhythm as a row of dots, the step played next emphasised.
        Polls the published step position at 30 Hz and repaints only when it moved. */
    class EuclideanStrip : public juce::Component,
                           private juce::Timer
    {
    public:
        static constexpr int timerHz = 30;

        explicit EuclideanStrip (EuclideanRhythm* rhythmToShow);
        ~EuclideanStrip() override;

        /** The dot of step i of n in a strip of these bounds: n equal cells across the width,
            a dot of min (h - 4, cell - 3) centred in its cell and vertically. */
        static juce::Rectangle<float> getDotBounds (int index, int numSteps, juce::Rectangle<float> bounds);

        /** One poll: stores a moved step position and repaints; a still one does nothing. */
        void pollStepPosition();
        int getLastDrawnStep() const noexcept { return lastDrawnStep; }
        /** Times paint() ran; lets tests see that a still position costs no painting. */
        int getPaintCount() const noexcept { return paintCount; }

        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override { pollStepPosition(); }

        EuclideanRhythm* euclideanRhythm;
        int lastDrawnStep = -1;
        int paintCount = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EuclideanStrip)
    };

    /** The nodes a Load from Node... menu offers, by id, in menu order (item k is entry k - 1). */
    struct LoadMenu
    {
        juce::PopupMenu menu;
        std::vector<juce::Uuid> nodeIds;
    };

    explicit TransformerEditorPanel (CompositionNode* nodeToShow);
    ~TransformerEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    void applyThemeColours() override;
    int getPreferredHeight() override;
    void refresh() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    Transformer* getTransformer() const noexcept { return transformer; }

    //==============================================================================
    /** The Load from Node... menu over the project's Pattern and Rhythm nodes that hold notes. */
    LoadMenu buildLoadMenu() const;
    /** Acts on a Load menu result: teaches the learner the panel still shows from the listed node,
        both looked up by id now. A gone panel, another learner, a node no longer in the project
        or a result outside the list does nothing. */
    static void handleLoadMenuResult (juce::Component::SafePointer<TransformerEditorPanel> panel, const juce::Uuid& learnerId,
                                      const std::vector<juce::Uuid>& nodeIds, int result);
    /** The notes a node teaches: a Pattern's active state, or one quarter-beat note per hit of a
        Rhythm's active state (lanes in order, channel 1); empty for any other node. */
    static std::vector<PatternNote> notesForLearning (const CompositionNode& source);
    /** "C-2" .. "G8": the note name of a pitch knob's value, truncated and clamped to 0..127. */
    static juce::String pitchName (double value);

    //==============================================================================
    juce::ToggleButton enabledToggle { "Enabled" };
    juce::OwnedArray<juce::Label> controlLabels;
    juce::OwnedArray<ParamKnob> knobs;
    juce::OwnedArray<juce::ComboBox> choiceBoxes;
    std::vector<int> separatorYs;
    std::unique_ptr<EuclideanStrip> euclideanStrip;
    std::unique_ptr<juce::TextButton> loadButton, clearButton;
    std::unique_ptr<juce::Label> modelStatusLabel;

private:
    void rebuildControls();
    void setupKind (Transformer& t);
    void clearControls();
    ParamKnob* addParamKnob (const juce::String& caption, const juce::String& tooltip, const juce::String& parameterId,
                             double minimum, double maximum, double step, double value, double defaultValue);
    juce::ComboBox* addChoice (const juce::String& caption);

    /** A knob row of a kind's table; `integer` truncates the value before it is written. */
    struct KnobRow
    {
        const char* caption;
        const char* tooltip;
        const char* parameterId;   // empty: the knob writes the field only
        double minimum, maximum, step, defaultValue;
        bool integer;
    };
    /** Adds the knob showing the parameter's stored value (or the field) and installs its handler,
        which runs `write` with the knob's value under the graph lock, then reports a drag edit. */
    ParamKnob* addKnobRow (const KnobRow& row, double fieldValue, std::function<void (double)> write);
    /** Installs a knob's change handler: `write` with the value (truncated when integer) under the
        graph lock, then a drag edit reported. Empty `write` in addKnobRow leaves this to the caller. */
    void installKnobWriter (ParamKnob& knob, bool integer, std::function<void (double)> write);
    /** Adds a choice row with items numbered from 1, the initial selection (0: none) and a
        handler that runs `write` with the selected id under the graph lock, then commits. */
    juce::ComboBox* addChoiceRow (const juce::String& caption, const juce::StringArray& items, int preferredWidth,
                                  int initialId, std::function<void (int)> write);
    /** Runs an edit of the transformer's fields under the graph lock. */
    void writeLocked (const std::function<void()>& edit);
    void reportEdit (bool commit);
    /** The node parameter's stored value when the node has it, else the field. */
    double shownValue (const char* parameterId, double fieldValue) const;
    void addModelControls (bool withLoadButton);
    void clearModel();
    void showLoadMenu();

    void setupProbabilityGate (ProbabilityGate& t);
    void setupTranspose (TransposeTransformer& t);
    void setupVelocityScaler (VelocityScaler& t);
    void setupSetChannel (SetMidiChannel& t);
    void setupRoundRobin (MidiRoundRobin& t);
    void setupNoteDelay (NoteDelay& t);
    void setupGateLength (GateLength& t);
    void setupStrum (Strum& t);
    void setupNoteFilter (NoteFilter& t);
    void setupChordGenerator (ChordGenerator& t);
    void setupArpeggiator (Arpeggiator& t);
    void setupEuclideanRhythm (EuclideanRhythm& t);
    void setupHumanize (Humanize& t);
    void setupScaleQuantizer (ScaleQuantizer& t);
    void setupRandomTranspose (RandomTranspose& t);
    void setupMarkovChain (MarkovChain& t);
    void setupStyleLearner (StyleLearner& t);

    Transformer* transformer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransformerEditorPanel)
};

} // namespace orvel
