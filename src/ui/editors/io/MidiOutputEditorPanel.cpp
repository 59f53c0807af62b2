/*
 * Lets the user set the port, channel and clock switch of one MIDI output node, and shows whether
 * it is connected. The work of showing a node is split: refreshDeviceList fills the port list and
 * selects the stored port, while updateFromNode sets the channel, the clock toggle and the status
 * line. Both run when a node is shown. The three handlers write to the node and then report the
 * edit, and they do nothing without a node.
 */
#include "ui/editors/io/MidiOutputEditorPanel.h"

#include "composition/midi/MidiPortResolver.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "ui/editors/io/MidiDeviceLists.h"
#include "ui/editors/io/MidiEditorStyle.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

MidiOutputEditorPanel::MidiOutputEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    outputNode = dynamic_cast<MidiOutputNode*> (nodeToShow);

    MidiEditorStyle::caption (deviceCaption);
    MidiEditorStyle::caption (channelCaption);
    MidiEditorStyle::hint (statusLabel);

    // Ids 1 to 16 are the channels themselves and 0 cannot be an item id, so "From note", which
    // the node stores as 0, takes 17.
    channelList.addItem ("From note", fromNoteItemId);
    for (int channel = 1; channel <= 16; ++channel)
        channelList.addItem (juce::String (channel), channel);

    deviceList.setTitle ("MIDI Output Device");
    refreshButton.setTitle ("Refresh Devices");
    channelList.setTitle ("MIDI Channel");
    clockToggle.setTitle ("Send MIDI Clock");
    clockToggle.setTooltip ("Send MIDI beat clock (24 PPQN, Start/Stop/Continue, Song Position) on this device, "
                            "following Orvel's tempo - drift included. Several outputs on one device share one clock.");

    deviceList.onChange = [this] { deviceChosen(); };
    // Needs no updateFromNode for the selection, because refreshDeviceList selects the stored port
    // itself.
    refreshButton.onClick = [this] { refreshDeviceList(); };
    channelList.onChange = [this] { channelChosen(); };
    clockToggle.onClick = [this] { clockClicked(); };

    for (auto* child : std::initializer_list<juce::Component*> { &deviceCaption, &deviceList, &refreshButton, &channelCaption,
                                                                 &channelList, &clockToggle, &statusLabel })
        addAndMakeVisible (child);

    refreshDeviceList();
    updateFromNode();
}

MidiOutputEditorPanel::~MidiOutputEditorPanel() = default;

void MidiOutputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    outputNode = dynamic_cast<MidiOutputNode*> (newNode);
    // Runs after outputNode is replaced, since it looks up that node's stored port.
    refreshDeviceList();
    updateFromNode();
}

void MidiOutputEditorPanel::refreshDeviceList()
{
    // The box and shownIdentifiers are refilled from one query so that the item with id n stays
    // the identifier at index n - 1.
    deviceList.clear (juce::dontSendNotification);
    shownIdentifiers.clear();

    const auto devices = MidiDeviceLists::outputs();
    for (int i = 0; i < devices.size(); ++i)
    {
        deviceList.addItem (devices.getReference (i).name, i + 1);
        shownIdentifiers.add (devices.getReference (i).identifier);
    }

    if (devices.isEmpty())
    {
        // The placeholder shares id 1 with a first real port, but shownIdentifiers is empty here,
        // so the range test in deviceChosen turns it away.
        deviceList.addItem ("(No devices found)", 1);
        deviceList.setItemEnabled (1, false);
        deviceList.setTextWhenNothingSelected ("(No devices found)");
        return;
    }

    deviceList.setTextWhenNothingSelected ("Select a device...");
    if (outputNode == nullptr)
        return;

    // The stored identifier and port name are resolved against the current ports. If the result is
    // empty or not listed, nothing is selected and the box shows "Select a device...".
    const auto stored = MidiPortResolver::resolve (devices, outputNode->getDeviceIdentifier(), outputNode->getDevicePortName());
    const int index = shownIdentifiers.indexOf (stored);
    if (stored.isNotEmpty() && index >= 0)
        deviceList.setSelectedId (index + 1, juce::dontSendNotification);
}

void MidiOutputEditorPanel::updateFromNode()
{
    if (outputNode == nullptr)
        return;

    const int channel = outputNode->getMidiChannel();
    channelList.setSelectedId (channel == 0 ? fromNoteItemId : channel, juce::dontSendNotification);
    clockToggle.setToggleState (outputNode->isSendingClock(), juce::dontSendNotification);

    // Either sign is enough: the node reports an open device, or it has a published song queue.
    const bool connected = outputNode->isDeviceOpen() || outputNode->getPublishedSongQueue() != nullptr;
    statusLabel.setText (connected ? "Connected" : "Disconnected", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, connected ? ThemePalette::getSuccessColour()
                                                                : ThemePalette::getSecondaryTextColour());
}

void MidiOutputEditorPanel::deviceChosen()
{
    if (outputNode == nullptr)
        return;

    const int id = deviceList.getSelectedId();
    // Valid ids run from 1 to the number of ports shown. This stops both an empty selection and
    // the "(No devices found)" item.
    if (id <= 0 || id > shownIdentifiers.size())
        return;

    // The port the user saw at the last refresh, wherever the system lists it now.
    const auto identifier = shownIdentifiers[id - 1];
    const auto devices = MidiDeviceLists::outputs();
    // Looks the port up by identifier in a new query, so a changed order does no harm, and an
    // empty name shows that the port is gone.
    const auto name = MidiPortResolver::nameOf (devices, identifier);
    if (name.isEmpty())
    {
        // Gone since the list was filled: show what is there now and store nothing.
        refreshDeviceList();
        // The refresh has already selected the node's stored port again if it is listed. The node
        // is unchanged, so no edit is reported.
        return;
    }

    outputNode->setDeviceIdentifier (identifier, name);
    // Follows the store so that the status line is read from the node after its port was set.
    updateFromNode();
    if (onNodeChanged)
        onNodeChanged (true);
}

void MidiOutputEditorPanel::channelChosen()
{
    if (outputNode == nullptr)
        return;

    const int id = channelList.getSelectedId();
    // Id 17 becomes 0, which keeps each note's own channel; ids 1 to 16 are stored as they are.
    outputNode->setMidiChannel (id == fromNoteItemId ? 0 : juce::jlimit (0, 16, id));
    if (onNodeChanged)
        onNodeChanged (true);
}

void MidiOutputEditorPanel::clockClicked()
{
    if (outputNode == nullptr)
        return;

    // The button has already flipped when onClick runs, so this reads the new state.
    outputNode->setSendClock (clockToggle.getToggleState());
    if (onNodeChanged)
        onNodeChanged (true);
}

void MidiOutputEditorPanel::resized()
{
    NodeEditorPanel::resized();

    auto area = getContentBounds().reduced (8, 4);
    auto row = area.removeFromTop (24);
    deviceCaption.setBounds (row.removeFromLeft (80));
    // The 64 kept back are the 4 pixel gap and the 60 pixel button. With 300 left after the
    // caption the list gets 236, and with 400 it stops at 280. The outer jmax keeps the width from
    // going negative in a row narrower than 64.
    deviceList.setBounds (row.removeFromLeft (juce::jmax (0, juce::jmin (280, row.getWidth() - 64))));
    row.removeFromLeft (4);
    refreshButton.setBounds (row.removeFromLeft (60));

    area.removeFromTop (6);
    row = area.removeFromTop (24);
    channelCaption.setBounds (row.removeFromLeft (80));
    channelList.setBounds (row.removeFromLeft (60));

    area.removeFromTop (6);
    clockToggle.setBounds (area.removeFromTop (24).removeFromLeft (180));

    area.removeFromTop (8);
    statusLabel.setBounds (area.removeFromTop (20));
}

} // namespace orvel
