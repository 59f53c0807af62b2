#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class Sequencer;

/** The editor of a Sequencer node: its 32 steps as a grid of four rows of eight cells that clicks
    walk through the states A..P, the end mode with its jump target, "Clear" and a line that says
    whether a target is connected. Every edit is reported: cells, "Clear" and the end mode ask for
    an undo snapshot at once, the jump slider only marks the project changed while it drags.
    Message thread only; the Sequencer's fields it writes are atomics the clock thread reads. */
class SequencerEditorPanel : public NodeEditorPanel,
                             public juce::SettableTooltipClient
{
public:
    explicit SequencerEditorPanel (CompositionNode* nodeToShow);
    ~SequencerEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 220; }

    /** Reads the node into the controls (without notifications) and the target line. */
    void refreshFromNode();

    /** The step a point of the panel falls on (0..31), or -1 outside the grid. */
    int stepAt (juce::Point<float> position) const noexcept;
    juce::Rectangle<float> getGridBounds() const noexcept { return grid; }
    /** The box a step's cell is drawn in. */
    juce::Rectangle<float> getCellBounds (int step) const noexcept;

    /** How a step is drawn, by the table of empty / valid / invalid and current. */
    struct CellLook
    {
        juce::Colour fill;
        juce::Colour outline;   // transparent: none
        juce::Colour text;
        juce::String label;
    };
    CellLook lookOfStep (int step) const;

    Sequencer* getSequencer() const noexcept { return sequencer; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::ComboBox endModeBox;
    juce::Label endModeLabel { {}, "End Mode" };
    juce::Slider jumpSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label jumpLabel { {}, "Jump To" };
    juce::TextButton clearButton { "Clear" };
    juce::Label targetLabel;

private:
    void endModeChanged();
    void jumpChanged();
    void clearClicked();
    void showJumpControls (bool show);
    void report (bool snapshotNow);
    void styleLabels();

    Sequencer* sequencer = nullptr;
    juce::Rectangle<float> grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerEditorPanel)
};

} // namespace orvel
