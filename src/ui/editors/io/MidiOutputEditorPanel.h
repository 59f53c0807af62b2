#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class MidiOutputNode;

/** The editor of a MIDI Output node: the output port it plays to, the channel notes are forced
    onto ("From note" keeps each note's own), MIDI beat clock on or off, and whether the node is
    connected. The port list comes from MidiDeviceLists and is refilled at construction, by
    "Refresh" and by setNode; a pick stores the identifier shown at the last refresh when that
    port is still listed, whatever its position now. Every change reports an edit that takes an
    undo snapshot. Message thread only. */
class MidiOutputEditorPanel : public NodeEditorPanel
{
public:
    static constexpr int fromNoteItemId = 17;

    explicit MidiOutputEditorPanel (CompositionNode* nodeToShow);
    ~MidiOutputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 176; }
    void resized() override;

    void refreshDeviceList();
    void updateFromNode();

    MidiOutputNode* getMidiOutputNode() const noexcept { return outputNode; }

    juce::Label deviceCaption { {}, "MIDI Device" };
    juce::ComboBox deviceList;
    juce::TextButton refreshButton { "Refresh" };
    juce::Label channelCaption { {}, "Channel" };
    juce::ComboBox channelList;
    juce::ToggleButton clockToggle { "Send MIDI Clock" };
    juce::Label statusLabel;

private:
    void deviceChosen();
    void channelChosen();
    void clockClicked();

    MidiOutputNode* outputNode = nullptr;
    juce::StringArray shownIdentifiers;   // the ports listed at the last refresh, by item id - 1

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOutputEditorPanel)
};

} // namespace orvel
