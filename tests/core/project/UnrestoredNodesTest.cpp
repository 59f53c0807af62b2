// What of a project cannot sound as it was saved, asked of the project in one query: hosted
// plug-ins the list of scanned plug-ins does not hold (which load as soon as a scan finds them)
// and sample nodes whose audio is missing.

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/services/LogLines.h"
#include "core/services/SampleStore.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"
#include "support/ScopedEnv.h"
#include "core/project/UnrestoredNodes.h"

#include <gtest/gtest.h>

namespace orvel::test::unrestoredNodesTest
{

using Reason = UnrestoredNode::Reason;

TEST (UnrestoredNodes, TheSummaryGroupsTheReasonsAndShortensLongLists)
{
    const auto node = [] (const char* name, Reason reason, const char* missing) { return UnrestoredNode { {}, name, reason, missing, {} }; };
    struct Case
    {
        std::vector<UnrestoredNode> nodes;
        const char* expected;
    };
    const Case cases[] = {
        { {}, "" },
        { { node ("MDA JX10", Reason::pluginNotFound, "MDA JX10") }, "plug-in not found: MDA JX10" },
        { { node ("Lead", Reason::pluginNotFound, "MDA JX10"), node ("Bass", Reason::pluginNotFound, "MDA JX10"),
            node ("Verb", Reason::pluginNotFound, "Dragonfly") },
          "plug-ins not found: MDA JX10, Dragonfly" },
        { { node ("Loop", Reason::audioMissing, "loop.wav"), node ("Pad", Reason::pluginFailedToLoad, "Pad Synth"),
            node ("Echo", Reason::pluginNotFound, "Tape Echo") },
          "plug-in not found: Tape Echo; plug-in could not be loaded: Pad Synth; audio missing: Loop" },
        { { node ("A", Reason::audioMissing, "a"), node ("B", Reason::audioMissing, "b"), node ("C", Reason::audioMissing, "c"),
            node ("D", Reason::audioMissing, "d"), node ("E", Reason::audioMissing, "e"), node ("F", Reason::audioMissing, "f") },
          "audio missing: A, B, C, D and 2 more" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (summariseUnrestored (c.nodes), c.expected);

    EXPECT_EQ (node ("Lead", Reason::pluginNotFound, "MDA JX10").describe(), "plug-in not found: MDA JX10 - scan for plug-ins to load it");
    EXPECT_EQ (node ("Loop", Reason::audioMissing, "loop.wav").describe(), "audio missing: loop.wav");
}

struct UnrestoredProject : ConnectionTest
{
    TempFolder files;
    ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", (files / "store").getFullPathName() };

    /** Saves the project and opens the file in a fresh project on the same engine. */
    void reopen()
    {
        const auto file = files / "project.ovi";
        ASSERT_TRUE (project->saveToFile (file));
        project.reset();
        project = std::make_unique<OrvelProject> (env.engine);
        ASSERT_TRUE (project->loadFromFile (file));
        project->reconnectNodesAfterLoad();
    }
};

// JX10 saved with a project, then opened where the list of scanned plug-ins does not hold it:
// named as not found; once a scan adds it to the list the node loads it and plays.
TEST_F (UnrestoredProject, AHostedPluginNotInTheListLoadsOnceAScanFindsIt)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    ASSERT_TRUE (jx10.has_value()) << "mda-lv2 is installed by scripts/deps.sh";
    project->openPluginEditor = [] (engine::Plugin&) {};
    project->ensureMasterTrack();
    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    ASSERT_NE (synth, nullptr);
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    EXPECT_TRUE (findUnrestoredNodes (*project).empty()) << "loading is not missing";

    auto& known = env.engine.getPluginManager().knownPluginList;
    known.clear();
    reopen();
    const auto unrestored = findUnrestoredNodes (*project);
    ASSERT_EQ (unrestored.size(), 1u);
    EXPECT_EQ (unrestored[0].reason, Reason::pluginNotFound);
    EXPECT_EQ (unrestored[0].missing, "MDA JX10");
    EXPECT_EQ (unrestored[0].format, "LV2");
    EXPECT_EQ (unrestored[0].nodeName, "MDA JX10");

    std::vector<PluginNode*> found;
    project->onHostedPluginsFound = [&found] (const std::vector<PluginNode*>& nodes) { found = nodes; };
    known.addType (*jx10);   // what a scan does
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! found.empty(); }, 5000)) << "the list's change is followed";
    auto* loaded = dynamic_cast<PluginNode*> (found[0]);
    ASSERT_NE (loaded, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (loaded->getPlugin());
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 20000)) << hosted->getLoadError();
    EXPECT_TRUE (findUnrestoredNodes (*project).empty());

    loaded->getTrack()->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110));
    const auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (1.0));
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 1.0e-3f) << "the node plays its instrument";

    // A change that holds nothing new starts nothing more.
    found.clear();
    known.addType (*findInstalledLv2 (env.engine, mdaDelayUri));
    engine::test::pumpMessages (100);
    EXPECT_TRUE (found.empty());
}

// The sample nodes that come back without their audio are named, each kind, whatever took it:
// a store that does not hold it, an entry whose content no longer matches its name, or a
// factory wave that is not installed.
TEST_F (UnrestoredProject, SampleNodesWithoutTheirAudioAreNamedWithWhatIsMissing)
{
    const auto tone = files / "Tone.wav";
    ASSERT_TRUE (engine::test::writeSineFile (tone, 44100.0, 330.0, 1.0));
    auto* waveform = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    waveform->loadAudioFile (tone);
    waveform->name = "Loop";
    auto* slicer = static_cast<Slicer*> (project->addNode (std::make_unique<Slicer>()));
    slicer->loadAudioFile (tone);
    slicer->name = "Chops";
    auto* granular = static_cast<Granular*> (project->addNode (std::make_unique<Granular>()));
    granular->loadAudioFile (tone);
    granular->name = "Cloud";
    auto* factory = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    factory->name = "Factory";
    factory->sample.presetWaveId = "77.wav";   // no library holds it
    project->reconnectNodesAfterLoad();
    const auto namesAndMissing = [this]
    {
        juce::StringArray text;
        for (const auto& n : findUnrestoredNodes (*project))
            text.add (n.nodeName + ": " + n.missing + (n.reason == Reason::audioMissing ? "" : " (not audio)"));
        return text.joinIntoString (" | ");
    };
    EXPECT_EQ (namesAndMissing(), "Factory: Wave 77.wav (factory wave)");

    // Saved with the audio in the store; the entry then damaged: all three come back silent.
    const auto file = files / "project.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    const auto entries = getSampleStoreFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (entries.size(), 1) << "one content, one entry";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (entries[0].loadFileAsData (bytes));
    static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x55;
    ASSERT_TRUE (entries[0].replaceWithData (bytes.getData(), bytes.getSize()));
    const int warnedBefore = countLogLines ("WARN", "does not hold the audio its name stands for");

    reopen();
    EXPECT_EQ (namesAndMissing(), "Loop: Loop | Chops: Chops | Cloud: Cloud | Factory: Wave 77.wav (factory wave)");
    EXPECT_EQ (countLogLines ("WARN", "does not hold the audio its name stands for"), warnedBefore + 1) << "said once";

    // Gone from the store altogether, as on another machine: the same; saving the project then
    // keeps naming the audio, so it sounds again once the store holds it.
    ASSERT_TRUE (entries[0].deleteFile());
    reopen();
    EXPECT_EQ (namesAndMissing(), "Loop: Loop | Chops: Chops | Cloud: Cloud | Factory: Wave 77.wav (factory wave)");
    StoredSampleRef ref;
    ASSERT_TRUE (importIntoSampleStore (tone, ref));   // the store brought along
    reopen();
    EXPECT_EQ (namesAndMissing(), "Factory: Wave 77.wav (factory wave)");

    // A node given audio again leaves the list.
    for (const auto& node : project->getNodes())
        if (auto* w = dynamic_cast<Waveform*> (node.get()); w != nullptr && w->name == "Factory")
            w->loadAudioFile (tone);
    EXPECT_EQ (namesAndMissing(), "");
}

} // namespace orvel::test::unrestoredNodesTest
