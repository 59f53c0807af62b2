/*
 * Drives three MIDI nodes directly, with no real port: the input node's filter and live note
 * intake, the splitter's table of port channels, and the controller sender's tick. Inputs go in
 * through public fields and setters, and results are read back from return values, activity counts
 * or a recording callback. Saved state is tested by taking a tree from one node, changing a
 * property or passing the tree through XML, and restoring it into another node. Table cases build
 * a fresh node each time, so nothing stored by one case reaches the next.
 */
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace midiNodesTest
{

using orvel::MidiCCOutNode;
using orvel::MidiInputNode;
using orvel::MidiSplitterNode;

namespace
{
// Attribute values come back from XML as text, so a restore that passes here has to read "7" as
// well as the integer 7.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// Starts from a default node's saved tree, so the tree type and the other keys stay valid and a
// case differs just in the keys it names. A void value removes its key, which is how a case
// describes a property missing from the saved state.
template <typename Node>
juce::ValueTree treeWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto tree = Node().saveState();
    for (const auto& [key, value] : properties)
    {
        if (value.isVoid())
            tree.removeProperty (key, nullptr);
        else
            tree.setProperty (key, value, nullptr);
    }
    return tree;
}
} // namespace

//==============================================================================
TEST (MidiInputNode, MatchesByChannelAndDevice)
{
    struct Case
    {
        int nodeChannel;
        const char* nodeDevice;
        int messageChannel;
        const char* messageDevice;
        bool matches;
    };

    // Node channel 0 and an empty node device each act as a wildcard, and both conditions must
    // hold for a match. For example { 2, "Keys", 3, "Keys" } fails on the channel although the
    // device agrees. The wildcard covers 1 to 16, not whatever number arrives.
    const Case cases[] {
        { 0, "", 1, "Keys", true },
        { 0, "", 16, "", true },
        { 3, "", 3, "Keys", true },
        { 3, "", 3, "Pads", true },
        { 3, "", 4, "Keys", false },
        { 0, "Keys", 5, "Keys", true },
        { 0, "Keys", 5, "Pads", false },
        { 0, "Keys", 5, "", true },        // a message without device text passes
        { 2, "Keys", 2, "Keys", true },
        { 2, "Keys", 3, "Keys", false },
        { 0, "", 0, "", false },           // channels outside 1..16 match nothing
        { 0, "", 17, "", false },
        { 0, "", -1, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("node %d '%s', message %d '%s'", c.nodeChannel, c.nodeDevice,
                                               c.messageChannel, c.messageDevice).toStdString());
        MidiInputNode node;
        node.midiChannel = c.nodeChannel;
        node.midiDevice = c.nodeDevice;
        EXPECT_EQ (node.acceptsMessage (c.messageChannel, c.messageDevice), c.matches);
    }
}

TEST (MidiInputNode, LiveNotesBecomeEventsAndBadNotesAreDropped)
{
    MidiInputNode node;

    // A live note has no place on a timeline, so it starts at time 0 with a duration of 1, and its
    // expression and offset fields stay neutral.
    const auto on = node.takeLiveNote (64, 0.7f, 3, true);
    ASSERT_TRUE (on.has_value());
    EXPECT_EQ (on->time, 0.0);
    EXPECT_EQ (on->duration, 1.0);
    EXPECT_EQ (on->pitch, 64);
    EXPECT_FLOAT_EQ (on->velocity, 0.7f);
    EXPECT_EQ (on->channel, 3);
    EXPECT_TRUE (on->isNoteOn);
    EXPECT_EQ (on->timingOffset, 0.0);
    EXPECT_EQ (on->pitchBend, 0.0f);
    EXPECT_EQ (on->sourcePosition, 0.0);
    EXPECT_EQ (on->outputIndex, 0);

    // Pitch 0 and channel 16 are range edges that must still pass. A velocity of 2.0 is limited to
    // 1.0 instead of being refused, and a note-off counts as activity just like a note-on.
    const auto loud = node.takeLiveNote (0, 2.0f, 16, false);
    ASSERT_TRUE (loud.has_value());
    EXPECT_EQ (loud->velocity, 1.0f);
    EXPECT_FALSE (loud->isNoteOn);
    EXPECT_EQ (node.getActivityCount(), 2);

    struct Bad { int pitch; float velocity; int channel; };
    // One field is bad in each row. Infinity is refused like NaN, so it does not follow the path
    // that limits 2.0 to 1.0.
    const Bad bad[] {
        { 128, 0.5f, 1 }, { -1, 0.5f, 1 }, { 60, 0.5f, 0 }, { 60, 0.5f, 17 },
        { 60, std::numeric_limits<float>::quiet_NaN(), 1 }, { 60, std::numeric_limits<float>::infinity(), 1 },
    };
    for (const auto& b : bad)
        EXPECT_FALSE (node.takeLiveNote (b.pitch, b.velocity, b.channel, true).has_value());
    // Still 2 from the accepted notes: a dropped note must not show as activity.
    EXPECT_EQ (node.getActivityCount(), 2);
}

TEST (MidiInputNode, SavedTreeRoundTripsAndClampsTheChannel)
{
    MidiInputNode node;
    auto tree = node.saveState();
    // The channel is written even at its default of 0, while an empty device leaves its key out.
    EXPECT_EQ ((int) tree["midiChannel"], 0);
    EXPECT_FALSE (tree.hasProperty ("midiDevice"));

    node.midiChannel = 7;
    node.midiDevice = "USB Keys";
    MidiInputNode copy;
    copy.restoreState (throughXml (node.saveState()));
    EXPECT_EQ (copy.midiChannel, 7);
    EXPECT_EQ (copy.midiDevice, "USB Keys");

    // Numbers are limited to 0..16, so 20 becomes 16 and -3 becomes 0. Unreadable text and a
    // missing key both give the default 0.
    const std::pair<juce::var, int> channels[] { { 20, 16 }, { -3, 0 }, { "x", 0 }, { juce::var(), 0 }, { 9, 9 } };
    for (const auto& [saved, restored] : channels)
    {
        MidiInputNode n;
        // A non-default channel set beforehand shows that a missing key resets the field to 0; a
        // restore that skipped absent keys would leave 5 here.
        n.midiChannel = 5;
        n.restoreState (treeWith<MidiInputNode> ({ { "midiChannel", saved } }));
        EXPECT_EQ (n.midiChannel, restored) << saved.toString();
    }
}

//==============================================================================
TEST (MidiSplitterNode, NewSplitterRoutesChannelsOneToFourToPortsZeroToThree)
{
    MidiSplitterNode splitter;
    EXPECT_EQ (splitter.getNumPorts(), 4);

    // Ports 4 to 15 already hold their default channels although they are switched off, so the
    // port count and the channel table are separate state. Channel 0 is included because a port
    // set to a fixed channel must refuse an event without one.
    for (int port = 0; port < 16; ++port)
    {
        EXPECT_EQ (splitter.getPortChannel (port), port + 1);
        for (int channel = 0; channel <= 16; ++channel)
            EXPECT_EQ (splitter.portAcceptsChannel (port, channel), port < 4 && channel == port + 1)
                << "port " << port << " channel " << channel;
    }

    // Ports beyond the count accept nothing until the count grows.
    splitter.setNumPorts (6);
    // Port 5 works at once with its stored channel 6, with no setPortChannel call. Port 6 is the
    // first one past the new count and stays shut.
    EXPECT_TRUE (splitter.portAcceptsChannel (5, 6));
    EXPECT_FALSE (splitter.portAcceptsChannel (6, 7));
}

TEST (MidiSplitterNode, PortChannelsAreSetClampedAndAnyChannelPassesAll)
{
    MidiSplitterNode splitter;
    splitter.setPortChannel (0, 0);
    splitter.setPortChannel (2, 3);
    // Events may carry no channel (below 1: the receiver's own) or one past the MIDI range; an
    // "any channel" port passes them all, a channel port only its own channel.
    for (const int channel : { std::numeric_limits<int>::min(), -1, 0, 1, 3, 16, 17, std::numeric_limits<int>::max() })
    {
        EXPECT_TRUE (splitter.portAcceptsChannel (0, channel)) << channel;
        EXPECT_EQ (splitter.portAcceptsChannel (2, channel), channel == 3) << channel;
    }

    // Port channels are limited to 0..16, where 0 is a legal value meaning any channel, so -2
    // turns into an "any channel" port.
    const std::pair<int, int> clamped[] { { 40, 16 }, { -2, 0 }, { 9, 9 } };
    for (const auto& [asked, stored] : clamped)
    {
        splitter.setPortChannel (1, asked);
        EXPECT_EQ (splitter.getPortChannel (1), stored);
    }

    // Writes to an index outside 0..15 are ignored. Reading such an index gives 0, which must not
    // be taken for "any channel": portAcceptsChannel still refuses it.
    splitter.setPortChannel (16, 5);
    splitter.setPortChannel (-1, 5);
    EXPECT_EQ (splitter.getPortChannel (16), 0);
    EXPECT_EQ (splitter.getPortChannel (-1), 0);
    EXPECT_FALSE (splitter.portAcceptsChannel (-1, 1));
    EXPECT_FALSE (splitter.portAcceptsChannel (16, 1));

    // The count is held within 1..16, so a splitter cannot be left without a port.
    splitter.setNumPorts (0);
    EXPECT_EQ (splitter.getNumPorts(), 1);
    splitter.setNumPorts (99);
    EXPECT_EQ (splitter.getNumPorts(), 16);
}

TEST (MidiSplitterNode, SavedChannelListRestoresEntryByEntry)
{
    MidiSplitterNode source;
    source.setNumPorts (3);
    source.setPortChannel (2, 0);
    const auto saved = source.saveState();
    EXPECT_EQ ((int) saved["numPorts"], 3);
    // All sixteen channels are saved although three ports are in use, so raising the count after a
    // restore brings back the same channels. Port 2 was set to 0, which appears as the third
    // entry.
    EXPECT_EQ (saved["portChannels"].toString(), "1,2,0,4,5,6,7,8,9,10,11,12,13,14,15,16");

    struct Case
    {
        juce::var text;
        std::vector<int> leading;   // the first ports; the rest take their default k + 1
    };
    // In the mixed row 99 is limited to 16, -4 to 0, and " 7 " is read despite its spaces. "x",
    // the empty entry and "3.5" fall back to 4, 5 and 6, so a bad entry keeps its place and does
    // not shift those after it. The last row has eighteen entries, and the two beyond port 15 are
    // ignored.
    const Case cases[] {
        { "9,0", { 9, 0 } },
        { "", {} },
        { juce::var(), {} },
        { "99,-4, 7 ,x,,3.5", { 16, 0, 7, 4, 5, 6 } },   // unreadable entries keep the default
        { "16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,8,8", { 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toString().toStdString());
        MidiSplitterNode splitter;
        // Port 0 is moved off its default first, so the empty and missing lists must bring it back
        // to 1 and not leave 12.
        splitter.setPortChannel (0, 12);
        splitter.restoreState (treeWith<MidiSplitterNode> ({ { "portChannels", c.text } }));
        for (int port = 0; port < 16; ++port)
        {
            const int expected = port < (int) c.leading.size() ? c.leading[(size_t) port] : port + 1;
            EXPECT_EQ (splitter.getPortChannel (port), expected) << "port " << port;
        }
    }

    MidiSplitterNode copy;
    copy.restoreState (throughXml (saved));
    EXPECT_EQ (copy.getNumPorts(), 3);
    EXPECT_EQ (copy.getPortChannel (2), 0);
    // Equal XML covers the whole saved state, including the ports above the count that the two
    // checks before it don't read.
    EXPECT_EQ (copy.saveState().toXmlString(), saved.toXmlString());

    // A readable count is limited to 1..16, while unreadable text or a missing key gives the
    // default 4. So 0 becomes 1, not 4.
    const std::pair<juce::var, int> counts[] { { 0, 1 }, { 40, 16 }, { "many", 4 }, { juce::var(), 4 } };
    for (const auto& [text, restored] : counts)
    {
        MidiSplitterNode splitter;
        splitter.restoreState (treeWith<MidiSplitterNode> ({ { "numPorts", text } }));
        EXPECT_EQ (splitter.getNumPorts(), restored) << text.toString();
    }
}

//==============================================================================
namespace
{
// Collects what a node sends, in order. The callback installed by attachTo holds a pointer to this
// object, so it must stay in place and outlive every tick that may send.
struct SentControllers
{
    std::vector<juce::MidiMessage> messages;

    void attachTo (MidiCCOutNode& node)
    {
        node.midiSender = [this] (const juce::MidiMessage& m) { messages.push_back (m); };
    }

    std::vector<int> values() const
    {
        std::vector<int> out;
        for (const auto& m : messages)
            out.push_back (m.getControllerValue());
        return out;
    }
};
} // namespace

TEST (MidiCCOutNode, SendsTheRoundedValueOnceUntilItChanges)
{
    MidiCCOutNode node;
    EXPECT_EQ (node.name, "CC Out");
    node.ccNumber = 74;
    node.channel = 5;
    SentControllers sent;
    sent.attachTo (node);

    // 63.5 rounds to 64. The first tick sends it, and the next four find it equal to lastSent and
    // stay silent.
    node.setParameterValue ("value", 63.5f);
    for (int step = 0; step < 5; ++step)
        node.tick (0.004);

    ASSERT_EQ (sent.messages.size(), 1u);
    const auto& m = sent.messages[0];
    EXPECT_TRUE (m.isController());
    EXPECT_EQ (m.getChannel(), 5);
    EXPECT_EQ (m.getControllerNumber(), 74);
    EXPECT_EQ (m.getControllerValue(), 64);   // halves round away from zero
    EXPECT_EQ (node.lastSent, 64);

    node.setParameterValue ("value", 64.2f);   // still 64
    node.tick (0.004);
    node.setParameterValue ("value", 10.0f);
    node.tick (0.004);
    // Modulation pushes the effective value past both ends in turn, and the limited results 127
    // and 0 are sent as ordinary changes.
    node.setParameterModulation ("value", 200.0f);   // effective value clamps to 127
    node.tick (0.004);
    node.setParameterModulation ("value", -50.0f);
    node.tick (0.004);

    EXPECT_EQ (sent.values(), (std::vector<int> { 64, 10, 127, 0 }));
    // Activity counts messages sent, not ticks: nine ticks gave four messages.
    EXPECT_EQ (node.getActivityCount(), 4);
}

TEST (MidiCCOutNode, ContinuousSendingResetAndMissingSender)
{
    MidiCCOutNode node;
    node.setParameterValue ("value", 20.0f);

    node.tick (0.004);   // no sender yet: nothing sent, nothing remembered
    // -1 lies outside 0..127, so it can't equal a controller value. The first tick that has a
    // sender therefore sends, even for a value set long before.
    EXPECT_EQ (node.lastSent, -1);
    EXPECT_EQ (node.getActivityCount(), 0);

    SentControllers sent;
    sent.attachTo (node);
    node.tick (0.004);
    node.tick (0.004);
    EXPECT_EQ (sent.values(), (std::vector<int> { 20 }));

    // Forgetting the last value makes an unchanged 20 go out again on the next tick.
    node.reset();
    EXPECT_EQ (node.lastSent, -1);
    node.tick (0.004);
    EXPECT_EQ (sent.values(), (std::vector<int> { 20, 20 }));

    // Continuous mode skips the comparison with the last value, so three ticks add three equal
    // messages. The total of 5 also shows that the tick without a sender was never counted.
    node.sendContinuously = true;
    for (int step = 0; step < 3; ++step)
        node.tick (0.004);
    EXPECT_EQ (sent.values(), (std::vector<int> { 20, 20, 20, 20, 20 }));
    EXPECT_EQ (node.getActivityCount(), 5);
}

TEST (MidiCCOutNode, SavedTreeRoundTripsAndClamps)
{
    MidiCCOutNode node;
    node.ccNumber = 11;
    node.channel = 16;
    node.sendContinuously = true;
    node.setParameterValue ("value", 99.0f);
    // Gives the source a remembered value, so the check on the copy proves that lastSent is not
    // carried over in the tree.
    node.lastSent = 99;

    const auto saved = node.saveState();
    EXPECT_EQ ((int) saved["ccNumber"], 11);
    EXPECT_EQ ((int) saved["channel"], 16);
    EXPECT_EQ ((float) saved["value"], 99.0f);
    EXPECT_TRUE ((bool) saved["sendContinuously"]);

    MidiCCOutNode copy;
    copy.restoreState (throughXml (saved));
    EXPECT_EQ (copy.ccNumber, 11);
    EXPECT_EQ (copy.channel, 16);
    EXPECT_EQ (copy.value, 99.0f);
    // The value lives both in the field and in the parameter object, and a restore has to update
    // the two together.
    EXPECT_EQ (copy.findParameter ("value")->getValue(), 99.0f);
    EXPECT_TRUE (copy.sendContinuously);
    EXPECT_EQ (copy.lastSent, -1);

    struct Case { const char* key; juce::var saved; int ccNumber, channel; float value; };
    // Each row changes one key, and the other expected numbers are the defaults: controller 1,
    // channel 1, value 0. The channel's lower limit is 1 because this node has no "any channel"
    // setting. The text "NaN" must end as 0 and not get through as a number that fails every
    // comparison.
    const Case cases[] {
        { "ccNumber", 300, 127, 1, 0.0f },
        { "ccNumber", -1, 0, 1, 0.0f },
        { "channel", 0, 1, 1, 0.0f },
        { "channel", 17, 1, 16, 0.0f },
        { "value", 500.0, 1, 1, 127.0f },
        { "value", -3.0, 1, 1, 0.0f },
        { "value", "NaN", 1, 1, 0.0f },
        { "value", "loud", 1, 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.saved.toString());
        MidiCCOutNode n;
        n.restoreState (treeWith<MidiCCOutNode> ({ { c.key, c.saved } }));
        EXPECT_EQ (n.ccNumber, c.ccNumber);
        EXPECT_EQ (n.channel, c.channel);
        EXPECT_EQ (n.value, c.value);
        EXPECT_EQ (n.findParameter ("value")->getValue(), c.value);
    }
}

} // namespace midiNodesTest
