#include "ui/editors/io/MidiIoEditorTestKit.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "ui/editors/io/MidiOutputEditorPanel.h"

namespace orvel::test::midiOutputEditorTest
{

using Changes = std::vector<std::string>;

struct MidiOutputEditor : MidiIoEditorFixture<MidiOutputEditorPanel>
{
    MidiOutputEditor()
    {
        plug ({ { "Keys", "20-0" }, { "Pads", "24-0" }, { "Drums", "28-0" } });
        node = std::make_unique<MidiOutputNode> (provider);
    }

    /** Sets what the system lists, in order, for the node and the editor alike. */
    void plug (const std::vector<std::pair<const char*, const char*>>& list)
    {
        for (const auto& info : ports.outputs)
            provider->unplug (info.identifier);
        ports.outputs.clear();
        for (const auto& [name, identifier] : list)
        {
            provider->plugIn (identifier, name);
            ports.outputs.add ({ name, identifier });
        }
    }

    /** What a list shows: its item's text, or its text for no selection. */
    static juce::String shownText (const juce::ComboBox& box)
    {
        return box.getSelectedId() == 0 ? box.getTextWhenNothingSelected() : box.getText();
    }

    MidiOutputEditorPanel& open (int width = 500) { return showPanel (node.get(), width, 176); }

    ~MidiOutputEditor() override { closePanel(); }

    std::shared_ptr<FakeMidiOutputDeviceProvider> provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    std::unique_ptr<MidiOutputNode> node;
};

// Every control, moved by the keyboard or the mouse, writes exactly its own field and reports one
// edit that takes a snapshot; "Refresh" writes and reports nothing.
TEST_F (MidiOutputEditor, EachControlWritesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    node->setDeviceIdentifier ("20-0");
    auto& p = open();
    NodeTreeWatch watch (*node);

    expectControlTable (watch, {
        { "device", [&] { stepList (p.deviceList); }, { "deviceIdentifier", "deviceName" }, { true } },
        { "channel", [&] { stepList (p.channelList); }, { "midiChannel" }, { true } },
        { "clock", [&] { click (p.clockToggle); }, { "sendClock" }, { true } },
        { "refresh", [&] { click (p.refreshButton); }, {}, {} },
    });
    EXPECT_EQ (node->getDeviceIdentifier(), "24-0");
    EXPECT_TRUE (node->isDeviceOpen());
    EXPECT_TRUE (node->isSendingClock());
}

TEST_F (MidiOutputEditor, OpeningShowsTheNodeAndReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    node->setDeviceIdentifier ("24-0");
    node->setMidiChannel (0);
    node->setSendClock (true);
    NodeTreeWatch watch (*node);

    for (const int width : { 120, 500, 1400 })
    {
        auto& p = open (width);
        p.setNode (node.get());
        EXPECT_EQ (p.getPreferredHeight(), 176) << width;
        EXPECT_EQ (p.deviceList.getText(), "Pads");
        EXPECT_EQ (p.channelList.getText(), "From note");
        EXPECT_TRUE (p.clockToggle.getToggleState());
        EXPECT_EQ (p.statusLabel.getText(), "Connected");
        EXPECT_EQ (p.statusLabel.findColour (juce::Label::textColourId), ThemePalette::getSuccessColour());
    }
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (watch.changes().empty());
}

TEST_F (MidiOutputEditor, ChannelItemsStoreTheirChannel)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const std::pair<int, int> cases[] = { { MidiOutputEditorPanel::fromNoteItemId, 0 }, { 16, 16 }, { 1, 1 }, { 9, 9 } };
    for (const auto& [item, stored] : cases)
    {
        p.channelList.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (node->getMidiChannel(), stored) << item;
    }
}

// The device list's states and what a pick stores when the system's list changed since it was filled.
TEST_F (MidiOutputEditor, DeviceListEdgeCases)
{
    ASSERT_TRUE (displayAvailable());
    const juce::String longName = juce::String::repeatedString ("Very long port name ", 15);

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> shown;    // listed when the panel opens
        std::vector<std::pair<const char*, const char*>> atPick;   // listed when the user picks
        int pickedItem;                                                     // 0: no pick
        const char* stored;                                                 // the node's identifier afterwards
        const char* listText;
        bool reported;
    };
    const Case cases[] = {
        { "no devices", {}, {}, 0, "20-0", "(No devices found)", false },
        { "stored device absent", { { "Pads", "24-0" } }, { { "Pads", "24-0" } }, 0, "20-0", "Select a device...", false },
        { "list reordered before the pick: the port shown is stored", { { "Keys", "20-0" }, { "Pads", "24-0" } },
          { { "Pads", "24-0" }, { "Keys", "20-0" } }, 2, "24-0", "Pads", true },
        { "list shortened before the pick: the port shown is stored", { { "Keys", "20-0" }, { "Drums", "28-0" } },
          { { "Drums", "28-0" } }, 2, "28-0", "Drums", true },
        { "the port picked has gone: nothing stored, the list redrawn", { { "Keys", "20-0" }, { "Pads", "24-0" } },
          { { "Keys", "20-0" } }, 2, "20-0", "Keys", false },
        { "renumbered: the stored name's port is shown", { { "Pads", "20-0" }, { "Keys", "24-0" } },
          { { "Pads", "20-0" }, { "Keys", "24-0" } }, 0, "24-0", "Keys", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closePanel();   // the panel goes before the node it shows
        plug ({ { "Keys", "20-0" } });
        node = std::make_unique<MidiOutputNode> (provider);
        node->setDeviceIdentifier ("20-0");
        plug (c.shown);
        node->restoreState (node->saveState());   // what a project load does with this list
        auto& p = open();
        plug (c.atPick);
        if (c.pickedItem > 0)
            p.deviceList.setSelectedId (c.pickedItem, juce::sendNotificationSync);

        EXPECT_EQ (node->getDeviceIdentifier(), juce::String (c.stored));
        EXPECT_EQ (shownText (p.deviceList), juce::String (c.listText));
        EXPECT_EQ (reports(), c.reported ? std::vector<bool> { true } : std::vector<bool>());
        if (ports.outputs.isEmpty())
        {
            ASSERT_EQ (p.deviceList.getNumItems(), 1);
            EXPECT_FALSE (p.deviceList.isItemEnabled (1));
            EXPECT_EQ (p.deviceList.getSelectedId(), 0);
        }
    }

    // An absent device shows "Disconnected"; plugged in and refreshed it is selected again while
    // the status keeps its text until the node is shown anew.
    closePanel();
    plug ({ { "Pads", "24-0" } });
    node = std::make_unique<MidiOutputNode> (provider);
    node->setDeviceIdentifier ("20-0");
    auto& p = open();
    EXPECT_EQ (p.statusLabel.getText(), "Disconnected");
    plug ({ { "Pads", "24-0" }, { "Keys", "20-0" } });
    node->checkDevice();
    click (p.refreshButton);
    EXPECT_EQ (p.deviceList.getText(), "Keys");
    EXPECT_EQ (p.statusLabel.getText(), "Disconnected");
    p.setNode (node.get());
    EXPECT_EQ (p.statusLabel.getText(), "Connected");

    // Long names are listed whole and picked like any other.
    plug ({ { "Keys", "20-0" }, { longName.toRawUTF8(), "32-0" } });
    click (p.refreshButton);
    p.deviceList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (node->getDevicePortName(), longName);
    EXPECT_EQ (node->getDeviceIdentifier(), "32-0");
    EXPECT_EQ (p.deviceList.getItemText (1), longName);
}

} // namespace orvel::test::midiOutputEditorTest
