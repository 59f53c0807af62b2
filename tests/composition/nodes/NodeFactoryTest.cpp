/*
 * Feeds saved trees to CompositionNode::createFromState and checks which node, if any, comes back
 * and whether it keeps its settings. The table from everyKind drives the tests of creation and of
 * the round trip: each entry makes a node, recognises its class and moves its settings away from
 * the defaults. Transformers share type 3 and are chosen by name, so they have a loop of their
 * own. The remaining tests cover types and names that must give no node, and damaged keys that
 * must fall back to defaults.
 */
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/sources/Generator.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "composition/transformers/TransformerFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace nodeFactoryTest
{

using orvel::CompositionNode;

namespace
{
/** Collects what is written through the framework's logger while it exists. */
struct CapturedFrameworkLog : juce::Logger
{
    // The current logger is one setting for the whole process. The old one is read before this
    // object takes its place, and the destructor puts it back, so the object must live in a scope
    // around the calls it watches.
    CapturedFrameworkLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturedFrameworkLog() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override { lines.add (message); }

    // Not owned, and null when no logger was set.
    juce::Logger* previous;
    juce::StringArray lines;
};

// The type is a var, not an int, so that tests can also pass text and fractions.
juce::ValueTree typeOnly (const juce::var& type)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", type, nullptr);
    return tree;
}

/** Settings every kind shares, away from their defaults, so a round trip has something to keep. */
void setBaseFields (CompositionNode& node)
{
    node.displayName = "My node";
    node.groupId = juce::Uuid().toString();
    node.posX = 120.5f;
    node.posY = -40.0f;
    node.ratioNum = 3;
    node.ratioDen = 2;
    node.outputBus = 2;
    node.setRandomSeed (123456789);
    // Goes from the node's own id to a random one. A restore reads connections from the tree
    // alone, so no target node has to exist.
    node.addOutputConnection ({ node.getId(), juce::Uuid(), 1, 2 });
}

// What the tests need to know about one node kind; type is the number stored under the "type" key
// of a saved tree.
struct Kind
{
    int type;
    std::function<std::unique_ptr<CompositionNode>()> make;
    std::function<bool (const CompositionNode&)> isKind;
    std::function<void (CompositionNode&)> customise;   // kind settings away from their defaults
};

// Builds the table entry for a class. The cast in customise is unchecked, so it may be given just
// nodes made by the same entry, while isKind uses a checked cast and can be asked about any node.
template <typename NodeClass>
Kind kind (int type, std::function<void (NodeClass&)> customise)
{
    return { type,
             [] { return std::make_unique<NodeClass>(); },
             [] (const CompositionNode& n) { return dynamic_cast<const NodeClass*> (&n) != nullptr; },
             [customise] (CompositionNode& n) { customise (static_cast<NodeClass&> (n)); } };
}

// The numbers are part of the saved format: changing one here means that existing trees load as
// something else. A new node kind needs an entry to be covered by the two tests that loop over
// this table. Type 3 is absent because it also needs a transformer name.
std::vector<Kind> everyKind()
{
    return {
        kind<orvel::Pattern> (0, [] (orvel::Pattern& p)
        {
            orvel::PatternNote note;
            note.start = 1.5;
            note.pitch = 67;
            p.addNote (note);
            p.addState();
        }),
        kind<orvel::Generator> (1, [] (orvel::Generator& g) { g.addState(); }),
        kind<orvel::PluginNode> (4, [] (orvel::PluginNode& p)
        {
            p.setGainDb (-9.0f);
            p.setPan (0.25f);
        }),
        kind<orvel::MixerNode> (5, [] (orvel::MixerNode& m)
        {
            m.channelCount = 16;
            m.setChannelVolume (3, -12.0f);
            m.setChannelName (3, "Bass");
        }),
        kind<orvel::Rhythm> (6, [] (orvel::Rhythm& r)
        {
            r.setHit (1, 0.5, 0.7f);
            r.addState();
        }),
        kind<orvel::LiveCode> (15, [] (orvel::LiveCode& l)
        {
            l.setText ("c4 <e4 g4>");
            l.setMode (orvel::LiveCode::Slices);
            l.addState();
        }),
        kind<orvel::Sequencer> (9, [] (orvel::Sequencer& s)
        {
            s.setStep (0, 2);
            s.setStep (1, 0);
            s.setEndMode (orvel::Sequencer::holdLast);
        }),
        kind<orvel::MidiOutputNode> (10, [] (orvel::MidiOutputNode& m)
        {
            m.setMidiChannel (0);
            m.setMpeEnabled (true);
            m.setMpePitchBendRange (24);
        }),
        kind<orvel::MidiInputNode> (11, [] (orvel::MidiInputNode& m)
        {
            m.midiChannel = 10;
            m.midiDevice = "Pads";
        }),
        kind<orvel::GroupNode> (12, [] (orvel::GroupNode& g)
        {
            g.addChild (juce::Uuid().toString());
            g.addChild (juce::Uuid().toString());
        }),
        kind<orvel::GroupInputNode> (13, [] (orvel::GroupInputNode&) {}),
        kind<orvel::GroupOutputNode> (14, [] (orvel::GroupOutputNode&) {}),
        kind<orvel::OscInputNode> (17, [] (orvel::OscInputNode& o)
        {
            o.noteAddress = "/in/on";
            o.noteOffAddress = "/in/off";
        }),
        kind<orvel::OscOutputNode> (18, [] (orvel::OscOutputNode& o)
        {
            o.targetHost = "192.168.1.20";
            o.oscTargetPort = 57120;
            o.noteAddress = "/out/on";
        }),
        kind<orvel::AudioInputNode> (19, [] (orvel::AudioInputNode& a)
        {
            a.setGainDb (-4.5f);
            a.monoInput = true;
            a.inputDevice = "Input 3";
        }),
        kind<orvel::MidiSplitterNode> (21, [] (orvel::MidiSplitterNode& s)
        {
            s.setNumPorts (7);
            s.setPortChannel (6, 0);
        }),
        kind<orvel::Slicer> (8, [] (orvel::Slicer& s)
        {
            s.setSlices ({ 0, 4410, 9000 });
            s.sliceMode = 2;
            s.transientSensitivity = 0.25f;
            s.setParameterValue ("gain", 0.75f);
        }),
        kind<orvel::Granular> (16, [] (orvel::Granular& g)
        {
            g.granularMode = orvel::Granular::midiTriggered;
            g.envelopeType = 2;
            g.setParameterValue ("position", 0.25f);
            g.setParameterValue ("grainSize", 120.0f);
            g.setParameterValue ("pitch", -7.0f);
        }),
        kind<orvel::Waveform> (7, [] (orvel::Waveform& w)
        {
            w.loopStart = 1.5;
            w.loopEnd = 3.0;
            w.timeStretchMode = 1;
            w.getLane (2).enabled = true;
            w.setLaneSpeedRatio (2, 0.5f);
        }),
        kind<orvel::MidiCCOutNode> (22, [] (orvel::MidiCCOutNode& c)
        {
            c.ccNumber = 74;
            c.channel = 2;
            c.sendContinuously = true;
            c.setParameterValue ("value", 33.0f);
        }),
    };
}
} // namespace

//==============================================================================
TEST (NodeFactory, EveryKindIsMadeFromATreeHoldingOnlyItsType)
{
    for (const auto& k : everyKind())
    {
        SCOPED_TRACE ("type " + std::to_string (k.type));
        const auto node = CompositionNode::createFromState (typeOnly (k.type));
        // An assert, not an expect, since the lines below dereference the node.
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getNodeType(), k.type);
        EXPECT_TRUE (k.isKind (*node));
        // A missing id restores as a null id and replaces the random one a new node starts with.
        EXPECT_TRUE (node->getId().isNull());
        EXPECT_TRUE (node->name.isEmpty());   // the base restore reads "name" without a default
    }

    // A mixer tree without a channel count gets eight channels.
    const auto mixer = CompositionNode::createFromState (typeOnly (5));
    EXPECT_EQ (dynamic_cast<orvel::MixerNode&> (*mixer).channelCount, 8);

    // With no type key at all the type reads as 0, which is Pattern.
    juce::ValueTree untyped ("CompositionNode");
    const auto pattern = CompositionNode::createFromState (untyped);
    ASSERT_NE (pattern, nullptr);
    EXPECT_NE (dynamic_cast<orvel::Pattern*> (pattern.get()), nullptr);

    // Types read from XML arrive as text, so "21" has to work like the number 21.
    const auto fromText = CompositionNode::createFromState (typeOnly ("21"));
    ASSERT_NE (fromText, nullptr);
    EXPECT_EQ (fromText->getNodeType(), 21);
}

TEST (NodeFactory, SaveAndRestoreThroughTheFactoryIsIdenticalForEveryKind)
{
    for (const auto& k : everyKind())
    {
        SCOPED_TRACE ("type " + std::to_string (k.type));
        const auto original = k.make();
        // Shared fields first, then those of the kind, and the save last, so that the tree holds
        // both.
        setBaseFields (*original);
        k.customise (*original);
        const auto saved = original->saveState();

        // Through the text form a project file holds.
        const auto restored = CompositionNode::createFromState (juce::ValueTree::fromXml (saved.toXmlString()));
        ASSERT_NE (restored, nullptr);
        EXPECT_TRUE (k.isKind (*restored));
        EXPECT_EQ (restored->getId(), original->getId());
        // The restored node is saved again and compared as text, which catches a lost key, a
        // changed value or a different order without naming the fields of each kind.
        EXPECT_EQ (restored->saveState().toXmlString(), saved.toXmlString());

        // The settings really differ from a fresh node's, so the comparison above means something.
        auto fresh = k.make()->saveState();
        // Ids are random, so two nodes would differ by that alone. With the id made equal, a
        // difference has to come from the settings; for kinds with an empty customise it comes
        // from the shared fields.
        fresh.setProperty ("id", saved["id"], nullptr);
        EXPECT_NE (fresh.toXmlString(), saved.toXmlString());
    }
}

TEST (NodeFactory, ReservedUnknownAndUnavailableTypesGiveNothing)
{
    // Conversion to int must not decide here: "Pattern" would turn into 0 and make a Pattern, and
    // 4.5 would be cut to 4 and make a PluginNode. The two int limits and -1 check that no number
    // outside the known types is mapped onto one.
    const juce::var types[] {
        2, 20, 23, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), "Pattern", 4.5,
    };

    for (const auto& type : types)
    {
        SCOPED_TRACE (type.toString().toStdString());
        CapturedFrameworkLog log;
        EXPECT_EQ (CompositionNode::createFromState (typeOnly (type)), nullptr);
        // An unusable type is refused silently, in contrast to an unknown transformer name, which
        // writes a line.
        EXPECT_TRUE (log.lines.isEmpty());
    }
}

TEST (NodeFactory, EveryKnownTransformerKindIsMadeByItsNameAndRoundTrips)
{
    // The names come from the program's own list, so a transformer added there is tested without a
    // change here.
    for (const auto& typeName : orvel::getKnownTransformerTypes())
    {
        SCOPED_TRACE (typeName.toStdString());
        auto minimal = typeOnly (3);
        minimal.setProperty ("transformerType", typeName, nullptr);
        const auto node = CompositionNode::createFromState (minimal);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getNodeType(), 3);
        ASSERT_NE (dynamic_cast<orvel::Transformer*> (node.get()), nullptr);

        // Just the shared fields are changed; the transformer's own settings go through the round
        // trip at their defaults.
        setBaseFields (*node);
        const auto saved = node->saveState();
        // The saved name has to be the one the factory accepts, or the saved node could not be
        // made again.
        EXPECT_EQ (saved["transformerType"].toString(), typeName);
        const auto restored = CompositionNode::createFromState (juce::ValueTree::fromXml (saved.toXmlString()));
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->saveState().toXmlString(), saved.toXmlString());
    }
}

TEST (NodeFactory, UnknownTransformerNamesGiveNothingAndOneLogLine)
{
    // The void var stands for a missing key: no transformerType is set for it, and the name part
    // of its expected log line is empty.
    const juce::var names[] { "set midi channel", "Transposer", "", juce::var() };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toString().toStdString());
        auto tree = typeOnly (3);
        if (! name.isVoid())
            tree.setProperty ("transformerType", name, nullptr);

        // Created anew for each name and after the tree is built, so its lines come from this one
        // call.
        CapturedFrameworkLog log;
        EXPECT_EQ (CompositionNode::createFromState (tree), nullptr);
        // An assert, so that the line below reads an entry that exists.
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_EQ (log.lines[0], "createFromState: unknown transformer type: " + name.toString());
    }
}

TEST (NodeFactory, DamagedKindKeysTakeTheirDefaults)
{
    // Type 22 is MidiCCOutNode. Each of its keys gets a value that cannot be used as a number, and
    // an unknown child is added, which must not stop the node from being made.
    auto tree = typeOnly (22);
    tree.setProperty ("ccNumber", "many", nullptr);
    tree.setProperty ("channel", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
    tree.appendChild (juce::ValueTree ("Unexpected"), nullptr);

    const auto node = CompositionNode::createFromState (tree);
    ASSERT_NE (node, nullptr);
    const auto& cc = dynamic_cast<const orvel::MidiCCOutNode&> (*node);
    // Plain conversion of "many" would give 0. The expected 1 shows that the default of the key is
    // used instead.
    EXPECT_EQ (cc.ccNumber, 1);
    EXPECT_EQ (cc.channel, 1);
    // Infinity falls back to the default as well and is not clamped to the top of the range.
    EXPECT_EQ (cc.value, 0.0f);
}

} // namespace nodeFactoryTest
