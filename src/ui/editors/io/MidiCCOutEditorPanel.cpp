/*
 * Keeps the widgets and one node's fields in step, in both directions. A user's edit is clamped,
 * written into the node and then reported through onNodeChanged, with true from the lists and the
 * toggle and false from the slider. updateFromNode goes the other way and sets each widget without
 * notification, so showing a node is not taken for an edit. Timer ticks lay the modulation over
 * the slider only and leave the node's own value alone.
 */
#include "ui/editors/io/MidiCCOutEditorPanel.h"

#include "composition/nodes/NodeParameter.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "ui/editors/io/MidiEditorStyle.h"

#include <cmath>

namespace orvel
{

namespace
{
// The node holds the value twice, as a field and as the parameter with this id. valueMoved writes
// both, and updateFromNode reads the parameter first.
const juce::String ccValueParameterId ("value");
} // namespace

// Numbers without a listed name show as plain digits, so 3 gives "3" and 7 gives "7 Volume".
juce::String MidiCCOutEditorPanel::controllerItemText (int number)
{
    switch (number)
    {
        case 1:  return "1 Mod Wheel";
        case 2:  return "2 Breath";
        case 4:  return "4 Foot";
        case 5:  return "5 Portamento";
        case 7:  return "7 Volume";
        case 10: return "10 Pan";
        case 11: return "11 Expression";
        case 64: return "64 Sustain";
        case 71: return "71 Resonance";
        case 74: return "74 Cutoff";
        case 91: return "91 Reverb";
        case 93: return "93 Chorus";
        default: return juce::String (number);
    }
}

MidiCCOutEditorPanel::MidiCCOutEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    ccNode = dynamic_cast<MidiCCOutNode*> (nodeToShow);

    MidiEditorStyle::caption (ccCaption);
    MidiEditorStyle::caption (channelCaption);
    MidiEditorStyle::caption (valueCaption);
    MidiEditorStyle::hint (hintLabel);

    // A ComboBox keeps id 0 for "nothing selected", so each id is the controller number plus one:
    // controller 0 is item 1 and controller 127 is item 128.
    for (int number = 0; number < 128; ++number)
        ccList.addItem (controllerItemText (number), number + 1);
    ccList.setTitle ("CC Number");

    for (int channel = 1; channel <= 16; ++channel)
        channelList.addItem (juce::String (channel), channel);
    channelList.setTitle ("MIDI Channel");

    valueSlider.setRange (0.0, 127.0, 1.0);
    valueSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 18);
    valueSlider.setTitle ("Value");

    ccList.onChange = [this]
    {
        // Undoes the shift of one, so item 75 stores controller 74. With no selection the id is 0,
        // and the clamp turns the resulting -1 into 0.
        if (ccNode != nullptr)
            ccNode->ccNumber = juce::jlimit (0, 127, ccList.getSelectedId() - 1);
        if (onNodeChanged)
            onNodeChanged (true);
    };
    channelList.onChange = [this]
    {
        if (ccNode != nullptr)
            ccNode->channel = juce::jlimit (1, 16, channelList.getSelectedId());
        if (onNodeChanged)
            onNodeChanged (true);
    };
    valueSlider.onValueChange = [this] { valueMoved(); };
    everyTickToggle.onClick = [this]
    {
        if (ccNode != nullptr)
            ccNode->sendContinuously = everyTickToggle.getToggleState();
        if (onNodeChanged)
            onNodeChanged (true);
    };

    for (auto* child : std::initializer_list<juce::Component*> { &ccCaption, &ccList, &channelCaption, &channelList,
                                                                 &valueCaption, &valueSlider, &everyTickToggle, &hintLabel })
        addAndMakeVisible (child);

    // Comes after the lists are filled and the slider has its range, because an id can only be
    // selected once its item exists and setValue is limited to the range.
    updateFromNode();
    startTimerHz (timerHz);
}

MidiCCOutEditorPanel::~MidiCCOutEditorPanel()
{
    // Ends the ticks before the slider that timerCallback uses is destroyed.
    stopTimer();
}

void MidiCCOutEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // The cast gives null for no node or a node of another type. updateFromNode then leaves the
    // widgets as they are, and the handlers write nothing.
    ccNode = dynamic_cast<MidiCCOutNode*> (newNode);
    updateFromNode();
}

void MidiCCOutEditorPanel::updateFromNode()
{
    if (ccNode == nullptr)
        return;

    // Clamping before the shift lets an out-of-range stored number still select an item: 200
    // becomes 127, which is item 128.
    ccList.setSelectedId (juce::jlimit (0, 127, ccNode->ccNumber.load()) + 1, juce::dontSendNotification);
    channelList.setSelectedId (juce::jlimit (1, 16, ccNode->channel.load()), juce::dontSendNotification);
    const auto* parameter = ccNode->findParameter (ccValueParameterId);
    valueSlider.setValue (parameter != nullptr ? parameter->getValue() : ccNode->value.load(), juce::dontSendNotification);
    everyTickToggle.setToggleState (ccNode->sendContinuously.load(), juce::dontSendNotification);
}

void MidiCCOutEditorPanel::valueMoved()
{
    if (ccNode != nullptr)
    {
        const auto typed = valueSlider.getValue();
        // Has to come before the clamp: a NaN fails both comparisons inside jlimit, so it would
        // pass through unchanged and be stored.
        if (! std::isfinite (typed))
        {
            // A text that reads as no number: the slider goes back to what the node holds.
            updateFromNode();
            // Nothing was stored, so no edit is reported.
            return;
        }
        const auto v = (float) juce::jlimit (0.0, 127.0, typed);
        // Field and parameter get the same clamped number, so the next updateFromNode shows what
        // was just set.
        ccNode->value = v;
        ccNode->setParameterValue (ccValueParameterId, v);
    }
    if (onNodeChanged)
        onNodeChanged (false);
}

void MidiCCOutEditorPanel::timerCallback()
{
    if (ccNode == nullptr)
        return;

    const auto* parameter = ccNode->findParameter (ccValueParameterId);
    if (parameter == nullptr)
        return;

    const float offset = parameter->getModulation();
    // Written as a negated "greater than" so that a NaN offset also leaves here, since every
    // comparison with NaN is false.
    if (! (std::abs (offset) > 1.0e-7f))
        return;

    // With a range of 0 to 127, a value of 100 and an offset of 40 show as 127.
    const float shown = juce::jlimit (parameter->minimum, parameter->maximum, parameter->getValue() + offset);
    // With a notification this would run valueMoved, which would store the modulated value as the
    // node's own, and the next tick would add the offset to it again.
    valueSlider.setValue (shown, juce::dontSendNotification);
}

void MidiCCOutEditorPanel::resized()
{
    NodeEditorPanel::resized();

    // Each row is cut from the top of what is left, so the order of calls is the order on screen.
    // Rows, gaps and margins take 140 pixels of getPreferredHeight's 196; a new row needs that
    // figure checked.
    auto area = getContentBounds().reduced (8, 4);
    auto row = area.removeFromTop (24);
    ccCaption.setBounds (row.removeFromLeft (80));
    ccList.setBounds (row.removeFromLeft (juce::jmin (160, row.getWidth())));

    area.removeFromTop (6);
    row = area.removeFromTop (24);
    channelCaption.setBounds (row.removeFromLeft (80));
    channelList.setBounds (row.removeFromLeft (juce::jmin (60, row.getWidth())));

    area.removeFromTop (6);
    row = area.removeFromTop (24);
    valueCaption.setBounds (row.removeFromLeft (80));
    valueSlider.setBounds (row.removeFromLeft (juce::jmin (240, row.getWidth())));

    area.removeFromTop (6);
    everyTickToggle.setBounds (area.removeFromTop (22));
    hintLabel.setBounds (area.removeFromTop (20));
}

} // namespace orvel
