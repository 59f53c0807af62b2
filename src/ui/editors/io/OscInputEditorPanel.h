#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class OscInputNode;

/** The editor of an OSC Input node: its note and note-off addresses. A field commits on Return
    and when it loses the keyboard focus; an address with blanks or control characters, or
    longer than 255 characters, is refused with a hint and the field shows the stored one again.
    Each commit that changes an address reports an edit that takes an undo snapshot. Message
    thread only, where the OSC service also delivers. */
class OscInputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscInputEditorPanel (CompositionNode* nodeToShow);
    ~OscInputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 144; }
    void resized() override;

    void updateFromNode();

    juce::Label noteCaption { {}, "Note Address" };
    juce::TextEditor noteField;
    juce::Label noteOffCaption { {}, "Note Off Address" };
    juce::TextEditor noteOffField;
    juce::Label hintLabel;

private:
    void commit (juce::TextEditor& field, juce::String& address);

    OscInputNode* inputNode = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscInputEditorPanel)
};

} // namespace orvel
