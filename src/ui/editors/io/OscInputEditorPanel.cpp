/*
 * Shows the two addresses of an OSC input node in text fields and writes an edited one back once
 * it passes the check. Data runs from node to fields through updateFromNode, which the constructor
 * and setNode both end with, and from a field to the node through commit. commit compares the
 * field with the stored text first, so refilling a field never counts as an edit. A successful
 * commit ends by telling the owner through onNodeChanged.
 */
#include "ui/editors/io/OscInputEditorPanel.h"

#include "composition/nodes/io/OscInputNode.h"
#include "core/control/OscTexts.h"
#include "ui/editors/io/MidiEditorStyle.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/CommittedFields.h"

namespace orvel
{

namespace
{
const juce::String oscInputReceivesHint ("Receives OSC notes from enabled OSC service");
} // namespace

OscInputEditorPanel::OscInputEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    // Null for a null node or one of another type; the two commit callbacks and updateFromNode
    // check for it.
    inputNode = dynamic_cast<OscInputNode*> (nodeToShow);

    MidiEditorStyle::caption (noteCaption);
    MidiEditorStyle::caption (noteOffCaption);
    MidiEditorStyle::hint (hintLabel);

    for (auto* field : { &noteField, &noteOffField })
    {
        field->setFont (OrvelLookAndFeel::getFont (1, 11.0f));
        field->setMultiLine (false);
    }
    noteField.setTitle ("Note Address");
    noteOffField.setTitle ("Note Off Address");

    CommittedFields::commitOnReturnAndFocusLoss (noteField, [this]
    {
        // The address is looked up at commit time, so after setNode the same callback writes to
        // the newly shown node.
        if (inputNode != nullptr)
            commit (noteField, inputNode->noteAddress);
    });
    CommittedFields::commitOnReturnAndFocusLoss (noteOffField, [this]
    {
        if (inputNode != nullptr)
            commit (noteOffField, inputNode->noteOffAddress);
    });

    for (auto* child : std::initializer_list<juce::Component*> { &noteCaption, &noteField, &noteOffCaption, &noteOffField,
                                                                 &hintLabel })
        addAndMakeVisible (child);

    // updateFromNode returns early without a node, so the hint needs its text here as well.
    hintLabel.setText (oscInputReceivesHint, juce::dontSendNotification);
    updateFromNode();
}

OscInputEditorPanel::~OscInputEditorPanel() = default;

void OscInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    inputNode = dynamic_cast<OscInputNode*> (newNode);
    updateFromNode();
}

void OscInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
        return;

    noteField.setText (inputNode->noteAddress, false);
    noteOffField.setText (inputNode->noteOffAddress, false);
    hintLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    hintLabel.setText (oscInputReceivesHint, juce::dontSendNotification);
}

void OscInputEditorPanel::commit (juce::TextEditor& field, juce::String& address)
{
    const auto text = field.getText();
    if (text == address)
        return;   // a focus loss after Return, or a field left unchanged
    if (! OscTexts::isStorableAddress (text))
    {
        // With the stored text back in the field, the focus loss that follows a Return finds no
        // difference and leaves the refusal on show.
        field.setText (address, false);
        hintLabel.setColour (juce::Label::textColourId, ThemePalette::getErrorColour());
        hintLabel.setText ("Not stored: an address has no blanks or control characters and at most 255 characters",
                           juce::dontSendNotification);
        return;
    }

    address = text;
    hintLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    hintLabel.setText (oscInputReceivesHint, juce::dontSendNotification);
    if (onNodeChanged)
        onNodeChanged (true);
}

void OscInputEditorPanel::resized()
{
    NodeEditorPanel::resized();

    auto area = getContentBounds().reduced (8, 4);
    // Heights are 24 + 4 + 24 + 8 + 20 = 80; in a shorter area the lower strips shrink to nothing
    // instead of leaving it.
    const auto cut = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto left = [] (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };

    auto row = cut (24);
    noteCaption.setBounds (left (row, 100));
    noteField.setBounds (row);

    cut (4);
    row = cut (24);
    noteOffCaption.setBounds (left (row, 100));
    noteOffField.setBounds (row);

    cut (8);
    hintLabel.setBounds (cut (20));
}

} // namespace orvel
