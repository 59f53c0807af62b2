#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <functional>

namespace orvel
{

class AudioInputNode;

/** The editor of an Audio Input node: the device input it records from, "Mono" and the input
    gain. The input list comes from AudioInputDeviceLists and is rebuilt when a node is shown. A
    pick stores the name of the input shown at the last refresh when the device still offers it;
    a stored input the device does not offer shows as the disabled "(not connected)" item and
    stays stored. Input and mono changes go to onInputChanged (the node's track must be bound
    again); gain drags report unsaved changes and their release one undo step. Message thread only. */
class AudioInputEditorPanel : public NodeEditorPanel
{
public:
    static constexpr int notConnectedItemId = 900;

    explicit AudioInputEditorPanel (CompositionNode* nodeToShow);
    ~AudioInputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 168; }
    void paint (juce::Graphics& g) override;
    void resized() override;

    void refreshInputList();
    void updateFromNode();

    /** Set by the main window: binds the node's track to its input again and records the change. */
    std::function<void (AudioInputNode&)> onInputChanged;

    juce::ComboBox inputList;
    juce::Label inputCaption { {}, "Input" };
    juce::ToggleButton monoButton { "Mono" };
    juce::Label gainCaption { {}, "Gain" };
    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label hintLabel;

    const std::vector<int>& getDividers() const noexcept { return dividers; }

private:
    void inputChosen();
    void monoClicked();
    void gainMoved();
    void gainReleased();
    void showHint();

    AudioInputNode* inputNode = nullptr;
    juce::StringArray shownInputs;   // the inputs listed at the last refresh, by item id - 1
    std::vector<int> dividers;
    bool gainDragging = false, gainMovedInDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioInputEditorPanel)
};

} // namespace orvel
