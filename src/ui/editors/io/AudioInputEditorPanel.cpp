/*
 * Edits the input device, mono flag and gain of an AudioInputNode and shows a hint below them.
 * Values travel from the node to the controls through updateFromNode, which sets them without
 * notification so that a refresh does not run the handlers that write back. refreshInputList has
 * to run before it, because the stored device name is looked up in shownInputs. Device and mono
 * changes are reported through onInputChanged, gain changes through onNodeChanged.
 */
#include "ui/editors/io/AudioInputEditorPanel.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "ui/editors/io/AudioInputDeviceLists.h"
#include "ui/widgets/CommittedFields.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
const juce::String audioInputSelectHint ("Select an audio input from your audio device");
} // namespace

AudioInputEditorPanel::AudioInputEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    // Null for any other kind of node, in which case the handlers return without writing or
    // reporting.
    inputNode = dynamic_cast<AudioInputNode*> (nodeToShow);

    inputList.setTitle ("Audio Input");
    inputList.onChange = [this] { inputChosen(); };
    monoButton.onClick = [this] { monoClicked(); };

    gainSlider.setRange (AudioInputNode::minGainDb, AudioInputNode::maxGainDb, 0.1);
    gainSlider.setValue (0.0, juce::dontSendNotification);
    gainSlider.setTextValueSuffix (" dB");
    gainSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    gainSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    gainSlider.setTitle ("Input Gain");
    CommittedFields::refuseNonFiniteText (gainSlider);
    gainSlider.onValueChange = [this] { gainMoved(); };
    // One drag can change the value many times. The two flags let gainMoved report those steps
    // with false and gainReleased report the whole drag once with true.
    gainSlider.onDragStart = [this]
    {
        gainDragging = true;
        gainMovedInDrag = false;
    };
    gainSlider.onDragEnd = [this] { gainReleased(); };
    setupSliderReadout (gainSlider, "Gain", " dB", 1);

    for (auto* child : std::initializer_list<juce::Component*> { &inputList, &inputCaption, &monoButton, &gainCaption,
                                                                 &gainSlider, &hintLabel })
        addAndMakeVisible (child);

    refreshInputList();
    hintLabel.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    hintLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    updateFromNode();
}

AudioInputEditorPanel::~AudioInputEditorPanel() = default;

void AudioInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    inputNode = dynamic_cast<AudioInputNode*> (newNode);
    refreshInputList();
    updateFromNode();
}

void AudioInputEditorPanel::refreshInputList()
{
    inputList.clear (juce::dontSendNotification);
    shownInputs.clear();
    if (inputNode != nullptr)
        shownInputs = AudioInputDeviceLists::inputsFor (*inputNode);

    // ComboBox reserves id 0 for no selection, so ids are the index plus one: shownInputs[0] gets
    // id 1.
    for (int i = 0; i < shownInputs.size(); ++i)
        inputList.addItem (shownInputs[i], i + 1);

    inputList.setTextWhenNothingSelected (shownInputs.isEmpty() ? "No audio inputs  -  enable one in Audio Settings"
                                                                : "Select input device...");
    inputList.setTextWhenNoChoicesAvailable (inputList.getTextWhenNothingSelected());
}

void AudioInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
    {
        showHint();
        return;
    }

    gainSlider.setValue (inputNode->getGainDb(), juce::dontSendNotification);
    monoButton.setToggleState (inputNode->monoInput, juce::dontSendNotification);

    // With inputs "A" and "B", a stored "B" gives index 1 and selects id 2, while a stored "C"
    // gives -1 and falls through to the placeholder item.
    const int shownIndex = inputNode->inputDevice.isEmpty() ? -1 : shownInputs.indexOf (inputNode->inputDevice);
    if (shownIndex >= 0)
        inputList.setSelectedId (shownIndex + 1, juce::dontSendNotification);
    else if (inputNode->inputDevice.isEmpty())
        inputList.setSelectedId (0, juce::dontSendNotification);
    else
    {
        // Not offered by the device: the stored name stays until the user picks an input.
        if (inputList.indexOfItemId (notConnectedItemId) < 0)
        {
            // Added at most once per filling of the list. Disabling it keeps the user from picking
            // it, but code can still select it.
            inputList.addItem ("(not connected)", notConnectedItemId);
            inputList.setItemEnabled (notConnectedItemId, false);
        }
        inputList.setSelectedId (notConnectedItemId, juce::dontSendNotification);
    }
    showHint();
}

void AudioInputEditorPanel::showHint()
{
    // Reads the list's selection, so updateFromNode calls this only after setting that selection.
    const bool absent = inputNode != nullptr && inputList.getSelectedId() == notConnectedItemId;
    hintLabel.setText (absent ? "Input \"" + inputNode->inputDevice + "\" is not available; the node keeps it until you pick one"
                              : audioInputSelectHint,
                       juce::dontSendNotification);
}

void AudioInputEditorPanel::inputChosen()
{
    const int id = inputList.getSelectedId();
    // Only ids from 1 to the number of shown inputs stand for a device; with three inputs, 0 and 4
    // are ignored.
    if (inputNode == nullptr || id < 1 || id > shownInputs.size())
        return;

    // The input the user saw at the last refresh, if the device still offers it.
    const auto picked = shownInputs[id - 1];
    // The device's inputs may have changed since the list was filled. A name that has gone is not
    // stored; the list is refilled and the node's own choice selected again, without a report.
    if (! AudioInputDeviceLists::inputsFor (*inputNode).contains (picked))
    {
        refreshInputList();
        updateFromNode();
        return;
    }

    // Stored before the refresh, since updateFromNode selects whatever the node holds.
    inputNode->inputDevice = picked;
    refreshInputList();   // the "(not connected)" item goes once a present input is chosen
    updateFromNode();
    if (onInputChanged)
        onInputChanged (*inputNode);
}

void AudioInputEditorPanel::monoClicked()
{
    if (inputNode == nullptr)
        return;

    inputNode->monoInput = monoButton.getToggleState();
    if (onInputChanged)
        onInputChanged (*inputNode);
}

void AudioInputEditorPanel::gainMoved()
{
    if (inputNode == nullptr)
        return;

    // Compares the node's gain rather than the slider's, so a move that leaves the stored value as
    // it was is not reported.
    const float before = inputNode->getGainDb();
    inputNode->setGainDb ((float) gainSlider.getValue());
    if (inputNode->getGainDb() == before)
        return;

    if (gainDragging)
    {
        gainMovedInDrag = true;
        if (onNodeChanged)
            onNodeChanged (false);
    }
    else if (onNodeChanged)
    {
        onNodeChanged (true);   // typed, or returned to 0 dB by a double-click
    }
}

void AudioInputEditorPanel::gainReleased()
{
    // Copied before both flags are cleared. A press that changed nothing reports nothing, and the
    // next change outside a drag counts as a single edit.
    const bool moved = gainMovedInDrag;
    gainDragging = gainMovedInDrag = false;
    if (moved && inputNode != nullptr && onNodeChanged)
        onNodeChanged (true);
}

void AudioInputEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);

    const auto content = getContentBounds();
    g.setColour (ThemePalette::getTextColour().withAlpha (0.12f));
    for (const int y : dividers)
        g.drawHorizontalLine (y, (float) content.getX(), (float) content.getRight());
}

void AudioInputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    // Layout runs again on every size change, so old positions must go or paint would draw them
    // too.
    dividers.clear();

    auto area = getContentBounds();
    // Both helpers take no more than is left: cut (24) with 10 pixels remaining gives a height of
    // 10, and later rows become empty.
    const auto cut = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    const auto left = [] (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };

    auto row = cut (24);
    inputCaption.setBounds (left (row, 48));
    left (row, 4);
    inputList.setBounds (left (row, 200));

    cut (4);
    row = cut (24);
    // 52 is the caption's 48 plus the gap of 4, which lines the button up with the list above.
    left (row, 52);
    monoButton.setBounds (left (row, 80));

    cut (6);
    // Given enough height, this lies 24 + 4 + 24 + 6 = 58 pixels below the content's top.
    dividers.push_back (area.getY());
    cut (6);

    row = cut (24);
    // withWidth leaves the row uncut, so the next step removes caption and gap together.
    gainCaption.setBounds (row.withWidth (juce::jmin (48, row.getWidth())));
    left (row, 52);
    gainSlider.setBounds (left (row, 150));

    cut (8);
    hintLabel.setBounds (cut (16));
}

} // namespace orvel
