// Installed LV2 plug-ins wired as nodes, measured by rendering: a project with hosted nodes (a
// MIDI effect on its synth's track, a compressor keyed from the synth) renders the same after it
// was saved and opened again.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/InstalledLv2.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "composition/sources/Pattern.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/ExternalPlugin.h"

namespace orvel::test::wiredHostedPluginsRenderTest
{
namespace
{

struct HostedRouting : ConnectionTest
{
    /** Waits until every hosted plug-in of the nodes has its instance, then rebuilds. */
    ::testing::AssertionResult ready (std::initializer_list<PluginNode*> nodes, OrvelProject* p = nullptr)
    {
        for (auto* node : nodes)
        {
            auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
            if (hosted == nullptr)
                return ::testing::AssertionFailure() << node->name << " holds no hosted plug-in";
            if (! engine::test::waitFor ([hosted] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
                return ::testing::AssertionFailure() << node->name << ": " << hosted->getLoadError();
        }
        (p != nullptr ? *p : *project).rebuildPlaybackGraph();
        return ::testing::AssertionSuccess();
    }

    /** Sets a hosted control by its name to a normalised value (0 its lowest, 1 its highest). */
    static ::testing::AssertionResult setControl (PluginNode& node, const juce::String& name, float normalised)
    {
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node.getPlugin());
        auto* instance = hosted != nullptr ? hosted->getAudioPluginInstance() : nullptr;
        if (instance == nullptr)
            return ::testing::AssertionFailure() << node.name << " has no instance";
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (128) == name)
            {
                parameter->setValueNotifyingHost (normalised);
                return ::testing::AssertionSuccess();
            }
        return ::testing::AssertionFailure() << node.name << " has no control '" << name << "'";
    }

    // The project goes first: its clock may read nowMs until then.
    void TearDown() override { project.reset(); }

    double nowMs = 0.0; // the project's clock time while a test drives it
};

//==============================================================================
TEST_F (HostedRouting, ASavedProjectWithHostedNodesRendersTheSameAfterReopening)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    const auto transpose = findInstalledLv2 (env.engine, transposeUri);
    const auto compressor = findInstalledLv2 (env.engine, sidechainCompressorUri);
    if (! jx10 || ! transpose || ! compressor)
        GTEST_SKIP() << "mda-lv2, x42-plugins or lsp-plugins-lv2 is not installed";

    driveClockFrom (*project, nowMs);

    // Pattern -> transposer -> synth -> Mixer; signal -> compressor (keyed from the synth) -> Mixer.
    auto* pattern = add<Pattern> ("Pattern");
    for (int i = 0; i < 4; ++i)
        pattern->addNote (makeNote (i * 0.5, 0.25, 48 + 3 * i, 1.0f));
    auto* transposer = project->loadMidiEffectAsNode (transpose->name, "LV2");
    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    auto* comp = project->loadEffectAsNode (compressor->name, "LV2");
    auto* signal = addPluginNode ("Signal", engine::test::TestSignalPlugin::xmlTypeName);
    auto* mixer = addMixer();
    ASSERT_TRUE (transposer != nullptr && synth != nullptr && comp != nullptr);
    ASSERT_TRUE (ready ({ transposer, synth, comp }));
    ASSERT_TRUE (setControl (*transposer, "Transpose", 75.0f / 127.0f)); // +12 of -63..64
    ASSERT_TRUE (setControl (*comp, "Sidechain type", 1.0f));
    ASSERT_TRUE (setControl (*comp, "Attack threshold", 0.0f));

    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, transposer, 0), R::connected);
    ASSERT_EQ (project->addConnection (transposer, 0, synth, 0), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 0), R::connected);
    ASSERT_EQ (project->addConnection (signal, 0, comp, 0), R::connected);
    ASSERT_EQ (project->addConnection (comp, 0, mixer, 1), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, comp, 1), R::connected);
    ASSERT_EQ (transposer->midiEffectHosting, PluginNode::MidiEffectHosting::OnInstrumentTrack);

    const auto original = renderAt120 (*project, nowMs, 2.0);
    ASSERT_GT (original.getMagnitude (0, original.getNumSamples()), 0.01f);

    TempFolder folder;
    const auto file = folder.get().getChildFile ("hosted.ovi");
    ASSERT_TRUE (project->saveToFile (file));

    double reopenedMs = 0.0;
    OrvelProject reopened (env.engine);
    driveClockFrom (reopened, reopenedMs);
    juce::String error;
    ASSERT_TRUE (reopened.loadFromFile (file, &error)) << error;
    const auto boundBefore = logCount ("Reconnected external plugin node to: ");
    const auto byIdentifierBefore = logCount ("(matched identifier,");
    reopened.reconnectNodesAfterLoad();
    EXPECT_EQ (logCount ("Reconnected external plugin node to: ") - boundBefore, 3);
    EXPECT_EQ (logCount ("(matched identifier,") - byIdentifierBefore, 3) << "every hosted node binds by its identifier";

    std::vector<PluginNode*> hosted;
    for (const auto& node : reopened.getNodes())
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()); pluginNode != nullptr && pluginNode->internalType.isEmpty()
                                                                       && dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin()) != nullptr)
            hosted.push_back (pluginNode);
    ASSERT_EQ (hosted.size(), 3u);
    for (auto* node : hosted)
        ASSERT_TRUE (ready ({ node }, &reopened));
    auto* reopenedTransposer = dynamic_cast<PluginNode*> (reopened.findNode (transposer->getId()));
    ASSERT_NE (reopenedTransposer, nullptr);
    EXPECT_EQ (reopenedTransposer->midiEffectHosting, PluginNode::MidiEffectHosting::OnInstrumentTrack);
    auto* reopenedSynth = dynamic_cast<PluginNode*> (reopened.findNode (synth->getId()));
    auto* reopenedComp = dynamic_cast<PluginNode*> (reopened.findNode (comp->getId()));
    ASSERT_TRUE (reopenedSynth != nullptr && reopenedComp != nullptr);
    EXPECT_EQ (reopenedTransposer->getTrack(), reopenedSynth->getTrack());
    EXPECT_EQ (reopenedComp->getPlugin()->getSidechainSourceID(), reopenedSynth->getTrack()->getItemID())
        << "the compressor is keyed from the synth again";

    const auto again = renderAt120 (reopened, reopenedMs, 2.0);
    ASSERT_EQ (again.getNumSamples(), original.getNumSamples());
    EXPECT_EQ (largestSampleDifference (original, again), 0.0f);
}

} // namespace
} // namespace orvel::test::wiredHostedPluginsRenderTest
