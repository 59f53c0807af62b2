// Sidechain keying: which cables are sidechain or MIDI-input cables, keying and re-keying a
// compressor, refusals, the later of two keying cables, and a deleted source.

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Pattern.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"

namespace orvel::test::sidechainKeyingTest
{
namespace
{

using SidechainKeying = ConnectionTest;

// Read together, the rows give the rule. Port 1 of an effect is the sidechain, unless its plug-in
// takes MIDI and cannot be keyed, when port 1 carries MIDI instead. A plug-in that can do both
// keeps the sidechain on port 1 and takes MIDI on port 2.
TEST_F (SidechainKeying, PortOneIsTheSidechainOrTheMidiInputByWhatThePlugInCanDo)
{
    auto* source = addPluginNode ("Src", engine::test::TestSignalPlugin::xmlTypeName);
    auto* both = addPluginNode ("Both", KeyableMidiEffectPlugin::xmlTypeName, true);
    auto* midiOnly = addPluginNode ("MidiOnly", MidiOnlyEffectPlugin::xmlTypeName, true);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    auto* reverb = addPluginNode ("Verb", "reverb", true);
    // This node is given no plug-in, so nothing can be asked what it can do; the effect flag alone
    // has to make port 1 a sidechain.
    auto* empty = add<PluginNode> ("Empty");
    empty->effect = true;
    auto* instrument = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    auto* multiOut = addMultiOut ("Multi", 4);
    // The flag is set by hand, and port 1 then counts as a sidechain. The instrument row, whose
    // node is not flagged as an effect, expects false for the same port.
    multiOut->effect = true;

    struct Case
    {
        PluginNode* target;
        int port;
        bool sidechain, midiInput;
    };
    const Case cases[] = {
        { both, 1, true, false },     { both, 2, false, true },    { midiOnly, 1, false, true },
        { compressor, 1, true, false }, { compressor, 2, false, false }, { reverb, 1, true, false },
        { empty, 1, true, false },    { instrument, 1, false, false }, { both, 0, false, false },
        { multiOut, 1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target->name + " port " + juce::String (c.port));
        // The order is source id, target id, source port, target port. The cable is never added to
        // the project, so both queries must answer from the ids and the port, not from a list of
        // existing cables.
        const NodeConnection connection { source->getId(), c.target->getId(), 0, c.port };
        EXPECT_EQ (project->isSidechainConnection (connection), c.sidechain);
        EXPECT_EQ (project->isMidiInputConnection (connection), c.midiInput);
    }
    // A default-constructed juce::Uuid is a fresh random id, so no node in the project has it; the
    // query must answer false and not follow a failed lookup.
    EXPECT_FALSE (project->isSidechainConnection ({ source->getId(), juce::Uuid(), 0, 1 })) << "no such node";
}

// Follows one compressor through its whole cycle: keyed, left alone while nothing changes, then
// cleared once its cable is gone. The log counts tell a real change from a repeated one, which the
// source id alone could not show.
TEST_F (SidechainKeying, ACompressorIsKeyedOnceAndReKeyedOnlyOnChange)
{
    auto* drums = addPluginNode ("Drums", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    auto& plugin = dynamic_cast<engine::CompressorPlugin&> (*compressor->getPlugin());
    connect (*drums, 0, *compressor, 1);

    // The result says whether a sidechain changed: true here, where the cable is new, and false on
    // the second call below, where the compressor already has that source.
    EXPECT_TRUE (project->reapplySidechains());
    EXPECT_EQ (plugin.getSidechainSourceID(), drums->getTrack()->getItemID());
    EXPECT_TRUE (plugin.getSidechainTrigger());
    EXPECT_TRUE (plugin.hasInputWires());
    const juce::String keyed = "Sidechain: '" + drums->name + "' (track '" + drums->getTrack()->getName() + "') keys '"
                             + compressor->name + "'";
    EXPECT_EQ (logCount (keyed), 1);

    EXPECT_FALSE (project->reapplySidechains());
    // Rebuilding the graph brings sidechains up to date too, as the clearing further down relies
    // on, so the unchanged log count shows that it skips a source already in place.
    project->rebuildPlaybackGraph();
    EXPECT_EQ (logCount (keyed), 1) << "the same source is not keyed again";

    // Both nodes record the cable, so both ends are removed by hand. This leaves the compressor
    // still keyed, and the rebuild has to notice that no cable backs the key any more.
    compressor->removeInputConnectionsFrom (drums->getId());
    drums->removeOutputConnectionsTo (compressor->getId());
    project->rebuildPlaybackGraph();
    EXPECT_FALSE (plugin.getSidechainSourceID().isValid());
    EXPECT_FALSE (plugin.getSidechainTrigger());
    EXPECT_EQ (logCount ("Sidechain: cleared on '" + compressor->name + "'"), 1);
    EXPECT_FALSE (project->clearSidechain (compressor)) << "nothing left to clear";
}

// Each refusal returns false. The first two also log their reason, and the source id is checked
// after them to show that a refused call leaves the compressor unkeyed.
TEST_F (SidechainKeying, KeyingFromNoTrackOrFromItsOwnTrackIsRefused)
{
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    auto* pattern = add<Pattern> ("Pat");
    auto& plugin = *compressor->getPlugin();

    EXPECT_FALSE (project->keySidechain (pattern, 0, compressor));
    EXPECT_EQ (logCount ("Sidechain: no track for source '" + pattern->name + "'"), 1);

    // Source and target are the same node and so share one track; keying from it would feed the
    // compressor its own signal.
    EXPECT_FALSE (project->keySidechain (compressor, 0, compressor));
    EXPECT_EQ (logCount ("Sidechain: '" + compressor->name + "' would key from its own track - refused"), 1);
    EXPECT_FALSE (plugin.getSidechainSourceID().isValid());

    auto* reverb = addPluginNode ("Verb", "reverb", true);
    auto* source = addPluginNode ("Src", engine::test::TestSignalPlugin::xmlTypeName);
    // Port 1 of a reverb does count as a sidechain cable in the port table above, so the cable
    // rule alone does not protect keying: keySidechain has to check the plug-in's ability itself.
    EXPECT_FALSE (project->keySidechain (source, 0, reverb)) << "a plug-in that cannot be keyed";
    EXPECT_FALSE (project->keySidechain (nullptr, 0, compressor));
    EXPECT_FALSE (project->keySidechain (source, 0, nullptr));
}

TEST_F (SidechainKeying, TheLaterOfTwoKeyingCablesWinsAtEveryReKey)
{
    auto* kick = addPluginNode ("Kick", engine::test::TestSignalPlugin::xmlTypeName);
    auto* snare = addPluginNode ("Snare", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    connect (*kick, 0, *compressor, 1);
    connect (*snare, 0, *compressor, 1);

    // Sets the earlier cable's source directly, so the re-key has something to correct. It must
    // return true and move from the kick to the snare, whose cable was connected second; keeping
    // whichever source is already set would fail here.
    compressor->getPlugin()->setSidechainSourceID (kick->getTrack()->getItemID());
    EXPECT_TRUE (project->reapplySidechains());
    EXPECT_EQ (compressor->getPlugin()->getSidechainSourceID(), snare->getTrack()->getItemID());
}

TEST_F (SidechainKeying, DeletingTheSourceNodeClearsTheSidechain)
{
    auto* kick = addPluginNode ("Kick", engine::test::TestSignalPlugin::xmlTypeName);
    auto* compressor = addPluginNode ("Comp", "compressor", true);
    // Unlike connect in the tests above, which is followed by an explicit re-key, this helper
    // leaves the compressor already keyed, as the next line requires.
    cable (*kick, 0, *compressor, 1);
    ASSERT_TRUE (compressor->getPlugin()->getSidechainSourceID().isValid());

    // The source's track goes with its node, so an id left behind would name a track that no
    // longer exists; the trigger must be switched off along with it.
    project->removeNode (kick);
    EXPECT_FALSE (compressor->getPlugin()->getSidechainSourceID().isValid());
    EXPECT_FALSE (dynamic_cast<engine::CompressorPlugin&> (*compressor->getPlugin()).getSidechainTrigger());
}

} // namespace
} // namespace orvel::test::sidechainKeyingTest
