/*
 * Checks what a PluginNode derives from its plug-in and what it keeps in its saved tree. The port
 * and role tests set up a plug-in with a chosen bus layout, or a real built-in one, and query the
 * node. The saved-tree tests pass state from one node to another, mostly through XML text, and
 * cover defaults, damaged values and instrument patches. For a patch the order is restoreState,
 * setPlugin, then applyInstrumentStateToPlugin. The last test restores a live node under its graph
 * lock.
 */
#include "composition/nodes/PluginNodeTestSupport.h"
#include "composition/nodes/LiveRestoreTestSupport.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "engine/plugins/FourOscPlugin.h"

#include <gtest/gtest.h>

namespace pluginNodeTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// Writing to XML and back turns the properties into strings, as loading a saved project would, so
// the restore code has to convert them instead of finding numbers.
juce::ValueTree throughXml (const juce::ValueTree& tree) { return juce::ValueTree::fromXml (tree.toXmlString()); }

struct ShapeNode
{
    ShapeNode (int outputs, bool isEffect, bool sidechain = false, bool midiIn = false, bool midiOut = false)
    {
        auto p = e.createPlugin (ShapePlugin::xmlTypeName);
        shape = dynamic_cast<ShapePlugin*> (p.get());
        // The layout and the effect flag are set before setPlugin, so the node already finds the
        // final shape when it receives the plug-in.
        shape->outputs = outputs;
        shape->sidechain = sidechain;
        shape->midiIn = midiIn;
        shape->midiOut = midiOut;
        node.effect = isEffect;
        node.setPlugin (p);
    }

    NodeEngine e;
    PluginNode node;
    ShapePlugin* shape = nullptr;
};
} // namespace

TEST (PluginNodePorts, OutputPairsAndMidiOutFollowTheBusLayout)
{
    struct Case
    {
        int outputs;
        bool effect, midiOut;
        int extraPairs;
        std::vector<std::pair<juce::String, PortKind>> ports; // output ports 0..n-1
    };
    // Extra pairs are the stereo pairs beyond the main one: 6 outputs make 3 pairs, so 2 extra,
    // while 1 or 0 outputs still leave one audio port. MIDI out takes port 1 when present and
    // pushes the extra pairs back, so in the third row "Out 3/4" is port 2 and not port 1.
    const Case cases[] = {
        { 2, true, false, 0, { { "", PortKind::audio } } },
        { 6, true, false, 2, { { "Out 1/2 (main)", PortKind::audio }, { "Out 3/4", PortKind::audio }, { "Out 5/6", PortKind::audio } } },
        { 4, false, true, 1, { { "Out 1/2 (main)", PortKind::audio }, { "MIDI out", PortKind::notes }, { "Out 3/4", PortKind::audio } } },
        { 1, true, false, 0, { { "", PortKind::audio } } },
        { 0, false, false, 0, { { "", PortKind::audio } } },
    };

    for (const auto& c : cases)
    {
        ShapeNode s (c.outputs, c.effect, false, false, c.midiOut);
        EXPECT_EQ (s.node.getExtraOutputPairCount(), c.extraPairs) << c.outputs;
        for (size_t port = 0; port < c.ports.size(); ++port)
        {
            EXPECT_EQ (s.node.getOutputPortName ((int) port), c.ports[port].first) << c.outputs << " port " << port;
            EXPECT_EQ (s.node.getOutputPortKind ((int) port), c.ports[port].second) << c.outputs << " port " << port;
        }
    }
}

TEST (PluginNodePorts, EffectInputsOfferSidechainAndMidiOnlyWithoutExtraPairs)
{
    ShapeNode both (2, true, true, true);
    EXPECT_EQ (both.node.getInputPortName (0), "");
    EXPECT_EQ (both.node.getInputPortKind (0), PortKind::audio);
    EXPECT_EQ (both.node.getInputPortName (1), "Sidechain in");
    EXPECT_EQ (both.node.getInputPortKind (1), PortKind::audio);
    EXPECT_EQ (both.node.getInputPortName (2), "MIDI in");
    EXPECT_EQ (both.node.getInputPortKind (2), PortKind::notes);
    EXPECT_TRUE (both.node.acceptsInputKind (PortKind::notes));

    // Without a sidechain the MIDI input moves up to port 1, so a port number has no fixed meaning
    // across plug-ins.
    ShapeNode midiOnly (2, true, false, true);
    EXPECT_EQ (midiOnly.node.getInputPortName (1), "MIDI in");

    // This plug-in offers both a sidechain and MIDI input, yet its two extra output pairs make the
    // node drop both ports and refuse note connections.
    ShapeNode wide (6, true, true, true);
    EXPECT_EQ (wide.node.getInputPortName (1), "");
    EXPECT_EQ (wide.node.getInputPortName (2), "");
    EXPECT_FALSE (wide.node.acceptsInputKind (PortKind::notes));

    // Neither of these nodes has a plug-in: their port kinds come from the node's own flags. With
    // no flag set, a node counts as an instrument, with notes in and audio out.
    PluginNode midiFx;
    midiFx.midiEffect = true;
    EXPECT_EQ (midiFx.getInputKind(), PortKind::notes);
    EXPECT_EQ (midiFx.getOutputKind(), PortKind::notes);
    PluginNode instrument;
    EXPECT_EQ (instrument.getInputKind(), PortKind::notes);
    EXPECT_EQ (instrument.getOutputKind(), PortKind::audio);
}

TEST (PluginNodePorts, ALostPatchedPairIsReportedButKept)
{
    ShapeNode s (6, true);
    // Without a MIDI output, port 2 is extra pair 2. The target is a newly generated id, so the
    // connection leads to no node of this test.
    s.node.addOutputConnection ({ s.node.getId(), juce::Uuid(), 2, 0 }); // pair 2
    EXPECT_EQ (s.node.getExtraOutputPairCount(), 2);
    // Changed behind the node's back, with no new setPlugin call. The pair count follows at once,
    // so it is read from the plug-in on each query, while the connection to the vanished pair
    // remains.
    s.shape->outputs = 2;
    EXPECT_EQ (s.node.getExtraOutputPairCount(), 0);
    EXPECT_EQ (s.node.getOutputs().size(), 1u);
}

TEST (PluginNodeRoles, NoPluginAndBypassRules)
{
    PluginNode empty;
    EXPECT_EQ (empty.getPluginName(), "No Plugin");
    EXPECT_EQ (empty.getPluginFormatLabel(), "");
    EXPECT_FALSE (empty.producesMidi());
    EXPECT_EQ (empty.getNumStates(), 1);
    EXPECT_EQ (empty.addState(), -1);
    EXPECT_FALSE (empty.acceptsSequencer());

    NodeEngine e;
    PluginNode instrument;
    instrument.internalType = "ambrel";
    auto synth = e.createPlugin ("4osc");
    // The node takes its identifier from the plug-in's type, here "4osc", which differs from the
    // internalType "ambrel" set above.
    instrument.setPlugin (synth);
    EXPECT_EQ (instrument.pluginIdentifier, "4osc");
    EXPECT_TRUE (instrument.acceptsMidiInput());
    EXPECT_EQ (instrument.name, "Plugin"); // built-in plug-ins keep the node's name
    // Bypass applies to effects: on an instrument the request is ignored and the synth stays
    // enabled. On the effect below it also switches the plug-in itself off and on.
    instrument.setBypassed (true);
    EXPECT_FALSE (instrument.isBypassed());
    EXPECT_TRUE (synth->isEnabled());

    PluginNode fx;
    fx.effect = true;
    fx.internalType = "reverb";
    auto reverb = e.createPlugin ("reverb");
    fx.setPlugin (reverb);
    fx.setBypassed (true);
    EXPECT_TRUE (fx.isBypassed());
    EXPECT_FALSE (reverb->isEnabled());
    fx.setBypassed (false);
    EXPECT_TRUE (reverb->isEnabled());
}

TEST (PluginNodeRoles, BuiltInInstrumentsAddTheirModulationTargetsOnce)
{
    NodeEngine e;
    PluginNode node;
    node.internalType = "quarro";
    auto p = e.createPlugin (ShapePlugin::xmlTypeName);
    node.setPlugin (p);
    // Assigning the plug-in a second time must not append the targets again. The node has two
    // parameters of its own, so the single target added for this type sits at index 2.
    node.setPlugin (p);
    ASSERT_EQ (node.getParameters().size(), 3u);
    EXPECT_EQ (node.getParameters()[2].id, "masterLevel");
    EXPECT_FLOAT_EQ (node.getParameters()[2].defaultValue, 0.8f);

    PluginNode tidwel;
    tidwel.internalType = "tidwel";
    // The same test plug-in serves both nodes, so the choice of targets depends on internalType
    // and not on the plug-in. Here 19 are added after the node's own two, and index 2 + 6 is the
    // seventh of them.
    tidwel.setPlugin (e.createPlugin (ShapePlugin::xmlTypeName));
    EXPECT_EQ (tidwel.getParameters().size(), 2u + 19u);
    EXPECT_EQ (tidwel.getParameters()[2 + 6].id, "filterFreq");
}

TEST (PluginNodeMixing, GainAndPanAreClampedAndReachTheVolumeStage)
{
    NodeEngine e;
    PluginNode node;
    auto* track = e.trackWith (nullptr);
    node.setTrack (track);
    // Both values lie outside the range: 12 dB comes back as 6 and a pan of -3 as -1. The clamped
    // value must show in the getter, in the node's parameter and in the track's volume stage
    // alike.
    node.setGainDb (12.0f);
    node.setPan (-3.0f);
    EXPECT_FLOAT_EQ (node.getGainDb(), 6.0f);
    EXPECT_FLOAT_EQ (node.getPan(), -1.0f);
    EXPECT_FLOAT_EQ (node.findParameter ("gain")->getValue(), 6.0f);
    auto* stage = track->getPluginList().getVolumePlugin();
    ASSERT_NE (stage, nullptr);
    EXPECT_NEAR (stage->getVolumeDb(), 6.0f, 0.01f);
    EXPECT_FLOAT_EQ (stage->getPan(), -1.0f);

    // With no track there is no volume stage to update, but the node still has to remember the
    // value.
    PluginNode trackless;
    trackless.setGainDb (-6.0f);
    EXPECT_FLOAT_EQ (trackless.getGainDb(), -6.0f);
}

TEST (PluginNodeSavedTree, DefaultsAreOmittedAndRoundTrip)
{
    PluginNode node;
    const auto tree = node.saveState();
    EXPECT_EQ (tree["nodeType"].toString(), "Plugin");
    EXPECT_FALSE (tree.hasProperty ("mpePitchBendRange"));
    EXPECT_FALSE (tree.hasProperty ("pluginLoopLength"));
    EXPECT_FALSE (tree.hasProperty ("bypassed"));
    EXPECT_FALSE (tree.hasProperty ("internalType"));
    EXPECT_TRUE (tree.hasProperty ("nodeGainDb"));

    PluginNode restored;
    // Moves the range away from its default first. The tree has no such key, so getting 48 back
    // shows that a missing key resets the setting instead of leaving the 12 in place.
    restored.setMpePitchBendRange (12);
    restored.restoreState (throughXml (tree));
    EXPECT_EQ (restored.getMpePitchBendRange(), 48);
    EXPECT_DOUBLE_EQ (restored.getPluginLoopLength(), 4.0);
    EXPECT_FALSE (restored.isBypassed());
}

TEST (PluginNodeSavedTree, SettingsPairsAndSamplesRoundTrip)
{
    TempFolder folder;
    const auto sampleFile = folder.get().getChildFile ("kick.wav");
    // The content is no real audio on purpose: the node stores the file's bytes as they are, so
    // the text can be compared after decoding.
    sampleFile.replaceWithText ("RIFF-not-really-a-wav");

    PluginNode node;
    node.internalType = "pettor";
    node.effect = false;
    node.setMpePitchBendRange (24);
    node.setPluginLoopLength (8.0);
    node.setGainDb (-12.5f);
    node.setPan (0.25f);
    node.pairOutputs = { { 1, 3 }, { 2, 7 } };
    node.setCustomSample (2, sampleFile);
    node.setCustomSample (2, sampleFile); // same slot: replaced, not appended
    // This file does not exist, so slot 3 gets no entry and one sample remains after three calls.
    node.setCustomSample (3, folder.get().getChildFile ("missing.wav"));
    ASSERT_EQ (node.getCustomSamples().size(), 1u);

    PluginNode restored;
    restored.restoreState (throughXml (node.saveState()));
    EXPECT_EQ (restored.internalType, "pettor");
    EXPECT_EQ (restored.getMpePitchBendRange(), 24);
    EXPECT_DOUBLE_EQ (restored.getPluginLoopLength(), 8.0);
    EXPECT_FLOAT_EQ (restored.getGainDb(), -12.5f);
    EXPECT_FLOAT_EQ (restored.findParameter ("pan")->getValue(), 0.25f);
    EXPECT_EQ (restored.pairOutputs, node.pairOutputs);
    ASSERT_EQ (restored.getCustomSamples().size(), 1u);
    EXPECT_EQ (restored.getCustomSamples()[0].slot, 2);
    EXPECT_EQ (restored.getCustomSamples()[0].name, "kick.wav");
    juce::MemoryBlock decoded;
    // The sample's bytes travel inside the tree as JUCE's Base64 text, which puts the byte count
    // before a dot, so the restored node can rebuild them from the tree itself.
    ASSERT_TRUE (decoded.fromBase64Encoding (restored.getCustomSamples()[0].data));
    EXPECT_EQ (decoded.toString(), "RIFF-not-really-a-wav");

    // A tree without samples keeps those the node already has.
    auto withoutSamples = node.saveState();
    withoutSamples.removeChild (withoutSamples.getChildWithName ("CustomSamples"), nullptr);
    restored.restoreState (withoutSamples);
    EXPECT_EQ (restored.getCustomSamples().size(), 1u);
}

TEST (PluginNodeSavedTree, DamagedValuesAreClampedOrDropped)
{
    PluginNode source;
    source.pairOutputs = { { 1, 2 } };
    auto tree = source.saveState();
    tree.setProperty ("nodeGainDb", 200.0, nullptr);
    tree.setProperty ("nodePan", "nan", nullptr);
    tree.setProperty ("mpePitchBendRange", 0, nullptr);
    tree.setProperty ("bypassed", true, nullptr); // not an effect: ignored
    juce::ValueTree badPair ("Pair");
    // Bus 0 is not accepted, so this pair is dropped on its own while the valid 1 to 2 beside it
    // survives.
    badPair.setProperty ("pair", 2, nullptr).setProperty ("bus", 0, nullptr);
    tree.getChildWithName ("PairOutputs").appendChild (badPair, nullptr);
    juce::ValueTree samples ("CustomSamples");
    // The number before the dot is the claimed decoded size. One entry claims almost a billion
    // bytes for four characters and the next a negative count; both must be rejected instead of
    // being used as a size.
    samples.appendChild (juce::ValueTree ("Sample").setProperty ("slot", 1, nullptr).setProperty ("data", "999999999.AAAA", nullptr), nullptr);
    samples.appendChild (juce::ValueTree ("Sample").setProperty ("slot", 2, nullptr).setProperty ("data", "-5.AAAA", nullptr), nullptr);
    tree.appendChild (samples, nullptr);

    PluginNode node;
    node.restoreState (throughXml (tree));
    EXPECT_FLOAT_EQ (node.getGainDb(), 6.0f);
    EXPECT_FLOAT_EQ (node.getPan(), 0.0f);
    EXPECT_EQ (node.getMpePitchBendRange(), 1);
    EXPECT_FALSE (node.isBypassed());
    EXPECT_EQ (node.pairOutputs, (std::map<int, int> { { 1, 2 } }));
    EXPECT_TRUE (node.getCustomSamples().empty());

    // The range is clamped at both ends: 0 became 1 above and 5000 becomes 96 here. This second
    // restore skips the XML step, so the values arrive as numbers instead of strings.
    tree.setProperty ("mpePitchBendRange", 5000, nullptr);
    // Type names are case-sensitive: "ambrel" is known, "Ambrel" is not.
    tree.setProperty ("internalType", "Ambrel", nullptr); // unknown: logged, node stays inert
    node.restoreState (tree);
    EXPECT_EQ (node.getMpePitchBendRange(), 96);
    EXPECT_EQ (node.getPluginName(), "No Plugin");
}

TEST (PluginNodeSavedTree, FourOscPatchTravelsThroughTheNodeTree)
{
    NodeEngine e;
    auto original = e.createPlugin ("4osc");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (original.get());
    // Changes one setting of several kinds, a wave shape, two parameters and the voice mode, so
    // that a patch leaving out one of these groups is noticed.
    synth->setWaveShape (1, engine::FourOscPlugin::waveSquare);
    synth->oscTune[1]->setParameter (7.0f, juce::sendNotification);
    synth->filterFreq->setParameter (60.0f, juce::sendNotification);
    synth->setVoiceMode (engine::FourOscPlugin::voiceMono);

    PluginNode node;
    node.internalType = "ambrel";
    node.setPlugin (original);
    const auto tree = throughXml (node.saveState());
    const auto patch = tree.getChildWithName ("AmbrelPatch");
    ASSERT_TRUE (patch.isValid());
    EXPECT_EQ (patch.getNumChildren(), 4);

    PluginNode restored;
    // The patch is restored while the node has no plug-in, so the node has to hold it until one is
    // set and applyInstrumentStateToPlugin passes it on.
    restored.restoreState (tree);
    auto fresh = e.createPlugin ("4osc");
    restored.setPlugin (fresh);
    applyInstrumentStateToPlugin (restored);
    auto* target = dynamic_cast<engine::FourOscPlugin*> (fresh.get());
    EXPECT_EQ (target->getWaveShape (1), engine::FourOscPlugin::waveSquare);
    EXPECT_FLOAT_EQ (target->oscTune[1]->getCurrentValue(), 7.0f);
    EXPECT_FLOAT_EQ (target->filterFreq->getCurrentValue(), synth->filterFreq->getCurrentValue());
    EXPECT_EQ (target->getVoiceMode(), engine::FourOscPlugin::voiceMono);

    // Out-of-range patch values are clamped to the parameter's range.
    auto wild = patch.createCopy();
    // Works on a deep copy because a plain ValueTree assignment shares its data, and the edit
    // would then change the original patch too.
    wild.setProperty ("filterReso", 50.0, nullptr);
    applyFourOscPatchTree (*fresh, wild);
    EXPECT_LE (target->filterResonance->getCurrentValue(), target->filterResonance->getValueRange().end);
}

//==============================================================================
TEST (PluginNodeRestore, RestoringALiveNodeHoldsTheGraphLockThroughout)
{
    const auto treeFor = [] (float gainDb, float pan, int bendRange, int pairs)
    {
        PluginNode source;
        source.setGainDb (gainDb);
        source.setPan (pan);
        source.setMpePitchBendRange (bendRange);
        // Three pairs give 1>2, 2>3 and 3>4 in the text built below.
        for (int pair = 1; pair <= pairs; ++pair)
            source.pairOutputs[pair] = pair + 1;
        return source.saveState();
    };

    juce::CriticalSection graphLock;
    PluginNode node;
    // The two trees differ in gain, pan, bend range and number of pairs, so a reading that mixes
    // old and new values matches neither state. 48 is the default bend range and is left out of
    // its tree, so that restore also covers a setting reset by a missing key.
    expectRestoresHoldTheGraphLock (node, graphLock, treeFor (-6.0f, -0.5f, 12, 3), treeFor (3.0f, 0.25f, 48, 6), [&node]
    {
        juce::String text;
        text << node.getGainDb() << " " << node.getPan() << " " << node.getMpePitchBendRange() << " |";
        for (const auto& [pair, bus] : node.pairOutputs)
            text << " " << pair << ">" << bus;
        return text.toStdString();
    });
}

} // namespace pluginNodeTest
