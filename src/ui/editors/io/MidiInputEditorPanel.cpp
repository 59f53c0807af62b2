/*
 * Connects a device list and a channel list to one MIDI input node. refreshDeviceList fills the
 * box and shownIdentifiers from the same query, and updateFromNode then selects the node's device
 * and explains its state. That order matters, because filling the box drops its selection. Picks
 * go through deviceChosen and channelChosen, which write to the node before reporting the edit.
 */
#include "ui/editors/io/MidiInputEditorPanel.h"

#include "composition/midi/MidiPortResolver.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "ui/editors/io/MidiDeviceLists.h"
#include "ui/editors/io/MidiEditorStyle.h"

namespace orvel
{

namespace
{
// Searches from the end, so of several entries with the same identifier the last one is found.
// Gives -1 for no match or an empty list.
int lastIndexOfPort (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (int i = devices.size(); --i >= 0;)
        if (devices.getReference (i).identifier == identifier)
            return i;
    return -1;
}
} // namespace

MidiInputEditorPanel::MidiInputEditorPanel (CompositionNode* nodeToShow) : NodeEditorPanel (nodeToShow)
{
    inputNode = dynamic_cast<MidiInputNode*> (nodeToShow);

    MidiEditorStyle::caption (deviceCaption);
    MidiEditorStyle::caption (channelCaption);
    MidiEditorStyle::hint (explanationLabel);

    // The node's channel 0 means all channels, so ids are the channel plus one: "All" is 1 and
    // channel 16 is 17.
    channelList.addItem ("All", 1);
    for (int channel = 1; channel <= 16; ++channel)
        channelList.addItem (juce::String (channel), channel + 1);

    channelList.setTitle ("MIDI Channel");
    deviceList.setTitle ("MIDI Input Device");
    refreshButton.setTitle ("Refresh Devices");

    deviceList.onChange = [this] { deviceChosen(); };
    // The refresh clears the selection, so the node's device has to be selected again afterwards.
    refreshButton.onClick = [this]
    {
        refreshDeviceList();
        updateFromNode();
    };
    channelList.onChange = [this] { channelChosen(); };

    for (auto* child : std::initializer_list<juce::Component*> { &deviceCaption, &deviceList, &refreshButton, &channelCaption,
                                                                 &channelList, &explanationLabel })
        addAndMakeVisible (child);

    refreshDeviceList();
    updateFromNode();
}

MidiInputEditorPanel::~MidiInputEditorPanel() = default;

void MidiInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    inputNode = dynamic_cast<MidiInputNode*> (newNode);
    // Needs inputNode set first, since the new node's stored device decides whether the
    // placeholder is added.
    refreshDeviceList();
    updateFromNode();
}

void MidiInputEditorPanel::refreshDeviceList()
{
    // Box and identifiers are emptied and refilled together, because deviceChosen turns an item id
    // back into an index: the port at index 3 has id 5.
    deviceList.clear (juce::dontSendNotification);
    shownIdentifiers.clear();
    deviceList.addItem ("All devices", allDevicesItemId);

    const auto devices = MidiDeviceLists::inputs();
    for (int i = 0; i < devices.size(); ++i)
    {
        deviceList.addItem (devices.getReference (i).name, firstDeviceItemId + i);
        shownIdentifiers.add (devices.getReference (i).identifier);
    }

    // An empty midiDevice means "All devices" and needs no placeholder. Otherwise it is added when
    // the port the node resolves to is not in the list just read.
    if (inputNode != nullptr && inputNode->midiDevice.isNotEmpty()
        && lastIndexOfPort (devices, inputNode->resolveDevice (devices)) < 0)
    {
        deviceList.addItem ("(not connected)", notConnectedItemId);
        deviceList.setItemEnabled (notConnectedItemId, false);
    }
}

void MidiInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
        return;

    channelList.setSelectedId (juce::jlimit (0, 16, (int) inputNode->midiChannel) + 1, juce::dontSendNotification);

    if (inputNode->midiDevice.isEmpty())
    {
        deviceList.setSelectedId (allDevicesItemId, juce::dontSendNotification);
        explanationLabel.setText ("Receives from every device enabled in MIDI Settings.", juce::dontSendNotification);
        return;
    }

    // This is a new query, so its order can differ from that of the box. The match is therefore
    // carried over by identifier: a port now at index 0 that was third at the last refresh selects
    // id 4.
    const auto devices = MidiDeviceLists::inputs();
    const int index = lastIndexOfPort (devices, inputNode->resolveDevice (devices));
    const int shownIndex = index >= 0 ? shownIdentifiers.indexOf (devices.getReference (index).identifier) : -1;
    if (shownIndex >= 0)
    {
        deviceList.setSelectedId (firstDeviceItemId + shownIndex, juce::dontSendNotification);
        explanationLabel.setText ("Listening to this device only. It must also be enabled in MIDI Settings.",
                                  juce::dontSendNotification);
        return;
    }

    // Absent (or listed only since the last refresh): the placeholder shows until "Refresh".
    if (deviceList.indexOfItemId (notConnectedItemId) < 0)
    {
        // Added only if refreshDeviceList has not done so already, as item ids in a ComboBox must
        // be unique.
        deviceList.addItem ("(not connected)", notConnectedItemId);
        deviceList.setItemEnabled (notConnectedItemId, false);
    }
    deviceList.setSelectedId (notConnectedItemId, juce::dontSendNotification);
    explanationLabel.setText ("This node's device is not connected. Its setting is kept, and notes resume when the "
                              "device is plugged back in.",
                              juce::dontSendNotification);
}

void MidiInputEditorPanel::deviceChosen()
{
    if (inputNode == nullptr)
        return;

    const int id = deviceList.getSelectedId();
    if (id == allDevicesItemId)
    {
        // An empty identifier is how the node stores "All devices".
        inputNode->midiDevice = {};
        inputNode->midiDeviceName = {};
    }
    else if (id >= firstDeviceItemId && id - firstDeviceItemId < shownIdentifiers.size())
    {
        // The port the user saw at the last refresh, wherever the system lists it now.
        const auto identifier = shownIdentifiers[id - firstDeviceItemId];
        // The lookup in a new query also serves as the test that the port still exists: an empty
        // name means it does not.
        const auto name = MidiPortResolver::nameOf (MidiDeviceLists::inputs(), identifier);
        if (name.isEmpty())
        {
            // Gone since the list was filled: show what is there now and store nothing.
            refreshDeviceList();
            updateFromNode();
            return;
        }
        inputNode->midiDevice = identifier;
        inputNode->midiDeviceName = name;
    }
    else
    {
        // Reached with no selection or an id outside the shown ports. The box goes back to the
        // node's setting and no edit is reported.
        updateFromNode();
        return;
    }

    // Brings the explanation text in line with the device just stored.
    updateFromNode();
    if (onNodeChanged)
        onNodeChanged (true);
}

void MidiInputEditorPanel::channelChosen()
{
    if (inputNode == nullptr)
        return;

    // Id 1 gives 0 for "All" and id 17 gives channel 16. No selection gives -1, which the clamp
    // makes 0.
    inputNode->midiChannel = juce::jlimit (0, 16, channelList.getSelectedId() - 1);
    if (onNodeChanged)
        onNodeChanged (true);
}

void MidiInputEditorPanel::resized()
{
    NodeEditorPanel::resized();

    auto area = getContentBounds().reduced (8, 4);
    auto row = area.removeFromTop (24);
    deviceCaption.setBounds (row.removeFromLeft (80));
    // The button and gap are taken from the right first, so the list gets the rest: of a 300 pixel
    // row, 80 go to the caption, 64 to button and gap, and 156 to the list.
    refreshButton.setBounds (row.removeFromRight (60));
    row.removeFromRight (4);
    deviceList.setBounds (row);

    area.removeFromTop (6);
    row = area.removeFromTop (24);
    channelCaption.setBounds (row.removeFromLeft (80));
    channelList.setBounds (row.removeFromLeft (80));

    area.removeFromTop (8);
    explanationLabel.setBounds (area.removeFromTop (36));
}

} // namespace orvel
