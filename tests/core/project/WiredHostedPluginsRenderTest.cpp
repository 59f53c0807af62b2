// Installed LV2 plug-ins wired as nodes, measured by rendering: a transposer cabled before a synth
// moves its pitch, a compressor keyed from a synth's track ducks only while cabled, a crossover's
// band pair cabled into an effect plays that band on its split track, and a project with hosted
// nodes renders the same after it was saved and opened again.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/NoteRecorderPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/PitchMeasure.h"
#include "engine/playback/RenderTestSupport.h"

#include "composition/sources/Pattern.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/ExternalPlugin.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace orvel::test::wiredHostedPluginsRenderTest
{
namespace
{

struct HostedRouting : ConnectionTest
{
    HostedRouting() { env.engine.getPluginManager().createBuiltInType<NoteRecorderPlugin>(); }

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

    /** Sets a hosted control by its name to a plain value of its range [minimum, maximum]. */
    static ::testing::AssertionResult setControl (PluginNode& node, const juce::String& name, float minimum,
                                                  float maximum, float plain)
    {
        return setControl (node, name, (plain - minimum) / (maximum - minimum));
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

/** The mean of both channels over [start, end): a constant level passed through the graph,
    apart from zero-mean sound such as a synth's. */
float meanOf (const juce::AudioBuffer<float>& b, int start, int end)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = start; i < end; ++i)
            sum += b.getSample (c, i);
    return (float) (sum / (2.0 * juce::jmax (1, end - start)));
}

//==============================================================================
TEST_F (HostedRouting, ATransposerCabledBeforeTheSynthMovesItsPitch)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    const auto transpose = findInstalledLv2 (env.engine, transposeUri);
    if (! jx10 || ! transpose)
        GTEST_SKIP() << "mda-lv2 or x42-plugins is not installed";

    driveClockFrom (*project, nowMs);
    auto* pattern = add<Pattern> ("Pattern");
    pattern->addNote (makeNote (0.0, 3.0, 48, 1.0f));
    auto* transposer = project->loadMidiEffectAsNode (transpose->name, "LV2");
    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    auto* mixer = addMixer();
    ASSERT_TRUE (transposer != nullptr && synth != nullptr);
    ASSERT_TRUE (ready ({ transposer, synth }));
    auto* synthInstance = dynamic_cast<engine::ExternalPlugin&> (*synth->getPlugin()).getAudioPluginInstance();
    ASSERT_TRUE (selectProgram (*synthInstance, jx10PlainProgram));

    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, transposer, 0), R::connected);
    ASSERT_EQ (project->addConnection (transposer, 0, synth, 0), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 0), R::connected);
    ASSERT_EQ (transposer->midiEffectHosting, PluginNode::MidiEffectHosting::OnInstrumentTrack);

    // The note sounds from the start; its pitch is read in the middle of it. A note that also
    // reached the synth untransposed would sound with the moved one and make the period longer.
    const auto pitchWith = [&] (float semitones)
    {
        EXPECT_TRUE (setControl (*transposer, "Transpose", -63.0f, 64.0f, semitones));
        const auto out = renderAt120 (*project, nowMs, 1.2);
        const int start = (int) (0.4 * 48000.0), length = (int) (0.4 * 48000.0);
        EXPECT_GT (out.getRMSLevel (0, start, length), 1.0e-3f) << "the synth plays";
        return engine::test::estimatePitch (out.getReadPointer (0, start), length, 48000.0);
    };

    const double plain = pitchWith (0.0f);
    const double octaveUp = pitchWith (12.0f);
    EXPECT_NEAR (plain, juce::MidiMessage::getMidiNoteInHertz (48), 1.0);
    EXPECT_NEAR (octaveUp / plain, 2.0, 0.03) << plain << " Hz, then " << octaveUp << " Hz";
    EXPECT_NEAR (pitchWith (0.0f), plain, plain * 0.005) << "back at 0 it plays the note as written";
}

TEST_F (HostedRouting, ATransposerOnTheInstrumentsTrackHandsOnEachNoteOnceMoved)
{
    const auto transpose = findInstalledLv2 (env.engine, transposeUri);
    if (! transpose)
        GTEST_SKIP() << "x42-plugins is not installed";

    driveClockFrom (*project, nowMs);
    auto* pattern = add<Pattern> ("Pattern");
    pattern->addNote (makeNote (0.0, 0.5, 48, 1.0f));
    pattern->addNote (makeNote (1.0, 0.5, 55, 1.0f));
    auto* transposer = project->loadMidiEffectAsNode (transpose->name, "LV2");
    auto* instrument = addPluginNode ("Recorder", NoteRecorderPlugin::xmlTypeName);
    auto* mixer = addMixer();
    ASSERT_NE (transposer, nullptr);
    ASSERT_TRUE (ready ({ transposer }));
    ASSERT_TRUE (setControl (*transposer, "Transpose", -63.0f, 64.0f, 12.0f));

    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, transposer, 0), R::connected);
    ASSERT_EQ (project->addConnection (transposer, 0, instrument, 0), R::connected);
    ASSERT_EQ (project->addConnection (instrument, 0, mixer, 0), R::connected);
    ASSERT_EQ (transposer->midiEffectHosting, PluginNode::MidiEffectHosting::OnInstrumentTrack);
    ASSERT_EQ (transposer->getTrack(), instrument->getTrack());

    // Two notes within the first second; the graph also sees them through the transposer's tap,
    // which must not hand them to the instrument a second time.
    renderAt120 (*project, nowMs, 1.0);
    auto& recorder = dynamic_cast<NoteRecorderPlugin&> (*instrument->getPlugin());
    EXPECT_EQ (recorder.recorded(), (std::vector<int> { 60, -60, 67, -67 }));
}

TEST_F (HostedRouting, ACompressorKeyedFromTheSynthDucksOnlyWhileCabled)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    const auto compressor = findInstalledLv2 (env.engine, sidechainCompressorUri);
    if (! jx10 || ! compressor)
        GTEST_SKIP() << "mda-lv2 or lsp-plugins-lv2 is not installed";

    driveClockFrom (*project, nowMs);
    // Pattern -> synth -> Mixer; a constant level -> compressor -> Mixer. The synth plays from
    // beat 1 to beat 3 (0.5 s to 1.5 s).
    constexpr float padLevel = 0.1f;
    auto* pattern = add<Pattern> ("Pattern");
    pattern->addNote (makeNote (1.0, 2.0, 48, 1.0f));
    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    auto* comp = project->loadEffectAsNode (compressor->name, "LV2");
    auto* signal = addPluginNode ("Signal", engine::test::TestSignalPlugin::xmlTypeName);
    dynamic_cast<engine::test::TestSignalPlugin&> (*signal->getPlugin()).level = padLevel;
    auto* mixer = addMixer();
    ASSERT_TRUE (synth != nullptr && comp != nullptr);
    ASSERT_TRUE (ready ({ synth, comp }));
    ASSERT_TRUE (setControl (*comp, "Sidechain type", 0.0f, 2.0f, 2.0f)); // external
    ASSERT_TRUE (setControl (*comp, "Sidechain mode", 0.0f, 3.0f, 0.0f)); // peak
    ASSERT_TRUE (setControl (*comp, "Attack threshold", 0.001f, 1.0f, 0.01f));
    ASSERT_TRUE (setControl (*comp, "Attack time", 0.0f, 2000.0f, 1.0f));
    ASSERT_TRUE (setControl (*comp, "Release time", 0.0f, 5000.0f, 20.0f));
    ASSERT_TRUE (setControl (*comp, "Ratio", 1.0f, 100.0f, 20.0f));

    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, synth, 0), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 0), R::connected);
    ASSERT_EQ (project->addConnection (signal, 0, comp, 0), R::connected);
    ASSERT_EQ (project->addConnection (comp, 0, mixer, 1), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, comp, 1), R::connected);
    ASSERT_EQ (comp->getPlugin()->getSidechainSourceID(), synth->getTrack()->getItemID());

    // The constant level is the mix's mean (after the master volume): the synth adds sound but
    // (almost) no mean.
    const float full = padLevel * juce::Decibels::decibelsToGain (OrvelProject::defaultMasterVolumeDb);
    constexpr double rate = 48000.0;
    const auto measure = [&] (const juce::AudioBuffer<float>& out)
    {
        return std::pair { meanOf (out, (int) (0.3 * rate), (int) (0.5 * rate)),
                           meanOf (out, (int) (1.0 * rate), (int) (1.5 * rate)) };
    };

    const auto [beforeKeyed, whileKeyed] = measure (renderAt120 (*project, nowMs, 1.6));
    EXPECT_NEAR (beforeKeyed, full, 0.05f * full) << "full level before the synth plays";
    EXPECT_LT (whileKeyed, 0.3f * full) << "ducked while the synth plays";

    project->disconnectNodes (synth, comp, 0, 1, 0);
    EXPECT_FALSE (comp->getPlugin()->getSidechainSourceID().isValid());
    const auto [beforeFree, whileFree] = measure (renderAt120 (*project, nowMs, 1.6));
    EXPECT_NEAR (beforeFree, full, 0.05f * full);
    EXPECT_NEAR (whileFree, full, 0.05f * full) << "without the cable nothing keys it";
}

TEST_F (HostedRouting, ACrossoverBandPairCabledIntoAnEffectPlaysThatBand)
{
    const auto crossover = findInstalledLv2 (env.engine, crossoverUri);
    if (! crossover)
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    driveClockFrom (*project, nowMs);
    // A constant level -> crossover -> Mixer; one band pair -> a pass-through effect -> Mixer.
    // Pair 1 is band 0, below the lowest split, which passes a constant level whole; pair 8 is
    // the top band, above the highest split, which passes none of it. The main pair plays the
    // whole input on the node's own track.
    constexpr float level = 0.2f;
    const float masterGain = juce::Decibels::decibelsToGain (OrvelProject::defaultMasterVolumeDb);
    struct Case
    {
        int pair;
        float band;
    };
    for (const auto& c : { Case { 1, level }, Case { 8, 0.0f } })
    {
        SCOPED_TRACE ("pair " + juce::String (c.pair));
        auto* signal = addPluginNode ("Signal", engine::test::TestSignalPlugin::xmlTypeName);
        dynamic_cast<engine::test::TestSignalPlugin&> (*signal->getPlugin()).level = level;
        auto* split = project->loadEffectAsNode (crossover->name, "LV2");
        auto* pass = addPluginNode ("Pass", engine::test::TestSignalPlugin::xmlTypeName, true);
        auto* mixer = addMixer();
        ASSERT_NE (split, nullptr);
        ASSERT_TRUE (ready ({ split }));
        ASSERT_EQ (split->getExtraOutputPairCount(), 8);

        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project->addConnection (signal, 0, split, 0), R::connected);
        ASSERT_EQ (project->addConnection (split, 0, mixer, 0), R::connected);
        ASSERT_EQ (project->addConnection (split, c.pair, pass, 0), R::connected);
        ASSERT_EQ (project->addConnection (pass, 0, mixer, 1), R::connected);
        auto* splitTrack = project->findSplitTrack (split, c.pair);
        ASSERT_NE (splitTrack, nullptr);
        EXPECT_EQ (splitTrack->getOutput().getDestinationTrack(), pass->getTrack());

        const auto out = renderAt120 (*project, nowMs, 0.5);
        EXPECT_NEAR (meanOf (out, out.getNumSamples() / 2, out.getNumSamples()) / masterGain, level + c.band, 0.01f);

        for (auto* node : std::initializer_list<CompositionNode*> { mixer, pass, split, signal })
            project->removeNode (node);
    }
}

//==============================================================================
TEST_F (HostedRouting, ASavedProjectWithHostedNodesRendersTheSameAfterReopening)
{
    // The DX10 renders the same samples from the same input in every instance, which a
    // comparison of two renders sample for sample needs.
    const auto dx10 = findInstalledLv2 (env.engine, dx10Uri);
    const auto transpose = findInstalledLv2 (env.engine, transposeUri);
    const auto compressor = findInstalledLv2 (env.engine, sidechainCompressorUri);
    if (! dx10 || ! transpose || ! compressor)
        GTEST_SKIP() << "mda-lv2, x42-plugins or lsp-plugins-lv2 is not installed";

    driveClockFrom (*project, nowMs);

    // Pattern -> transposer -> synth -> Mixer; signal -> compressor (keyed from the synth) -> Mixer.
    auto* pattern = add<Pattern> ("Pattern");
    for (int i = 0; i < 4; ++i)
        pattern->addNote (makeNote (i * 0.5, 0.25, 48 + 3 * i, 1.0f));
    auto* transposer = project->loadMidiEffectAsNode (transpose->name, "LV2");
    auto* synth = project->loadPluginAsNode (dx10->name, "LV2");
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
