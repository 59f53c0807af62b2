/*
 * Checks how a mixer node stores its channels, bus returns and mastering tree, and what survives a
 * save and a restore. Channel entries appear when an id is requested or a setter is called, but a
 * save writes them just for ports that have an input, so several tests connect a source first. The
 * restore tests edit a saved tree through the helpers below and load it into another mixer, often
 * by way of XML text, to see that damaged values are clamped, defaulted or skipped. Each test
 * builds its own mixers, so the order of the tests does not matter.
 */
#include "composition/nodes/MixerNode.h"
#include "mastering/MasteringChainTree.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace mixerNodeTest
{

using orvel::MixerNode;
using orvel::NodeConnection;

namespace
{
// Attributes come back from XML as text, so after this trip the restore has to read numbers and
// flags out of strings, as it would from a document.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// The source is a new random id with no node behind it, which is enough for the port to count as
// connected. The last field is the mixer's input port.
void connectSourceTo (MixerNode& mixer, int port)
{
    mixer.addInputConnection ({ juce::Uuid(), mixer.getId(), 0, port });
}

// Sets just the keys it is given, so a test can leave out the port or the id and see how the
// restore handles the gap.
juce::ValueTree channelTree (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree channel ("Channel");
    for (const auto& [key, value] : properties)
        channel.setProperty (key, value, nullptr);
    return channel;
}

/** A saved Mixer tree holding the given channel children. */
juce::ValueTree mixerTreeWith (const MixerNode& source, std::initializer_list<juce::ValueTree> channels)
{
    // A ValueTree is a handle to shared data: changing states below also changes the child inside
    // tree, so nothing has to be put back.
    auto tree = source.saveState();
    auto states = tree.getChildWithName ("ChannelStates");
    states.removeAllChildren (nullptr);
    for (const auto& c : channels)
        states.appendChild (c, nullptr);
    return tree;
}

// A repeated byte gives an id known in advance, which lets a test spell out the bytes of an id
// derived from it.
juce::Uuid uuidOfBytes (juce::uint8 fill)
{
    std::array<juce::uint8, 16> bytes;
    bytes.fill (fill);
    return juce::Uuid (bytes.data());
}
} // namespace

//==============================================================================
TEST (MixerNodeSave, FreshMixerWritesDefaultsAndNoMasteringChain)
{
    MixerNode mixer;
    const auto tree = mixer.saveState();

    EXPECT_EQ ((int) tree["type"], 5);
    EXPECT_EQ (tree["name"].toString(), "Mixer");
    EXPECT_EQ ((int) tree["channelCount"], 8);
    // channelCount is the size of the mixer, not the number of saved entries: a count of 8 goes
    // with no ChannelStates children while nothing is connected.
    EXPECT_EQ (tree.getChildWithName ("ChannelStates").getNumChildren(), 0);

    // Unlike channels, both returns are written even at their defaults.
    const auto returns = tree.getChildWithName ("BusReturns");
    ASSERT_EQ (returns.getNumChildren(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (returns.getChild (i).getType().toString(), "BusReturn");
        EXPECT_EQ ((int) returns.getChild (i)["index"], i);
        EXPECT_FLOAT_EQ ((float) returns.getChild (i)["volumeDb"], 0.0f);
        EXPECT_FALSE ((bool) returns.getChild (i)["muted"]);
    }
    EXPECT_FALSE (tree.getChildWithName ("MasteringChain").isValid());
}

TEST (MixerNodeSave, OnlyConnectedChannelsAreWritten)
{
    MixerNode mixer;
    connectSourceTo (mixer, 1);
    mixer.setChannelVolume (1, -6.0f);
    mixer.setChannelName (1, "Bass");
    mixer.setChannelVolume (3, -12.0f);   // nothing feeds port 3

    const auto states = mixer.saveState().getChildWithName ("ChannelStates");
    ASSERT_EQ (states.getNumChildren(), 1);
    const auto channel = states.getChild (0);
    EXPECT_EQ ((int) channel["port"], 1);
    EXPECT_EQ (channel["id"].toString(), mixer.getChannelId (1).toString());
    // The id is saved as 32 hex digits without dashes, the form of Uuid::toString().
    EXPECT_EQ (channel["id"].toString().length(), 32);
    EXPECT_EQ (channel["name"].toString(), "Bass");

    // This mixer has no inputs, yet channel 1 exists after the restore: connections decide what is
    // written, not what is read.
    MixerNode restored;
    restored.restoreState (throughXml (mixer.saveState()));
    EXPECT_TRUE (restored.hasChannel (1));
    EXPECT_FALSE (restored.hasChannel (3));
}

// An empty name leaves the key out instead of saving empty text. The pan is set so that there is
// an edited channel to look at.
TEST (MixerNodeSave, UnnamedChannelOmitsTheNameKey)
{
    MixerNode mixer;
    connectSourceTo (mixer, 0);
    mixer.setChannelPan (0, 0.5f);
    const auto channel = mixer.saveState().getChildWithName ("ChannelStates").getChild (0);
    EXPECT_FALSE (channel.hasProperty ("name"));
}

TEST (MixerNodeSave, SaveRestoreSaveIsIdenticalWithTheMasteringTreeKeptIntact)
{
    MixerNode mixer;
    mixer.displayName = "Main out";
    for (int port : { 0, 2, 9, 15 })
        connectSourceTo (mixer, port);
    // Ports 9 and 15 lie beyond the default eight channels.
    mixer.channelCount = 16;
    mixer.setChannelVolume (0, -3.5f);
    mixer.setChannelPan (2, -0.25f);
    mixer.setChannelMuted (9, true);
    mixer.setChannelSoloed (15, true);
    // Ampersand and angle brackets are markup in XML, so this name comes back intact only if it is
    // escaped on the way out and decoded on the way in.
    mixer.setChannelName (2, "Keys & <Pads>");
    mixer.setChannelSend (0, 0, 0.3f);
    mixer.setChannelSend (15, 1, 0.8f);
    mixer.setBusReturnVolume (1, -9.0f);
    mixer.setBusReturnMuted (0, true);

    // The mastering tree is carried, not read: a key and a child this node knows nothing of
    // must come back unchanged too.
    auto mastering = orvel::mastering::stateToValueTree ({});
    mastering.setProperty ("futureKey", "kept", nullptr);
    juce::ValueTree session ("Session");
    session.setProperty ("take", 3, nullptr);
    mastering.appendChild (session, nullptr);
    mixer.setMasteringChain (mastering);

    // The chain is expected as the last child, after the channel and bus sections.
    const auto first = mixer.saveState();
    EXPECT_EQ (first.getChild (first.getNumChildren() - 1).getType().toString(), "MasteringChain");

    MixerNode restored;
    restored.restoreState (throughXml (first));
    for (int port : { 0, 2, 9, 15 })
        connectSourceTo (restored, port);   // the project rebuilds the inputs after a load

    // Comparing the text also pins the order of keys and children. It can match only after the
    // inputs are back, because a save leaves out channels without one.
    EXPECT_EQ (restored.saveState().toXmlString(), first.toXmlString());
    // isEquivalentTo compares contents at every depth, where == would ask whether both handles
    // share one object. The number 3 in take has become text on the way and still compares equal.
    EXPECT_TRUE (restored.getMasteringChain().isEquivalentTo (mastering));
}

TEST (MixerNodeSave, MasteringTreeIsACopyOfTheCallersTree)
{
    MixerNode mixer;
    // Copying a ValueTree copies the handle, not the data. Had the mixer kept just the handle, the
    // later change to 99 would show up inside it.
    juce::ValueTree mastering ("MasteringChain");
    mastering.setProperty ("engineVersion", 2, nullptr);
    mixer.setMasteringChain (mastering);

    mastering.setProperty ("engineVersion", 99, nullptr);
    EXPECT_EQ ((int) mixer.getMasteringChain()["engineVersion"], 2);

    // Saving twice works: the stored tree is never handed out as a child of a saved tree.
    EXPECT_TRUE (mixer.saveState().getChildWithName ("MasteringChain").isValid());
    // A JUCE tree can have one parent at a time, so a save has to append a copy; the second save
    // would otherwise meet a tree that already belongs to the first.
    EXPECT_TRUE (mixer.saveState().getChildWithName ("MasteringChain").isValid());
}

//==============================================================================
TEST (MixerNodeChannels, ChannelIdIsCreatedOnceAndOnlyForRealPorts)
{
    MixerNode mixer;
    // Asking for an id creates the entry when there is none, and later calls return the stored id.
    // Valid ports run from 0 to 15.
    const auto id = mixer.getChannelId (4);
    EXPECT_FALSE (id.isNull());
    EXPECT_EQ (mixer.getChannelId (4), id);
    EXPECT_TRUE (mixer.hasChannel (4));

    // -1 and 16 sit directly outside the range. They give a null id and leave no entry behind.
    for (int port : { -1, 16, 100 })
    {
        EXPECT_TRUE (mixer.getChannelId (port).isNull()) << port;
        EXPECT_FALSE (mixer.hasChannel (port)) << port;
    }
}

TEST (MixerNodeChannels, ChannelNodeIdReadsTheStoredIdWithoutCreatingOne)
{
    MixerNode mixer;
    // The reading counterpart of getChannelId: it gives a null id for a channel that does not
    // exist yet and leaves it absent.
    EXPECT_TRUE (mixer.getChannelNodeId (3).isNull());
    EXPECT_FALSE (mixer.hasChannel (3));

    const auto id = mixer.getChannelId (3);
    EXPECT_EQ (mixer.getChannelNodeId (3), id);
    for (int port : { -1, 16 })
        EXPECT_TRUE (mixer.getChannelNodeId (port).isNull()) << port;
}

TEST (MixerNodeChannels, ReadingAMissingChannelCreatesNothing)
{
    MixerNode mixer;
    // The default state carries a new random id on each read, so an id taken from here for a
    // missing channel refers to nothing. getChannelId is the call that gives a lasting one.
    const auto a = mixer.getChannelState (5);
    const auto b = mixer.getChannelState (5);
    EXPECT_FALSE (a.id.isNull());
    EXPECT_NE (a.id, b.id);   // a fresh default each time, never stored
    EXPECT_FLOAT_EQ (a.volumeDb, 0.0f);
    EXPECT_TRUE (mixer.getChannelName (5).isEmpty());
    EXPECT_TRUE (mixer.getChannels().empty());
}

TEST (MixerNodeChannels, SettersClampToTheirRanges)
{
    // Pairs one setter call with the field it must reach, so a value stored in the wrong field
    // fails as clearly as a wrong limit.
    struct Case { const char* what; std::function<void (MixerNode&)> set; std::function<float (const MixerNode::ChannelState&)> get; float expected; };
    // The limits are -60 to 6 dB for volume, -1 to 1 for pan and 0 to 1 for sends; a volume of 12
    // becomes 6, for instance. The last row is within range and must pass unchanged, which also
    // shows that bus 1 is bfx2Send.
    const std::vector<Case> cases {
        { "volume above", [] (MixerNode& m) { m.setChannelVolume (0, 12.0f); },  [] (const auto& s) { return s.volumeDb; }, 6.0f },
        { "volume below", [] (MixerNode& m) { m.setChannelVolume (0, -90.0f); }, [] (const auto& s) { return s.volumeDb; }, -60.0f },
        { "pan right",    [] (MixerNode& m) { m.setChannelPan (0, 3.0f); },      [] (const auto& s) { return s.pan; }, 1.0f },
        { "pan left",     [] (MixerNode& m) { m.setChannelPan (0, -3.0f); },     [] (const auto& s) { return s.pan; }, -1.0f },
        { "send 1 above", [] (MixerNode& m) { m.setChannelSend (0, 0, 2.0f); },  [] (const auto& s) { return s.bfx1Send; }, 1.0f },
        { "send 2 below", [] (MixerNode& m) { m.setChannelSend (0, 1, -1.0f); }, [] (const auto& s) { return s.bfx2Send; }, 0.0f },
        { "send 2 set",   [] (MixerNode& m) { m.setChannelSend (0, 1, 0.4f); },  [] (const auto& s) { return s.bfx2Send; }, 0.4f },
    };

    for (const auto& c : cases)
    {
        // A new mixer per row, so no value is left over from the row before.
        MixerNode mixer;
        c.set (mixer);
        EXPECT_FLOAT_EQ (c.get (mixer.getChannelState (0)), c.expected) << c.what;
    }
}

TEST (MixerNodeChannels, SendToAnUnknownBusChangesNothing)
{
    MixerNode mixer;
    // 2 and -1 are the nearest indices on either side of the two buses. Neither may be squeezed
    // onto a real bus, where 0.5 would show up.
    mixer.setChannelSend (0, 2, 0.5f);
    mixer.setChannelSend (0, -1, 0.5f);
    const auto state = mixer.getChannelState (0);
    EXPECT_FLOAT_EQ (state.bfx1Send, 0.0f);
    EXPECT_FLOAT_EQ (state.bfx2Send, 0.0f);
}

TEST (MixerNodeChannels, PruneKeepsOnlyConnectedPortsAndRemoveErases)
{
    MixerNode mixer;
    connectSourceTo (mixer, 2);
    // Muting creates an entry for all three ports, but just port 2 has an input.
    for (int port : { 0, 2, 7 })
        mixer.setChannelMuted (port, true);

    mixer.pruneUnconnectedChannels();
    EXPECT_FALSE (mixer.hasChannel (0));
    EXPECT_TRUE (mixer.hasChannel (2));
    EXPECT_FALSE (mixer.hasChannel (7));

    // Removal does not look at connections: port 2 still has its input and the entry goes anyway.
    mixer.removeChannel (2);
    EXPECT_TRUE (mixer.getChannels().empty());
}

TEST (MixerNodeChannels, BusReturnsAcceptOnlyIndexZeroAndOne)
{
    MixerNode mixer;
    mixer.setBusReturnVolume (0, 10.0f);
    mixer.setBusReturnVolume (1, -70.0f);
    mixer.setBusReturnVolume (2, -10.0f);
    mixer.setBusReturnMuted (-1, true);
    mixer.setBusReturnMuted (1, true);

    // Volumes are held to the same range as channels: 10 becomes 6 and -70 becomes -60.
    EXPECT_FLOAT_EQ (mixer.getBusReturn (0).volumeDb, 6.0f);
    EXPECT_FALSE (mixer.getBusReturn (0).muted);
    EXPECT_FLOAT_EQ (mixer.getBusReturn (1).volumeDb, -60.0f);
    EXPECT_TRUE (mixer.getBusReturn (1).muted);
    // Reading an index outside 0 and 1 gives a default return, so the ignored writes show as 0 dB
    // and unmuted.
    EXPECT_FLOAT_EQ (mixer.getBusReturn (2).volumeDb, 0.0f);
    EXPECT_FALSE (mixer.getBusReturn (-1).muted);
}

//==============================================================================
TEST (MixerNodeRestore, ChannelWithoutIdGetsAnIdDerivedFromTheMixer)
{
    MixerNode source;
    source.setId (uuidOfBytes (0x11));
    // The channel has a port but no id, so the restore must work one out from the mixer's id,
    // which the tree carries.
    const auto tree = mixerTreeWith (source, { channelTree ({ { "port", 2 } }) });

    MixerNode mixer;
    mixer.restoreState (tree);
    const auto id = mixer.getChannelId (2);
    // With every byte of the mixer id at 0x11, port 2 changes three of them: byte 0 to 0x42, byte
    // 14 to 0xB6 and byte 15 to 0x12. Bytes 1 to 13 stay as they were. Changing the derivation
    // would give channels saved without an id different ids on the next load.
    const auto* bytes = id.getRawData();
    EXPECT_EQ (bytes[0], 0x42);
    EXPECT_EQ (bytes[14], 0xB6);
    EXPECT_EQ (bytes[15], 0x12);
    for (int i = 1; i < 14; ++i)
        EXPECT_EQ (bytes[i], 0x11) << i;

    // The same tree gives the same id in a second mixer, which a random id would not.
    MixerNode again;
    again.restoreState (tree);
    EXPECT_EQ (again.getChannelId (2), id);

    // Another port of the same Mixer gets another id.
    EXPECT_NE (MixerNode::deriveChannelId (source.getId(), 3), id);
}

TEST (MixerNodeRestore, SavedChannelIdIsKept)
{
    MixerNode source;
    // A default-constructed Uuid is random, so it cannot match a derived id by chance in practice.
    const juce::Uuid saved;
    MixerNode mixer;
    mixer.restoreState (mixerTreeWith (source, { channelTree ({ { "port", 6 }, { "id", saved.toString() } }) }));
    EXPECT_EQ (mixer.getChannelId (6), saved);
}

TEST (MixerNodeRestore, ChannelsOutsideThePortRangeAreSkipped)
{
    MixerNode source;
    MixerNode mixer;
    mixer.setChannelName (4, "stale");   // a live node being recalled loses entries the tree lacks
    // Three entries must go: 16 and -1 are outside the range, and one has no port, which must not
    // be taken as port 0.
    mixer.restoreState (mixerTreeWith (source, {
        channelTree ({ { "port", 16 }, { "volumeDb", -3.0f } }),
        channelTree ({ { "port", -1 } }),
        channelTree ({ { "volumeDb", -3.0f } }),
        channelTree ({ { "port", 15 } }),
    }));

    // A size of 1 covers the skipped entries and the stale channel 4 together.
    ASSERT_EQ (mixer.getChannels().size(), 1u);
    EXPECT_TRUE (mixer.hasChannel (15));
}

// Values from a document are held to the setters' ranges (a damaged file must not put +20 dB or
// a non-finite pan on a channel); non-finite or unreadable values take the key's default.
TEST (MixerNodeRestore, ChannelValuesAreClampedAndNonFiniteValuesDefaulted)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    MixerNode source;
    MixerNode mixer;
    mixer.restoreState (throughXml (mixerTreeWith (source, {
        channelTree ({ { "port", 0 }, { "volumeDb", 20.0 }, { "pan", -4.0 }, { "bfx1Send", 1.5 }, { "bfx2Send", -0.5 } }),
        channelTree ({ { "port", 1 }, { "volumeDb", nan }, { "pan", inf }, { "bfx1Send", "loud" }, { "bfx2Send", 0.25 },
                       { "muted", true }, { "soloed", 1 }, { "name", "Drums" } }),
        channelTree ({ { "port", 2 }, { "volumeDb", -200.0 } }),
    })));

    // Finite values move to the nearest limit: 20 becomes 6, -4 becomes -1, 1.5 becomes 1 and -0.5
    // becomes 0.
    const auto a = mixer.getChannelState (0);
    EXPECT_FLOAT_EQ (a.volumeDb, 6.0f);
    EXPECT_FLOAT_EQ (a.pan, -1.0f);
    EXPECT_FLOAT_EQ (a.bfx1Send, 1.0f);
    EXPECT_FLOAT_EQ (a.bfx2Send, 0.0f);

    // Non-finite values are defaulted before any clamping: an infinite pan gives 0, not the right
    // limit 1. The good values of the same channel are still taken, so one bad key does not cost
    // the rest.
    const auto b = mixer.getChannelState (1);
    EXPECT_FLOAT_EQ (b.volumeDb, 0.0f);
    EXPECT_FLOAT_EQ (b.pan, 0.0f);
    EXPECT_FLOAT_EQ (b.bfx1Send, 0.0f);
    EXPECT_FLOAT_EQ (b.bfx2Send, 0.25f);
    EXPECT_TRUE (b.muted);
    EXPECT_TRUE (b.soloed);
    EXPECT_EQ (b.name, "Drums");

    EXPECT_FLOAT_EQ (mixer.getChannelState (2).volumeDb, -60.0f);
}

TEST (MixerNodeRestore, BusReturnsReadOnlyIndexZeroAndOneAndAreClamped)
{
    MixerNode source;
    auto tree = source.saveState();
    auto returns = tree.getChildWithName ("BusReturns");
    returns.removeAllChildren (nullptr);
    // The entries are out of order on purpose of the index key: it decides the bus, not the
    // position among the children. Were index 2 squeezed onto 1, bus 1 would end at -5 instead of
    // the 6 that 30 is clamped to.
    for (auto [index, volume] : { std::pair { 1, 30.0 }, std::pair { 2, -5.0 }, std::pair { -1, -5.0 },
                                  std::pair { 0, std::numeric_limits<double>::quiet_NaN() } })
    {
        juce::ValueTree r ("BusReturn");
        r.setProperty ("index", index, nullptr);
        r.setProperty ("volumeDb", volume, nullptr);
        r.setProperty ("muted", true, nullptr);
        returns.appendChild (r, nullptr);
    }

    MixerNode mixer;
    mixer.restoreState (throughXml (tree));
    // The volume was not a number and falls back to 0 dB, while the mute flag of the same entry
    // still applies.
    EXPECT_FLOAT_EQ (mixer.getBusReturn (0).volumeDb, 0.0f);
    EXPECT_TRUE (mixer.getBusReturn (0).muted);
    EXPECT_FLOAT_EQ (mixer.getBusReturn (1).volumeDb, 6.0f);
    EXPECT_TRUE (mixer.getBusReturn (1).muted);
}

TEST (MixerNodeRestore, ChannelCountIsEightOrSixteen)
{
    // A void saved value means the key is missing from the tree; liveInputs is how many ports are
    // connected before the restore.
    struct Case { juce::var saved; int liveInputs; int expected; };
    // Anything above eight becomes sixteen, so 12 and 1000000 both give 16. Lower, missing or
    // unreadable values give 8. Inputs can raise the result: a saved 8 with ten connected ports
    // gives 16, and with eight ports stays 8.
    const Case cases[] {
        { 8, 0, 8 },
        { 16, 0, 16 },
        { juce::var(), 0, 8 },       // missing
        { 8, 10, 16 },               // a live Mixer with more inputs than the saved count
        { 8, 8, 8 },
        { 12, 0, 16 },
        { 1000000, 0, 16 },
        { -3, 0, 8 },
        { "many", 0, 8 },
    };

    for (const auto& c : cases)
    {
        MixerNode source;
        auto tree = source.saveState();
        if (c.saved.isVoid())
            tree.removeProperty ("channelCount", nullptr);
        else
            tree.setProperty ("channelCount", c.saved, nullptr);

        MixerNode mixer;
        // Connected before the restore, because restoreState weighs the inputs the node already
        // has.
        for (int port = 0; port < c.liveInputs; ++port)
            connectSourceTo (mixer, port);
        mixer.restoreState (throughXml (tree));
        EXPECT_EQ (mixer.channelCount, c.expected) << c.saved.toString() << " with " << c.liveInputs << " inputs";
    }
}

TEST (MixerNodeRestore, MissingMasteringChildClearsTheStoredTree)
{
    MixerNode mixer;
    mixer.setMasteringChain (juce::ValueTree ("MasteringChain"));
    // A tree without a chain has to clear the old one; keeping it would leave the previous
    // mastering settings on a recalled mixer.
    mixer.restoreState (MixerNode().saveState());
    EXPECT_FALSE (mixer.getMasteringChain().isValid());
}

} // namespace mixerNodeTest
