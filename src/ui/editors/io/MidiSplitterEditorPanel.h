#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <memory>
#include <vector>

namespace orvel
{

class MidiSplitterNode;

/** The editor of a MIDI Splitter node: the number of outputs and, per output, the channel it
    passes ("Omni" or 1..16). The rows are rebuilt whenever the node or the count changes, and
    the panel then asks its owner to lay it out again (its height is 116 + 28 per output).
    Changing the count keeps the channels of all sixteen ports in the node. Every change reports
    an edit that takes an undo snapshot. Message thread only; the node's fields are atomics. */
class MidiSplitterEditorPanel : public NodeEditorPanel
{
public:
    explicit MidiSplitterEditorPanel (CompositionNode* nodeToShow);
    ~MidiSplitterEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override;
    void resized() override;

    void rebuildPortRows();

    juce::Label countCaption { {}, "Outputs" };
    juce::ComboBox countList;
    std::vector<std::unique_ptr<juce::Label>> rowCaptions;
    std::vector<std::unique_ptr<juce::ComboBox>> rowChannelLists;
    juce::Label hintLabel { {}, "Filters by incoming channel - use Set MIDI Channel to assign one" };

private:
    void selectStoredValues();

    MidiSplitterNode* splitter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSplitterEditorPanel)
};

} // namespace orvel
