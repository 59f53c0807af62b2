/*
 * Edits where and under which addresses a node sends OSC, through three text fields and a port
 * slider. updateFromNode fills the controls without notifications; commitHost and commitAddress
 * carry texts back, and portMoved carries the port. A text is compared, checked, stored under the
 * node's lock and only then reported through onNodeChanged. The port is stored as the slider
 * moves, while portDragging and portMovedInDrag, shared by portMoved and the drag callbacks,
 * decide whether a report closes an undo step. showHint displays either the normal line or the
 * latest refusal.
 */
#include "ui/editors/io/OscOutputEditorPanel.h"

#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/OscTexts.h"
#include "ui/editors/io/MidiEditorStyle.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/CommittedFields.h"

namespace orvel
{

namespace
{
// Bounds for both the slider and the clamp in portMoved, so the two stay in agreement.
constexpr int oscOutputMinimumPort = 1024, oscOutputMaximumPort = 65535;
} // namespace

OscOutputEditorPanel::OscOutputEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    outputNode = dynamic_cast<OscOutputNode*> (nodeToShow);

    for (auto* caption : { &hostCaption, &portCaption, &noteCaption, &noteOffCaption })
        MidiEditorStyle::caption (*caption);
    MidiEditorStyle::hint (hintLabel);

    for (auto* field : { &hostField, &noteField, &noteOffField })
    {
        field->setFont (OrvelLookAndFeel::getFont (1, 11.0f));
        field->setMultiLine (false);
    }
    hostField.setTextToShowWhenEmpty ("(use global sender)", ThemePalette::getSecondaryTextColour());
    hostField.setTitle ("Target Host");
    noteField.setTitle ("Note Address");
    noteOffField.setTitle ("Note Off Address");

    // The range comes first: a new juce::Slider spans 0 to 10 and would clamp 9001 to 10.
    portSlider.setRange (oscOutputMinimumPort, oscOutputMaximumPort, 1.0);
    portSlider.setValue (9001, juce::dontSendNotification);
    portSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    portSlider.setTitle ("OSC Port");
    CommittedFields::refuseNonFiniteText (portSlider);
    portSlider.onValueChange = [this] { portMoved(); };
    portSlider.onDragStart = [this]
    {
        portDragging = true;
        portMovedInDrag = false;
    };
    portSlider.onDragEnd = [this]
    {
        // The flags are copied and cleared before the report. A drag from 9001 to 9005 and back
        // still counts as moved; one that never changed the stored port reports nothing.
        const bool moved = portMovedInDrag;
        portDragging = portMovedInDrag = false;
        if (moved && outputNode != nullptr && onNodeChanged)
            onNodeChanged (true);
    };

    CommittedFields::commitOnReturnAndFocusLoss (hostField, [this] { commitHost(); });
    CommittedFields::commitOnReturnAndFocusLoss (noteField, [this]
    {
        if (outputNode != nullptr)
            commitAddress (noteField, outputNode->noteAddress);
    });
    CommittedFields::commitOnReturnAndFocusLoss (noteOffField, [this]
    {
        if (outputNode != nullptr)
            commitAddress (noteOffField, outputNode->noteOffAddress);
    });

    for (auto* child : std::initializer_list<juce::Component*> { &hostCaption, &hostField, &portCaption, &portSlider,
                                                                 &noteCaption, &noteField, &noteOffCaption, &noteOffField,
                                                                 &hintLabel })
        addAndMakeVisible (child);

    showHint();
    updateFromNode();
}

OscOutputEditorPanel::~OscOutputEditorPanel() = default;

void OscOutputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    outputNode = dynamic_cast<OscOutputNode*> (newNode);
    updateFromNode();
}

void OscOutputEditorPanel::updateFromNode()
{
    if (outputNode == nullptr)
        return;

    hostField.setText (outputNode->targetHost, false);
    portSlider.setValue (outputNode->oscTargetPort.load(), juce::dontSendNotification);
    noteField.setText (outputNode->noteAddress, false);
    noteOffField.setText (outputNode->noteOffAddress, false);
    showHint();
}

// An empty refusal, the default, restores the normal text and colour, which is how a later success
// clears an earlier error.
void OscOutputEditorPanel::showHint (const juce::String& refusal)
{
    hintLabel.setColour (juce::Label::textColourId, refusal.isEmpty() ? ThemePalette::getSecondaryTextColour()
                                                                      : ThemePalette::getErrorColour());
    hintLabel.setText (refusal.isEmpty() ? juce::String ("Sends via OSC service") : refusal, juce::dontSendNotification);
}

void OscOutputEditorPanel::commitHost()
{
    if (outputNode == nullptr)
        return;

    const auto text = hostField.getText();
    if (text == outputNode->targetHost)
        return;   // a focus loss after Return, or a field left unchanged
    // Empty text skips the host check because it is a valid choice: no host of the node's own.
    if (text.isNotEmpty() && ! OscTexts::isValidHost (text))
    {
        hostField.setText (outputNode->targetHost, false);
        showHint ("Not stored: the host must be a host name or an IP address");
        return;
    }

    {
        // The inner scope holds the lock for the assignment alone, so onNodeChanged runs without
        // it.
        const CompositionNode::GraphLock lock (outputNode->nodeMutex);
        outputNode->targetHost = text;
    }
    showHint();
    if (onNodeChanged)
        onNodeChanged (true);
}

// `address` must be a member of outputNode, since the lock taken for the write is that node's; the
// callers check the node for null before they form the reference.
void OscOutputEditorPanel::commitAddress (juce::TextEditor& field, juce::String& address)
{
    const auto text = field.getText();
    if (text == address)
        return;
    if (! OscTexts::isStorableAddress (text))
    {
        field.setText (address, false);
        showHint ("Not stored: an address has no blanks or control characters and at most 255 characters");
        return;
    }

    {
        const CompositionNode::GraphLock lock (outputNode->nodeMutex);
        address = text;
    }
    showHint();
    if (onNodeChanged)
        onNodeChanged (true);
}

void OscOutputEditorPanel::portMoved()
{
    if (outputNode == nullptr)
        return;

    const int port = juce::jlimit (oscOutputMinimumPort, oscOutputMaximumPort, juce::roundToInt (portSlider.getValue()));
    // exchange stores the port and yields the previous one in a single atomic step; an equal value
    // means nothing changed, so no report goes out.
    if (outputNode->oscTargetPort.exchange (port) == port)
        return;

    // A drag reports unsaved changes and its release one undo step; a typed port one step.
    portMovedInDrag = portMovedInDrag || portDragging;
    if (onNodeChanged)
        onNodeChanged (! portDragging);
}

void OscOutputEditorPanel::resized()
{
    NodeEditorPanel::resized();

    auto area = getContentBounds().reduced (8, 4);
    const auto cut = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto left = [] (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };

    const std::pair<juce::Label*, juce::Component*> rows[] = {
        { &hostCaption, &hostField }, { &portCaption, &portSlider }, { &noteCaption, &noteField }, { &noteOffCaption, &noteOffField }
    };
    bool first = true;
    for (const auto& [caption, field] : rows)
    {
        // Four rows of 24 with three gaps of 4 take 108; the 6 and the hint's 20 bring the content
        // to 134.
        if (! first)
            cut (4);
        first = false;
        auto row = cut (24);
        // The caption takes up to 90 and the field what remains, so a narrow panel squeezes the
        // field first.
        caption->setBounds (left (row, 90));
        field->setBounds (row);
    }

    cut (6);
    hintLabel.setBounds (cut (20));
}

} // namespace orvel
