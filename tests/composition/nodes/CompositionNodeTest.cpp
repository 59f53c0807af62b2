/*
 * Checks the state shared by all composition nodes through a small subclass with two parameters.
 * Saving turns a node into a ValueTree and restoring reads it back, tolerating keys that are
 * absent, malformed or out of range; many cases run through XML as well, where numbers arrive as
 * text. Connections, parameters, the random seed and the frozen seed each follow rules of their
 * own about duplicates, clamping and the moment they are recorded. An optional change counter and
 * graph lock, attached by pointer, let a test see how many changes an edit reports.
 */
#include "composition/nodes/CompositionNode.h"

#include <gtest/gtest.h>

#include <limits>

namespace compositionNodeTest
{

using orvel::CompositionNode;
using orvel::NodeConnection;
using orvel::NodeRng;

namespace
{
/** A minimal node kind with two parameters, as a kind's constructor would add them. */
class TestNode : public CompositionNode
{
public:
    // The parameters must exist before a restore, since restoreState only fills in those it finds
    // and adds none.
    explicit TestNode (int type = 3) : CompositionNode (type)
    {
        // A name that is not empty, so that a restore that clears it can be seen.
        name = "Test";
        addParameter ("amount", "Amount", 0.0f, 1.0f, 0.5f);
        addParameter ("shift", "Shift", -12.0f, 12.0f, 0.0f);
    }

    void tick (double) override {}
    void reset() override {}
};

juce::String toXml (const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

juce::ValueTree fromXml (const juce::String& xml)
{
    return juce::ValueTree::fromXml (xml);
}

// Each value keeps its own type (integer, double or text), so the same key can be tested in the
// forms a tree in memory may hold.
juce::ValueTree treeWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree ("CompositionNode");
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    return tree;
}

// A default juce::Uuid is random, so every call makes a connection with a different source id that
// belongs to no node in the test.
NodeConnection connectionTo (const juce::Uuid& target, int sourcePort = 0, int targetPort = 0)
{
    return { juce::Uuid(), target, sourcePort, targetPort };
}
} // namespace

//==============================================================================
TEST (CompositionNodeSave, FreshNodeWritesOnlyTheAlwaysKeys)
{
    TestNode node;
    const auto tree = node.saveState();

    EXPECT_EQ (tree.getType().toString(), "CompositionNode");
    for (const char* key : { "type", "id", "name", "posX", "posY", "ratioNum", "ratioDen", "randomSeed" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;
    // These keys are written only when they differ from their defaults, which keeps the saved form
    // of a plain node small. Loading must therefore treat a missing key as the default.
    for (const char* key : { "displayName", "groupId", "outputBus", "sendsFollowOutput", "frozen", "frozenSeedState" })
        EXPECT_FALSE (tree.hasProperty (key)) << key;

    EXPECT_EQ ((int) tree["type"], 3);
    EXPECT_EQ (tree["id"].toString(), node.getIdText());
    // 32 hexadecimal digits, without dashes.
    EXPECT_EQ (node.getIdText().length(), 32);
    EXPECT_EQ ((juce::int64) tree["randomSeed"], 0);

    const auto params = tree.getChildWithName ("Parameters");
    // Parameters are saved in the order they were added.
    ASSERT_EQ (params.getNumChildren(), 2);
    EXPECT_EQ (params.getChild (0)["id"].toString(), "amount");
    EXPECT_EQ ((float) params.getChild (0)["value"], 0.5f);
    // The child is written even when there are no connections.
    EXPECT_TRUE (tree.getChildWithName ("Connections").isValid());
    EXPECT_EQ (tree.getChildWithName ("Connections").getNumChildren(), 0);
}

TEST (CompositionNodeSave, SaveRestoreSaveThroughXmlIsIdentical)
{
    // Every optional key gets a value other than its default here, so each of them is written and
    // has to survive the trip.
    TestNode original;
    original.displayName = "Lead";
    original.groupId = juce::Uuid().toString();
    original.outputBus = 3;
    original.sendsFollowOutput = true;
    // Neither 123.4 nor -0.1 is exact in binary, so the text form has to round-trip to the same
    // float.
    original.posX = 123.4f;
    original.posY = -0.1f;
    original.ratioNum = 3;
    original.ratioDen = 2;
    // The seed is set before freezing, because freezing records the seed of that moment; the
    // frozen seed is expected to be this same maximum.
    original.setRandomSeed (std::numeric_limits<std::uint64_t>::max());
    original.setFrozen (true);
    original.setParameterValue ("amount", 0.3f);
    original.setParameterModulation ("amount", 0.4f);   // never saved
    original.addOutputConnection (connectionTo (juce::Uuid(), 1, 2));
    original.addOutputConnection (connectionTo (juce::Uuid(), 0, 0));

    const auto firstXml = toXml (original.saveState());

    TestNode restored;
    restored.restoreState (fromXml (firstXml));
    // Comparing the second save with the first as text catches a lost key, a changed order and a
    // number that is written differently the second time.
    EXPECT_EQ (toXml (restored.saveState()), firstXml);

    EXPECT_EQ (restored.getId(), original.getId());
    EXPECT_EQ (restored.getRandomSeed(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ (restored.getFrozenSeedState(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE (restored.isFrozen());
    EXPECT_EQ (restored.findParameter ("amount")->getModulation(), 0.0f);
    ASSERT_EQ (restored.getOutputs().size(), 2u);
    // The connection was added with a random source id, yet the restored output must name the
    // restored node as its source.
    EXPECT_EQ (restored.getOutputs()[0].sourceId, restored.getId());
    EXPECT_EQ (restored.getOutputs()[0].targetPort, 2);
}

TEST (CompositionNodeSave, LargestSeedIsStoredAsMinusOne)
{
    TestNode node;
    // juce::var holds signed 64-bit integers, so 2^64 - 1 is stored by its bits, which read as -1.
    // Restoring has to turn them back without changing a bit.
    node.setRandomSeed (std::numeric_limits<std::uint64_t>::max());
    const auto xml = node.saveState().createXml();
    EXPECT_EQ (xml->getStringAttribute ("randomSeed"), "-1");

    // A hand-made tree may write the same bits unsigned.
    TestNode fromUnsigned;
    fromUnsigned.restoreState (treeWith ({ { "randomSeed", "18446744073709551615" } }));
    EXPECT_EQ (fromUnsigned.getRandomSeed(), std::numeric_limits<std::uint64_t>::max());
}

//==============================================================================
TEST (CompositionNodeRestore, MissingKeysGiveDefaults)
{
    // Fields are first filled with values other than the defaults, which shows that a restore
    // overwrites them and does not merge with the old state.
    TestNode node;
    node.displayName = "Old";
    node.groupId = "g";
    node.outputBus = 2;
    node.sendsFollowOutput = true;
    node.posX = 5.0f;
    node.ratioNum = 4;
    node.setParameterValue ("amount", 0.9f);
    node.addOutputConnection (connectionTo (juce::Uuid()));

    node.restoreState (juce::ValueTree ("CompositionNode"));

    // A tree without an id gives the null id, neither the one the node had nor a new random one.
    EXPECT_TRUE (node.getId().isNull());
    EXPECT_EQ (node.getIdText(), juce::Uuid::null().toString());
    EXPECT_TRUE (node.name.isEmpty());   // even though the constructor set one
    EXPECT_TRUE (node.displayName.isEmpty());
    EXPECT_TRUE (node.groupId.isEmpty());
    EXPECT_EQ (node.outputBus, 0);
    EXPECT_FALSE (node.sendsFollowOutput);
    EXPECT_EQ (node.posX, 0.0f);
    EXPECT_EQ (node.ratioNum, 1);
    EXPECT_EQ (node.ratioDen, 1);
    EXPECT_EQ (node.getRandomSeed(), 0u);
    EXPECT_FALSE (node.isFrozen());
    EXPECT_EQ (node.findParameter ("amount")->getValue(), 0.9f);   // no child: value kept
    EXPECT_TRUE (node.getOutputs().empty());
}

TEST (CompositionNodeRestore, BadValuesGiveDefaultsOrClampedValues)
{
    // The check is a function and not an expected value, so that rows can look at fields of
    // different types, or at two at once as the row for frozen does.
    struct Case
    {
        const char* key;
        juce::var value;
        std::function<bool (const TestNode&)> holds;
    };
    // Text must be a number as a whole: spaces around 7.25 are accepted, but 12.5abc is refused
    // and gives 0, not 12.5. A value that does not fit its field also gives the default: 1e12 is
    // too large for an int, 1e300 for a float, and 2.5 is no whole seed. The frozen row has no
    // frozenSeedState key, so that state reads as 0.
    const Case cases[] = {
        { "outputBus", -3, [] (const TestNode& n) { return n.outputBus == 0; } },
        { "outputBus", "two", [] (const TestNode& n) { return n.outputBus == 0; } },
        { "outputBus", "1e12", [] (const TestNode& n) { return n.outputBus == 0; } },
        { "outputBus", "4", [] (const TestNode& n) { return n.outputBus == 4; } },
        { "posX", "nan", [] (const TestNode& n) { return n.posX == 0.0f; } },
        { "posX", std::numeric_limits<double>::infinity(), [] (const TestNode& n) { return n.posX == 0.0f; } },
        { "posX", "1e300", [] (const TestNode& n) { return n.posX == 0.0f; } },
        { "posX", "12.5abc", [] (const TestNode& n) { return n.posX == 0.0f; } },
        { "posY", " 7.25 ", [] (const TestNode& n) { return n.posY == 7.25f; } },
        { "ratioNum", "x", [] (const TestNode& n) { return n.ratioNum == 1; } },
        { "ratioDen", 0, [] (const TestNode& n) { return n.ratioDen == 0; } },   // kept: recipe compilation refuses it
        { "sendsFollowOutput", "maybe", [] (const TestNode& n) { return ! n.sendsFollowOutput; } },
        { "sendsFollowOutput", "true", [] (const TestNode& n) { return n.sendsFollowOutput; } },
        { "randomSeed", "seed", [] (const TestNode& n) { return n.getRandomSeed() == 0; } },
        { "randomSeed", 2.5, [] (const TestNode& n) { return n.getRandomSeed() == 0; } },
        { "frozen", "1", [] (const TestNode& n) { return n.isFrozen() && n.getFrozenSeedState() == 0; } },
    };

    for (const auto& c : cases)
    {
        // The expectations below only report that a predicate failed, so the trace names the key
        // and value of the row.
        SCOPED_TRACE (juce::String (c.key) + " = " + c.value.toString());
        TestNode node;
        auto tree = treeWith ({ { c.key, c.value } });
        node.restoreState (tree);
        EXPECT_TRUE (c.holds (node));

        // The same through XML, where every value is text.
        TestNode viaXml;
        viaXml.restoreState (fromXml (toXml (tree)));
        EXPECT_TRUE (c.holds (viaXml));
    }
}

TEST (CompositionNodeRestore, ParametersAreClampedAndUnknownIdsIgnored)
{
    TestNode node;
    // Set before the restore, so the test can show that loading values leaves the live modulation
    // alone.
    node.setParameterModulation ("amount", 0.25f);

    auto tree = treeWith ({});
    juce::ValueTree params ("Parameters");
    // The range is 0..1, so the stored 5 comes out as 1.
    params.appendChild (juce::ValueTree ("Param").setProperty ("id", "amount", nullptr).setProperty ("value", 5, nullptr), nullptr);
    params.appendChild (juce::ValueTree ("Other").setProperty ("id", "shift", nullptr).setProperty ("value", "nan", nullptr), nullptr);
    // No parameter has this id. The record must be skipped and must not create one, so the count
    // stays at 2.
    params.appendChild (juce::ValueTree ("Param").setProperty ("id", "missing", nullptr).setProperty ("value", 3, nullptr), nullptr);
    tree.appendChild (params, nullptr);

    node.restoreState (tree);

    EXPECT_EQ (node.findParameter ("amount")->getValue(), 1.0f);
    EXPECT_EQ (node.findParameter ("amount")->getModulation(), 0.25f);   // modulation untouched
    EXPECT_EQ (node.findParameter ("shift")->getValue(), 0.0f);          // not finite: the key's default 0
    EXPECT_EQ (node.getParameters().size(), 2u);
}

TEST (CompositionNodeRestore, ConnectionRecordsWithImpossiblePortsAreRefused)
{
    // All records share one target, so they differ only in their ports.
    const juce::Uuid target;
    auto tree = treeWith ({ { "id", juce::Uuid().toString() } });
    juce::ValueTree connections ("Connections");
    auto add = [&] (juce::var sourcePort, juce::var targetPort)
    {
        juce::ValueTree out ("Output");
        out.setProperty ("targetId", target.toString(), nullptr);
        out.setProperty ("sourcePort", sourcePort, nullptr);
        out.setProperty ("targetPort", targetPort, nullptr);
        connections.appendChild (out, nullptr);
    };
    // Of the five records, the two with ports 2147483647 and -1 are refused and the others keep
    // their order. A bad record drops only itself, not the ones after it. Port 255 is still
    // accepted.
    add (0, 1);
    add (2147483647, 0);
    add (0, -1);
    add (255, 255);
    // The type name of the child is not checked; the record counts because it has a targetId.
    connections.appendChild (juce::ValueTree ("Anything").setProperty ("targetId", target.toString(), nullptr), nullptr);
    tree.appendChild (connections, nullptr);

    TestNode node;
    node.restoreState (tree);

    ASSERT_EQ (node.getOutputs().size(), 3u);
    EXPECT_EQ (node.getOutputs()[0].targetPort, 1);
    EXPECT_EQ (node.getOutputs()[1].sourcePort, 255);
    EXPECT_EQ (node.getOutputs()[2].sourcePort, 0);   // missing ports read as 0
    for (const auto& c : node.getOutputs())
        EXPECT_EQ (c.targetId, target);
}

TEST (CompositionNodeRestore, CountsOneChangeAndLeavesInputsAlone)
{
    std::atomic<std::int32_t> counter { 0 };
    juce::CriticalSection graphLock;
    TestNode node;
    // The input is added before the counter is attached, so the count below comes from the restore
    // alone.
    node.addInputConnection ({ juce::Uuid(), node.getId(), 0, 0 });
    node.changeCounter = &counter;
    node.nodeMutex = &graphLock;

    // juce::CriticalSection may be entered again by the thread that holds it. With a lock that
    // cannot, a restore that takes the graph lock itself would hang here.
    const juce::ScopedLock heldByCaller (graphLock);   // restore may run under the graph lock
    node.restoreState (treeWith ({ { "name", "Renamed" } }));

    // However many fields a restore rewrites, it reports a single change.
    EXPECT_EQ (counter.load(), 1);
    EXPECT_EQ (node.name, "Renamed");
    // The tree says nothing about inputs, and the input added earlier must still be there.
    EXPECT_EQ (node.getInputs().size(), 1u);
}

//==============================================================================
TEST (CompositionNodeRandom, SeedingAndRestoreRepeatTheSequence)
{
    TestNode fresh;
    NodeRng standardDefault;
    // A node that was never given a seed starts like a default-constructed generator, although its
    // saved seed reads 0.
    EXPECT_EQ (fresh.getRng()(), standardDefault());

    TestNode seeded;
    // Setting the seed restarts the generator at once, so the next draw is the first one of seed
    // 99.
    seeded.setRandomSeed (99);
    NodeRng expected (99);
    EXPECT_EQ (seeded.getRng()(), expected());

    // Restoring seed 0 reseeds with 0: different from a fresh node, equal between restores.
    const auto tree = TestNode().saveState();
    TestNode a, b, c;
    a.restoreState (tree);
    // One draw is used up first. The match below then proves that restoring restarts the sequence
    // and does not just store the number.
    b.getRng()();
    b.restoreState (tree);
    const auto firstOfA = a.getRng()();
    EXPECT_EQ (firstOfA, b.getRng()());
    // The third node was not restored and still runs on the generator's default seed, not on seed
    // 0.
    EXPECT_NE (firstOfA, c.getRng()());
}

TEST (CompositionNodeRandom, FreezingRemembersTheSeedOfThatMoment)
{
    TestNode node;
    node.setRandomSeed (42);
    node.setFrozen (true);
    EXPECT_EQ (node.getFrozenSeedState(), 42u);

    // Reseeding a frozen node changes its current seed but not the recorded one.
    node.setRandomSeed (7);
    EXPECT_EQ (node.getFrozenSeedState(), 42u);

    // If freezing were recorded again here, the state would become 7.
    node.setFrozen (true);   // no change: stays 42
    EXPECT_EQ (node.getFrozenSeedState(), 42u);

    // Thawing keeps the record; it does not clear it.
    node.setFrozen (false);
    EXPECT_EQ (node.getFrozenSeedState(), 42u);

    // A tree that is not frozen leaves the frozen seed state as it is.
    node.restoreState (treeWith ({ { "frozenSeedState", 5 } }));
    EXPECT_EQ (node.getFrozenSeedState(), 42u);
}

//==============================================================================
TEST (CompositionNodeConnections, DuplicatesAreDroppedAndRemovalsAlwaysCount)
{
    std::atomic<std::int32_t> counter { 0 };
    TestNode node;
    node.changeCounter = &counter;
    const juce::Uuid target, other;

    // The two calls carry different random source ids, yet the second counts as a duplicate.
    // Outputs are told apart by target and ports, not by the source id passed in.
    node.addOutputConnection (connectionTo (target, 0, 1));
    node.addOutputConnection (connectionTo (target, 0, 1));
    EXPECT_EQ (node.getOutputs().size(), 1u);
    // The dropped duplicate reports no change.
    EXPECT_EQ (counter.load(), 1);

    // These differ from the first connection in a port or in the target, so each is stored and
    // counted: 1 + 3 = 4.
    node.addOutputConnection (connectionTo (target, 1, 1));
    node.addOutputConnection (connectionTo (other, 0, 0));
    node.addOutputConnection (connectionTo (target, 2, 0));
    EXPECT_EQ (counter.load(), 4);

    node.removeOutputConnection (juce::Uuid(), 0, 0);   // nothing matches, still one change
    EXPECT_EQ (counter.load(), 5);
    EXPECT_EQ (node.getOutputs().size(), 4u);

    // Three connections go at once but are reported as one change. The one to the other target
    // stays.
    node.removeOutputConnectionsTo (target);
    EXPECT_EQ (counter.load(), 6);
    ASSERT_EQ (node.getOutputs().size(), 1u);
    EXPECT_EQ (node.getOutputs()[0].targetId, other);
}

TEST (CompositionNodeConnections, InputsAreKeyedBySourceAndPorts)
{
    TestNode node;
    const juce::Uuid a, b;
    // An input is identified by source id, source port and target port together. Only the second
    // call repeats all three, so four of the five are stored.
    node.addInputConnection ({ a, node.getId(), 0, 0 });
    node.addInputConnection ({ a, node.getId(), 0, 0 });
    node.addInputConnection ({ a, node.getId(), 1, 0 });
    node.addInputConnection ({ b, node.getId(), 0, 0 });
    node.addInputConnection ({ a, node.getId(), 0, 1 });
    EXPECT_EQ (node.getInputs().size(), 4u);

    // Removal needs all three to match, so the other two inputs from the same source stay.
    node.removeInputConnection (a, 1, 0);
    EXPECT_EQ (node.getInputs().size(), 3u);

    // Takes out what is left from this source on whatever port, which leaves the single input from
    // the other one.
    node.removeInputConnectionsFrom (a);
    ASSERT_EQ (node.getInputs().size(), 1u);
    EXPECT_EQ (node.getInputs()[0].sourceId, b);
}

//==============================================================================
TEST (CompositionNodeParameters, EffectiveValueIsValuePlusModulationClamped)
{
    TestNode node;
    // The pointer is kept for the whole test, so each change made through the node is seen in the
    // same object.
    auto* shift = node.findParameter ("shift");
    ASSERT_NE (shift, nullptr);

    // 10 + 5 = 15 is above the maximum of 12. Only the effective value is limited, so lowering the
    // base value later makes the full offset count again.
    node.setParameterValue ("shift", 10.0f);
    node.setParameterModulation ("shift", 5.0f);
    EXPECT_EQ (shift->getValue(), 10.0f);
    EXPECT_EQ (shift->getModulation(), 5.0f);   // stored unclamped
    EXPECT_EQ (shift->getEffectiveValue(), 12.0f);

    // Base values, unlike modulation, are clamped when they are set: -40 becomes -12.
    node.setParameterValue ("shift", -40.0f);
    EXPECT_EQ (shift->getValue(), -12.0f);

    // Values that are not finite are ignored, so the earlier -12 and 5 remain.
    node.setParameterValue ("shift", std::numeric_limits<float>::quiet_NaN());
    node.setParameterModulation ("shift", std::numeric_limits<float>::infinity());
    EXPECT_EQ (shift->getValue(), -12.0f);
    EXPECT_EQ (shift->getModulation(), 5.0f);

    // With the offset of 5 still in place the effective value would be -7, so -12 shows that it is
    // gone.
    node.clearModulation();
    EXPECT_EQ (shift->getEffectiveValue(), -12.0f);

    node.setParameterValue ("unknown", 1.0f);   // ignored
    EXPECT_EQ (node.findParameter ("unknown"), nullptr);
}

TEST (CompositionNodeParameters, PointersSurviveLaterAppends)
{
    TestNode node;
    // Callers may hold on to parameter pointers. 500 additions would make a plain vector move its
    // elements and leave this pointer dangling, so the storage must keep each parameter at its
    // address.
    auto* amount = node.findParameter ("amount");
    for (int i = 0; i < 500; ++i)
        node.addParameter ("p" + juce::String (i), "P", 0.0f, 1.0f, 0.0f);

    EXPECT_EQ (node.findParameter ("amount"), amount);
    EXPECT_EQ (amount->getValue(), 0.5f);
}

TEST (CompositionNodePorts, BaseAnswersComeFromTheTypeTables)
{
    // The type number given to the constructor selects the port kinds; the subclass overrides none
    // of these answers.
    TestNode pattern (0), mixer (5), sequencer (9);
    EXPECT_EQ (pattern.getOutputKind(), orvel::PortKind::notes);
    // Asks for a port other than the first, to show that the answer is also given for higher
    // indexes.
    EXPECT_EQ (pattern.getInputPortKind (3), orvel::PortKind::control);
    EXPECT_TRUE (pattern.acceptsInputKind (orvel::PortKind::control));
    EXPECT_FALSE (pattern.acceptsInputKind (orvel::PortKind::notes));
    EXPECT_EQ (mixer.getOutputPortKind (1), orvel::PortKind::audio);
    EXPECT_EQ (sequencer.getOutputKind(), orvel::PortKind::control);

    // A kind without states of its own reports exactly one, and adding or duplicating answers -1
    // instead of an index. Kinds that do have states have to override these.
    EXPECT_EQ (pattern.getNumStates(), 1);
    EXPECT_EQ (pattern.addState(), -1);
    EXPECT_EQ (pattern.duplicateState (0), -1);
    EXPECT_FALSE (pattern.acceptsSequencer());
    EXPECT_FALSE (pattern.usesRandomness());
}

} // namespace compositionNodeTest
