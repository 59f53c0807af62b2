/*
 * Checks how the MIDI input editor presents and stores a node's device and channel while the set
 * of ports changes. The list helper replaces the ports the panel can see, before opening or
 * between opening and a pick. A node stores a port's identifier and its name, and the tests follow
 * both through picks, reordering, renumbering and unplugging. Picks that store something are
 * reported to the recorder as a single undo step; opening and "Refresh" report nothing.
 */
#include "ui/editors/io/MidiIoEditorTestKit.h"

#include "composition/nodes/io/MidiInputNode.h"
#include "ui/editors/io/MidiInputEditorPanel.h"

namespace orvel::test::midiInputEditorTest
{

using Changes = std::vector<std::string>;

struct MidiInputEditor : MidiIoEditorFixture<MidiInputEditorPanel>
{
    MidiInputEditor() { list ({ { "Keys", "20-0" }, { "Pads", "24-0" } }); }

    // Replaces the whole set of ports. An open panel keeps the items it was filled with until it
    // reads the ports again.
    void list (const std::vector<std::pair<const char*, const char*>>& present)
    {
        ports.inputs.clear();
        for (const auto& [name, identifier] : present)
            ports.inputs.add ({ name, identifier });
    }

    MidiInputEditorPanel& open (int width = 500) { return showPanel (&node, width, 162); }

    // Closes the panel in the body because the node, a member, is destroyed before the base class
    // gets its turn.
    ~MidiInputEditor() override { closePanel(); }   // the panel goes before the node it shows

    MidiInputNode node;
};

TEST_F (MidiInputEditor, EachControlWritesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    NodeTreeWatch watch (node);

    // From "All devices" one step leads to the first port, which stores identifier and name
    // together; from "All" one step leads to channel 1. The refresh row expects no field change
    // and no report.
    expectControlTable (watch, {
        { "device", [&] { stepList (p.deviceList); }, { "midiDevice", "midiDeviceName" }, { true } },
        { "channel", [&] { stepList (p.channelList); }, { "midiChannel" }, { true } },
        { "refresh", [&] { click (p.refreshButton); }, {}, {} },
    });
    EXPECT_EQ (node.midiDevice, "20-0");
    EXPECT_EQ (node.midiDeviceName, "Keys");
    EXPECT_EQ (node.midiChannel, 1);
}

TEST_F (MidiInputEditor, OpeningShowsTheNodeAndReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    for (const int width : { 100, 500, 1400 })
    {
        auto& p = open (width);
        // Setting the same node again must be as silent as opening it.
        p.setNode (&node);
        EXPECT_EQ (p.getPreferredHeight(), 162);
        EXPECT_EQ (p.deviceList.getText(), "All devices");
        EXPECT_EQ (p.channelList.getText(), "All");
        EXPECT_EQ (p.explanationLabel.getText(), "Receives from every device enabled in MIDI Settings.");
    }
    EXPECT_TRUE (reports().empty());
}

TEST_F (MidiInputEditor, ChannelItemsStoreTheirChannel)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Item ids are the stored channel plus one, because 0 stands for all channels and a ComboBox
    // keeps id 0 for no selection: item 1 stores 0, item 17 stores 16.
    const std::pair<int, int> cases[] = { { 17, 16 }, { 1, 0 }, { 2, 1 }, { 11, 10 } };
    for (const auto& [item, stored] : cases)
    {
        p.channelList.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (node.midiChannel, stored) << item;
    }
}

// The device list's states, and what a pick stores when the system's list changed since it was filled.
TEST_F (MidiInputEditor, DeviceListEdgeCases)
{
    ASSERT_TRUE (displayAvailable());
    const juce::String notConnected = "This node's device is not connected. Its setting is kept, and notes resume when "
                                      "the device is plugged back in.";
    const juce::String listening = "Listening to this device only. It must also be enabled in MIDI Settings.";

    struct Case
    {
        const char* what;
        const char* storedId;
        const char* storedName;
        // The ports present when the panel fills its list, and those present when the pick is
        // made.
        std::vector<std::pair<const char*, const char*>> shown, atPick;
        int pickedItem;   // 0: no pick
        const char* expectedId;
        const char* listText;
        juce::String explanation;
        bool reported;
    };
    // Item 1 is "All devices", so ports start at 2 and item 3 is the second port shown. After the
    // reordering that is still "Pads", 24-0, although "Keys" now comes second. In the renumbered
    // row identifier 20-0 belongs to "Pads", yet the list shows "Keys", because the stored name
    // decides; opening leaves the stored 20-0 as it is.
    const Case cases[] = {
        { "unplugged before opening", "30-0", "Mono", { { "Keys", "20-0" } }, { { "Keys", "20-0" } }, 0, "30-0",
          "(not connected)", notConnected, false },
        { "no devices at all", "30-0", "Mono", {}, {}, 0, "30-0", "(not connected)", notConnected, false },
        { "two ports of one name told apart by identifier", "", "", { { "Keys", "20-0" }, { "Keys", "24-0" } },
          { { "Keys", "20-0" }, { "Keys", "24-0" } }, 3, "24-0", "Keys", listening, true },
        { "list reordered before the pick: the port shown is stored", "", "", { { "Keys", "20-0" }, { "Pads", "24-0" } },
          { { "Pads", "24-0" }, { "Keys", "20-0" } }, 3, "24-0", "Pads", listening, true },
        { "the port picked has gone: nothing stored", "", "", { { "Keys", "20-0" }, { "Pads", "24-0" } },
          { { "Keys", "20-0" } }, 3, "", "All devices", "Receives from every device enabled in MIDI Settings.", false },
        { "renumbered: the stored name's port is shown", "20-0", "Keys", { { "Pads", "20-0" }, { "Keys", "24-0" } },
          { { "Pads", "20-0" }, { "Keys", "24-0" } }, 0, "20-0", "Keys", listening, false },
        { "\"All devices\" clears the stored port", "30-0", "Mono", { { "Keys", "20-0" } }, { { "Keys", "20-0" } }, 1, "",
          "All devices", "Receives from every device enabled in MIDI Settings.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        node.midiDevice = c.storedId;
        node.midiDeviceName = c.storedName;
        list (c.shown);
        auto& p = open();
        list (c.atPick);
        if (c.pickedItem > 0)
            p.deviceList.setSelectedId (c.pickedItem, juce::sendNotificationSync);

        EXPECT_EQ (node.midiDevice, juce::String (c.expectedId));
        EXPECT_EQ (p.deviceList.getText(), juce::String (c.listText));
        EXPECT_EQ (p.explanationLabel.getText(), c.explanation);
        // A pick that stores something gives exactly one undo step; a pick of a vanished port
        // gives no report at all.
        EXPECT_EQ (reports(), c.reported ? std::vector<bool> { true } : std::vector<bool>());
        if (juce::String (c.listText) == "(not connected)")
        {
            // Disabled, so the placeholder can be seen but not picked as a device.
            EXPECT_FALSE (p.deviceList.isItemEnabled (MidiInputEditorPanel::notConnectedItemId));
        }
    }

    // The placeholder goes at the next "Refresh" once "All devices" is chosen.
    node.midiDevice = "30-0";
    // The ports are still those of the last row, just "Keys" at 20-0, so 30-0 is absent and
    // opening adds the placeholder.
    auto& p = open();
    p.deviceList.setSelectedId (MidiInputEditorPanel::allDevicesItemId, juce::sendNotificationSync);
    // The pick itself leaves the items alone; the list is rebuilt by the click that follows, after
    // which the index is negative.
    EXPECT_GE (p.deviceList.indexOfItemId (MidiInputEditorPanel::notConnectedItemId), 0);
    click (p.refreshButton);
    EXPECT_LT (p.deviceList.indexOfItemId (MidiInputEditorPanel::notConnectedItemId), 0);
}

} // namespace orvel::test::midiInputEditorTest
