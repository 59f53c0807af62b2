#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class MidiCCOutNode;

/** The editor of a MIDI CC Out node: the controller number, the channel, the value (field and
    parameter "value" together) and "Send every tick". A 15 Hz timer shows the modulated value
    on the slider while the modulation matrix moves it, without writing it back. Lists and the
    toggle report edits that take an undo snapshot; the slider reports a continuous edit.
    Message thread only; the node's fields are atomics the clock thread reads. */
class MidiCCOutEditorPanel : public NodeEditorPanel,
                             private juce::Timer
{
public:
    static constexpr int timerHz = 15;

    explicit MidiCCOutEditorPanel (CompositionNode* nodeToShow);
    ~MidiCCOutEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 196; }
    void resized() override;

    void updateFromNode();
    /** One timer tick: shows value plus modulation offset when the offset is not negligible. */
    void timerCallback() override;
    /** Stops the 15 Hz timer (tests drive ticks themselves). */
    void stopRefreshTimer() { stopTimer(); }
    /** The refresh timer's interval in milliseconds; 0 when stopped. */
    int getRefreshIntervalMs() const { return isTimerRunning() ? getTimerInterval() : 0; }

    /** The controller list's text for controller n: the number, with the common names added. */
    static juce::String controllerItemText (int number);

    juce::Label ccCaption { {}, "CC" };
    juce::ComboBox ccList;
    juce::Label channelCaption { {}, "Channel" };
    juce::ComboBox channelList;
    juce::Label valueCaption { {}, "Value" };
    juce::Slider valueSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::ToggleButton everyTickToggle { "Send every tick" };
    juce::Label hintLabel { {}, "Modulate Value from the Mod Matrix to send automation as CC" };

private:
    void valueMoved();

    MidiCCOutNode* ccNode = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCCOutEditorPanel)
};

} // namespace orvel
