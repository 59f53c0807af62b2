#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class OscOutputNode;

/** The editor of an OSC Output node: its target host and port and its note and note-off
    addresses. Text fields commit on Return and when they lose the keyboard focus; a host that is
    not a host name or an address, or an address with blanks or control characters or longer
    than 255 characters, is refused with a hint and the field shows the stored text again. An
    empty host means the OSC service's own sender. A port drag reports unsaved changes and its
    release one undo step. The texts are written under the graph lock,
    because the note delivery that sends through the node reads them; the port is atomic. Every
    other stored change reports an edit that takes an undo snapshot. Message thread only. */
class OscOutputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscOutputEditorPanel (CompositionNode* nodeToShow);
    ~OscOutputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 198; }
    void resized() override;

    void updateFromNode();

    juce::Label hostCaption { {}, "Target Host" };
    juce::TextEditor hostField;
    juce::Label portCaption { {}, "Target Port" };
    juce::Slider portSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label noteCaption { {}, "Note Address" };
    juce::TextEditor noteField;
    juce::Label noteOffCaption { {}, "Note Off Addr" };
    juce::TextEditor noteOffField;
    juce::Label hintLabel;

private:
    void commitHost();
    void commitAddress (juce::TextEditor& field, juce::String& address);
    void portMoved();
    void showHint (const juce::String& refusal = {});

    OscOutputNode* outputNode = nullptr;
    bool portDragging = false, portMovedInDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscOutputEditorPanel)
};

} // namespace orvel
