#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

class MidiInputNode;

/** The editor of a MIDI Input node: the device it listens to ("All devices" or one port) and
    the channel ("All" or 1..16). The port list comes from MidiDeviceLists; a stored port that is
    absent shows as the disabled "(not connected)" item and stays stored. A pick stores the
    identifier (and name) of the port shown at the last refresh when that port is still listed.
    Every change reports an edit that takes an undo snapshot. Message thread only. */
class MidiInputEditorPanel : public NodeEditorPanel
{
public:
    static constexpr int allDevicesItemId = 1, firstDeviceItemId = 2, notConnectedItemId = 900;

    explicit MidiInputEditorPanel (CompositionNode* nodeToShow);
    ~MidiInputEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override { return 162; }
    void resized() override;

    void refreshDeviceList();
    void updateFromNode();

    juce::Label deviceCaption { {}, "MIDI Device" };
    juce::ComboBox deviceList;
    juce::TextButton refreshButton { "Refresh" };
    juce::Label channelCaption { {}, "Channel" };
    juce::ComboBox channelList;
    juce::Label explanationLabel;

private:
    void deviceChosen();
    void channelChosen();

    MidiInputNode* inputNode = nullptr;
    juce::StringArray shownIdentifiers;   // the ports listed at the last refresh, by item id - 2

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputEditorPanel)
};

} // namespace orvel
