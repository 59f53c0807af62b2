/*
 * Drives the splitter's editor through its count list and its per-output channel lists, and checks
 * the node's saved fields, the rows shown and the panel's height. A change of the count rebuilds
 * the rows and asks for a new layout, so the tests look the row lists up again after each change.
 * Item ids in the row lists are one above the channel they store.
 */
#include "ui/editors/io/MidiIoEditorTestKit.h"

#include "composition/nodes/io/MidiSplitterNode.h"
#include "ui/editors/io/MidiSplitterEditorPanel.h"

namespace orvel::test::midiSplitterEditorTest
{

using Changes = std::vector<std::string>;

struct MidiSplitterEditor : MidiIoEditorFixture<MidiSplitterEditorPanel>
{
    MidiSplitterEditorPanel& open() { return showPanel (&node, 500, 600); }

    // Id 0 means no selection in a JUCE combo box, so "Omni" (channel 0) has id 1 and a list with
    // nothing selected would give -1 here. The panel must be open.
    std::vector<int> shownChannels() const
    {
        std::vector<int> out;
        for (const auto& list : panel->rowChannelLists)
            out.push_back (list->getSelectedId() - 1);
        return out;
    }

    ~MidiSplitterEditor() override { closePanel(); }   // the panel goes before the node it shows

    MidiSplitterNode node;
};

TEST_F (MidiSplitterEditor, EachControlWritesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    int layoutRequests = 0;
    p.onResizeRequested = [&] { ++layoutRequests; };
    NodeTreeWatch watch (node);

    std::vector<std::pair<std::string, std::function<void()>>> moves;
    moves.emplace_back ("numPorts", [&] { stepList (p.countList); });
    // The fifth row does not exist while this table is built, so each move finds its list only
    // when it runs; k is captured by value because the loop is over by then.
    for (int k = 0; k < 5; ++k)   // the rows as they are after the count went to 5
        moves.emplace_back ("portChannels", [&, k] { stepList (*p.rowChannelLists[(size_t) k]); });

    for (const auto& [field, move] : moves)
    {
        SCOPED_TRACE (field);
        watch.reset();
        recorder->clear();
        move();
        // All rows write the same "portChannels" property, so this cannot tell one row from
        // another; the channel check after the loop does.
        EXPECT_EQ (watch.changes(), Changes { field });
        EXPECT_EQ (reports(), std::vector<bool> { true });
    }
    EXPECT_EQ (node.getNumPorts(), 5);
    // Output k + 1 starts on channel k + 1 and is stepped once, so 1 to 5 become 2 to 6. Only the
    // count step asks for a layout.
    EXPECT_EQ (shownChannels(), (std::vector<int> { 2, 3, 4, 5, 6 }));
    EXPECT_EQ (layoutRequests, 1);
}

TEST_F (MidiSplitterEditor, HeightsFollowTheNumberOfOutputs)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (p.countList.getText(), "4");
    EXPECT_EQ (shownChannels(), (std::vector<int> { 1, 2, 3, 4 }));

    int layoutRequests = 0;
    p.onResizeRequested = [&] { ++layoutRequests; };
    // The panel opens on 4, so starting with 1 makes each entry, 4 included, a real change and
    // gives four layout requests. The heights run from 144 for one output to 564 for sixteen.
    for (const int count : { 1, 4, 9, 16 })
    {
        p.countList.setSelectedId (count, juce::sendNotificationSync);
        EXPECT_EQ (p.getPreferredHeight(), 116 + 28 * count);
        EXPECT_EQ ((int) p.rowChannelLists.size(), count);
        EXPECT_EQ (p.rowCaptions.back()->getText(), "Out " + juce::String (count));
        EXPECT_EQ (p.rowChannelLists.back()->getTitle(), "Output " + juce::String (count) + " Channel");
    }
    EXPECT_EQ (layoutRequests, 4);

    // Without a node there are no rows, yet the height stays that of four outputs: 116 + 28 * 4 =
    // 228.
    p.setNode (nullptr);
    EXPECT_EQ (p.getPreferredHeight(), 228);
    EXPECT_TRUE (p.rowChannelLists.empty());
    EXPECT_TRUE (p.countList.isVisible() && p.hintLabel.isVisible());
}

// Lowering the count keeps the channels of the outputs that go; raising it shows them again.
TEST_F (MidiSplitterEditor, EightToTwoToEightKeepsOutputsThreeToEight)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    p.countList.setSelectedId (8, juce::sendNotificationSync);
    const int chosen[] = { 1, 0, 16, 9, 5, 0, 12, 3 };   // item ids are channel + 1; 1 is "Omni"
    for (int k = 0; k < 8; ++k)
        p.rowChannelLists[(size_t) k]->setSelectedId (chosen[k] + 1, juce::sendNotificationSync);

    // Only { 1, 0 } stays in view; the later raise to 8 must bring back 16, 9, 5, 0, 12 and 3, not
    // the channels the rows opened with.
    p.countList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (shownChannels(), (std::vector<int> { 1, 0 }));
    p.countList.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (shownChannels(), std::vector<int> (std::begin (chosen), std::end (chosen)));
    EXPECT_EQ (p.rowChannelLists[1]->getText(), "Omni");
    EXPECT_TRUE (node.portAcceptsChannel (1, 13));   // Omni passes every channel
    // Port 2 is the third output, set to channel 16 above, so it turns channel 15 away.
    EXPECT_FALSE (node.portAcceptsChannel (2, 15));
}

} // namespace orvel::test::midiSplitterEditorTest
