/*
 * Edits how many outputs a MIDI splitter node has and which channel each one passes. The node owns
 * the count and the channels; the panel builds one caption and one channel box for each port. When
 * the count or the node changes, rebuildPortRows makes the rows anew and selectStoredValues then
 * fills in their selections. The two are called in that order because new boxes start with nothing
 * selected.
 */
#include "ui/editors/io/MidiSplitterEditorPanel.h"

#include "composition/nodes/io/MidiSplitterNode.h"
#include "ui/editors/io/MidiEditorStyle.h"

namespace orvel
{

MidiSplitterEditorPanel::MidiSplitterEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    splitter = dynamic_cast<MidiSplitterNode*> (nodeToShow);

    MidiEditorStyle::caption (countCaption);
    MidiEditorStyle::hint (hintLabel);

    for (int count = 1; count <= MidiSplitterNode::maxPorts; ++count)
        countList.addItem (juce::String (count), count);
    countList.setTitle ("Number of Outputs");
    countList.onChange = [this]
    {
        if (splitter == nullptr)
            return;
        // The count is stored before the rebuild, which reads the number of rows from the node.
        splitter->setNumPorts (juce::jlimit (1, MidiSplitterNode::maxPorts, countList.getSelectedId()));
        rebuildPortRows();
        selectStoredValues();
        if (onNodeChanged)
            onNodeChanged (true);
    };

    addAndMakeVisible (countCaption);
    addAndMakeVisible (countList);
    addAndMakeVisible (hintLabel);

    rebuildPortRows();
    selectStoredValues();
}

MidiSplitterEditorPanel::~MidiSplitterEditorPanel() = default;

void MidiSplitterEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    splitter = dynamic_cast<MidiSplitterNode*> (newNode);
    rebuildPortRows();
    selectStoredValues();
}

int MidiSplitterEditorPanel::getPreferredHeight()
{
    // Each port adds 28 pixels, its 24 pixel row and a 4 pixel gap. Four ports give 116 + 112 =
    // 228, the same height as with no splitter.
    return splitter != nullptr ? 116 + 28 * splitter->getNumPorts() : 228;
}

void MidiSplitterEditorPanel::selectStoredValues()
{
    if (splitter == nullptr)
        return;

    countList.setSelectedId (splitter->getNumPorts(), juce::dontSendNotification);
    // Channel 0 stands for "Omni" and item ids start at 1, so the id is the channel plus one:
    // channel 10 selects id 11.
    for (size_t k = 0; k < rowChannelLists.size(); ++k)
        rowChannelLists[k]->setSelectedId (splitter->getPortChannel ((int) k) + 1, juce::dontSendNotification);
}

// Destroys the channel boxes, so it must not be called from a row's own onChange, whose box would
// be deleted while its handler is running. The count list is not one of the rows and can call it.
void MidiSplitterEditorPanel::rebuildPortRows()
{
    // The rows are taken off the panel before the vectors that own them are cleared.
    for (auto& caption : rowCaptions)
        removeChildComponent (caption.get());
    for (auto& list : rowChannelLists)
        removeChildComponent (list.get());
    rowCaptions.clear();
    rowChannelLists.clear();

    const int count = splitter != nullptr ? splitter->getNumPorts() : 0;
    for (int k = 0; k < count; ++k)
    {
        auto caption = std::make_unique<juce::Label> (juce::String(), "Out " + juce::String (k + 1));
        MidiEditorStyle::caption (*caption);
        addAndMakeVisible (*caption);
        rowCaptions.push_back (std::move (caption));

        auto list = std::make_unique<juce::ComboBox>();
        list->addItem ("Omni", 1);
        for (int channel = 1; channel <= 16; ++channel)
            list->addItem (juce::String (channel), channel + 1);
        list->setTitle ("Output " + juce::String (k + 1) + " Channel");
        // The raw box pointer stays valid because the box owns this handler and both end together.
        // The captured k stays right because rows are replaced as a whole, never moved.
        list->onChange = [this, k, box = list.get()]
        {
            if (splitter == nullptr)
                return;
            splitter->setPortChannel (k, box->getSelectedId() - 1);
            if (onNodeChanged)
                onNodeChanged (true);
        };
        addAndMakeVisible (*list);
        rowChannelLists.push_back (std::move (list));
    }

    // New rows have no bounds yet, and the panel's own size may stay the same, so the layout is
    // run directly. The resize request follows because the preferred height depends on the port
    // count.
    resized();
    if (onResizeRequested)
        onResizeRequested();
}

void MidiSplitterEditorPanel::resized()
{
    NodeEditorPanel::resized();

    auto area = getContentBounds().reduced (8, 4);
    auto row = area.removeFromTop (24);
    countCaption.setBounds (row.removeFromLeft (80));
    countList.setBounds (row.removeFromLeft (juce::jmin (64, row.getWidth())));

    area.removeFromTop (8);
    // Both vectors grow by one for each port in rebuildPortRows, so one index serves both.
    for (size_t k = 0; k < rowChannelLists.size(); ++k)
    {
        row = area.removeFromTop (24);
        rowCaptions[k]->setBounds (row.removeFromLeft (80));
        rowChannelLists[k]->setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
        area.removeFromTop (4);
    }
    hintLabel.setBounds (area.removeFromTop (20));
}

} // namespace orvel
