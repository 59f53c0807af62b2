// Plugin nodes made from built-in ids: the track and plug-in each id gives, the ids that are
// refused (and leave the edit as it was), and instruments that play a note (offline renders).

#include "base/LogLines.h"
#include "core/project/ProjectTestSupport.h"
#include "core/project/TestDrumFactoryFolder.h"

#include "engine/playback/RenderTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "audio/UtilityPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace orvel::test::builtInNodesTest
{
namespace
{
// Holds an engine and a project that the tests ask for nodes by id. A load gives back a node, and
// the tests follow it to its track, its plug-in, the clock and the log to see what the id
// produced. Expected counts are relative to a value taken just before the call, because several
// cases share one project.
struct BuiltInNodesTest : ::testing::Test
{
    // The own plug-in types are registered before a project exists, so every load by id finds
    // them.
    BuiltInNodesTest()
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        project = std::make_unique<OrvelProject> (env.engine);
    }

    // Asks the edit each time, so it needs one. The test that releases the edit does not call it.
    int numTracks() const { return project->getEdit()->getAudioTracks().size(); }

    // Takes the first clock as the master clock and looks for the node by its address. With no
    // clock at all the answer is false, and clocks[0] is not touched.
    bool isOnMasterClock (const CompositionNode* node) const
    {
        const auto clocks = project->getClock().getClocks();
        return ! clocks.empty() && std::find (clocks[0].nodes.begin(), clocks[0].nodes.end(), node) != clocks[0].nodes.end();
    }

    /** The first plug-in of the track that is a volume stage or a level meter. */
    static int indexOfVolumeOrMeter (engine::PluginList& list)
    {
        for (int i = 0; i < list.size(); ++i)
            if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr
                || dynamic_cast<engine::LevelMeterPlugin*> (list[i]) != nullptr)
                return i;
        return list.size();
    }

    // Declared before project, so the engine outlives the project that was built on it.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
};

//==============================================================================
TEST_F (BuiltInNodesTest, InstrumentIdsGiveANodeWithItsPluginAtTheHeadOfANewTrack)
{
    TestDrumFactoryFolder factory; // the drum sampler's kit comes from the test's own folder
    struct Case
    {
        const char* id;
        const char* engineType;
        const char* name;
    };
    // The id, the engine's type and the visible name are separate strings: "ambrel" stands for the
    // engine's "4osc" and "pettor" for its "sampler", while the other three use types with the
    // "orvel_" prefix.
    const Case cases[] = { { "ambrel", "4osc", "Ambrel" },
                           { "tidwel", "orvel_tidwel", "Tidwel" },
                           { "lorvas", "orvel_lorvas", "Lorvas" },
                           { "quarro", "orvel_quarro", "Quarro" },
                           { "pettor", "sampler", "Pettor" } };

    for (const auto& c : cases)
    {
        // All cases load into the same project, so the number of tracks grows with each one and
        // only the difference counts.
        const int tracksBefore = numTracks();
        const int loaded = countLogLines ("INFO", juce::String ("Internal plugin loaded as node: ") + c.name);

        auto* node = project->loadInternalPluginAsNode (c.id);

        ASSERT_NE (node, nullptr) << c.id;
        EXPECT_EQ (numTracks(), tracksBefore + 1);
        auto* track = node->getTrack();
        ASSERT_NE (track, nullptr);
        // A new track is added behind the existing ones.
        EXPECT_EQ (track, project->getEdit()->getAudioTracks().getLast());
        EXPECT_EQ (track->getName(), c.name);
        EXPECT_EQ (node->name, c.name);
        EXPECT_EQ (node->internalType, c.id);
        EXPECT_FALSE (node->isEffect());
        ASSERT_NE (node->getPlugin(), nullptr);
        EXPECT_EQ (node->getPlugin()->getPluginType(), c.engineType);
        // Index 0 puts the instrument ahead of everything else on the track, so whatever follows
        // in the list works on its sound.
        EXPECT_EQ (track->getPluginList()[0], node->getPlugin());
        EXPECT_TRUE (track->isMuted (false)) << "silent until cabled towards the Mixer";
        EXPECT_FLOAT_EQ (node->posX, 500.0f);
        EXPECT_FLOAT_EQ (node->posY, 150.0f);
        // The project must know the node by its id too, not just hand out the pointer.
        EXPECT_EQ (project->findNode (node->getId()), node);
        EXPECT_TRUE (isOnMasterClock (node));
        EXPECT_TRUE (node->getInputs().empty() && node->getOutputs().empty());
        EXPECT_EQ (countLogLines ("INFO", juce::String ("Internal plugin loaded as node: ") + c.name), loaded + 1);
    }
}

/** The values an effect plays with, as its own parameters and settings report them, each with its name. */
using StartingValues = std::vector<std::pair<const char*, double>>;

// PluginClass cannot be deduced from the base pointer, so the caller names it, as in
// valuesOf<engine::DelayPlugin>. A plug-in of another class fails the test and gives an empty
// list, which then also fails the size check in the test below.
template <typename PluginClass>
StartingValues valuesOf (engine::Plugin* plugin, const std::function<StartingValues (PluginClass&)>& read)
{
    auto* typed = dynamic_cast<PluginClass*> (plugin);
    if (typed == nullptr)
    {
        ADD_FAILURE() << "the node's plug-in is not of the expected class";
        return {};
    }
    return read (*typed);
}

TEST_F (BuiltInNodesTest, EffectIdsGiveAMutedTrackThatFeedsTheMaster)
{
    // The master has to be there before the effects are loaded, since each one is expected to be
    // routed to it while loading. The next test covers loading without a master.
    project->ensureMasterTrack();
    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);

    struct Case
    {
        const char* id;
        const char* engineType;
        const char* name;
        const char* defaultsLine;
        // Takes the base class, so that one table can hold readers for different plug-in classes.
        std::function<StartingValues (engine::Plugin*)> read;
        // Compared with the reader's result by position, so both lists must keep the same order;
        // the names serve just the failure messages. An empty list means that the reader returns
        // distances, which must all be close to zero.
        StartingValues expected;
    };
    // The first three strings may all differ: the id "filter" gives the engine type "lowpass"
    // under the name "Multimode Filter".
    const Case cases[] = {
        { "reverb", "reverb", "Reverb", "Reverb configured",
          [] (engine::Plugin* p) { return valuesOf<engine::ReverbPlugin> (p, [] (auto& r) { return StartingValues {
              { "room size", r.roomSize->getCurrentValue() }, { "damping", r.damping->getCurrentValue() },
              { "wet", r.wetLevel->getCurrentValue() }, { "dry", r.dryLevel->getCurrentValue() },
              { "width", r.width->getCurrentValue() } }; }); },
          { { "room size", 0.5 }, { "damping", 0.5 }, { "wet", 0.33 }, { "dry", 0.4 }, { "width", 1.0 } } },
        { "delay", "delay", "Delay", "Delay configured",
          [] (engine::Plugin* p) { return valuesOf<engine::DelayPlugin> (p, [] (auto& d) { return StartingValues {
              { "length", d.getLengthMs() }, { "feedback", d.feedbackDb->getCurrentValue() },
              { "mix", d.mixProportion->getCurrentValue() } }; }); },
          { { "length", 375.0 }, { "feedback", -10.0 }, { "mix", 0.3 } } },
        { "compressor", "compressor", "Compressor", "Compressor configured",
          [] (engine::Plugin* p) { return valuesOf<engine::CompressorPlugin> (p, [] (auto& c) { return StartingValues {
              { "threshold", c.threshold->getCurrentValue() }, { "ratio", c.ratio->getCurrentValue() } }; }); },
          { { "threshold", 0.25 }, { "ratio", 0.25 } } },
        { "chorus", "chorus", "Chorus", "Chorus configured",
          [] (engine::Plugin* p) { return valuesOf<engine::ChorusPlugin> (p, [] (auto& c) { return StartingValues {
              { "depth", c.getDepthMs() }, { "width", c.getWidth() }, { "speed", c.getSpeedHz() },
              { "mix", c.getMixProportion() } }; }); },
          { { "depth", 3.0 }, { "width", 0.5 }, { "speed", 1.0 }, { "mix", 0.5 } } },
        { "phaser", "phaser", "Phaser", "Phaser configured",
          [] (engine::Plugin* p) { return valuesOf<engine::PhaserPlugin> (p, [] (auto& ph) { return StartingValues {
              { "depth", ph.getDepth() }, { "rate", ph.getRate() }, { "feedback", ph.getFeedback() } }; }); },
          { { "depth", 0.5 }, { "rate", 1.0 }, { "feedback", 0.7 } } },
        { "filter", "lowpass", "Multimode Filter", "Multimode Filter configured",
          [] (engine::Plugin* p) { return valuesOf<engine::LowPassPlugin> (p, [] (auto& f) { return StartingValues {
              { "frequency", f.frequency->getCurrentValue() } }; }); },
          { { "frequency", 5000.0 } } },
        // The equaliser starts flat: every band parameter at its default.
        { "eq", "4bandEq", "EQ", "EQ configured",
          [] (engine::Plugin* p)
          {
              StartingValues offDefault;
              // Goes through whatever parameters the equaliser reports, so no band has to be
              // listed here. For each one it stores how far the current value is from the default,
              // and 0 means untouched.
              for (auto* parameter : p->getAutomatableParameters())
                  offDefault.emplace_back ("distance from its default",
                                           std::abs (parameter->getCurrentValue() - parameter->getDefaultValue()));
              return offDefault;
          },
          {} },
        { "utility", "orvel_utility", "Utility", "Utility configured",
          [] (engine::Plugin* p) { return valuesOf<UtilityPlugin> (p, [] (auto& u) { return StartingValues {
              { "gain", u.gainDb->getCurrentValue() }, { "balance", u.balance->getCurrentValue() },
              { "width", u.width->getCurrentValue() }, { "mono", u.mono->getCurrentValue() },
              { "invert L", u.invertLeft->getCurrentValue() }, { "invert R", u.invertRight->getCurrentValue() },
              { "swap", u.swap->getCurrentValue() } }; }); },
          { { "gain", 0.0 }, { "balance", 0.0 }, { "width", 1.0 }, { "mono", 0.0 }, { "invert L", 0.0 },
            { "invert R", 0.0 }, { "swap", 0.0 } } },
    };

    for (const auto& c : cases)
    {
        // The counted text is only the beginning of the logged line. For the utility the line goes
        // on with "with defaults (unity)", which a later test counts in full.
        const int configured = countLogLines ("INFO", juce::String ("Internal effect: ") + c.defaultsLine);

        auto* node = project->loadInternalEffectAsNode (c.id);

        ASSERT_NE (node, nullptr) << c.id;
        auto* track = node->getTrack();
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->getName(), c.name);
        EXPECT_EQ (node->name, c.name);
        EXPECT_EQ (node->internalType, c.id);
        EXPECT_TRUE (node->isEffect());
        ASSERT_NE (node->getPlugin(), nullptr);
        EXPECT_EQ (node->getPlugin()->getPluginType(), c.engineType);
        auto& list = track->getPluginList();
        // The effect must sit directly before the first volume stage or meter: with the effect at
        // 0 and the volume at 1, both sides are 1. On a track with neither, the effect would have
        // to be the last plug-in.
        EXPECT_EQ (list.indexOf (node->getPlugin()) + 1, indexOfVolumeOrMeter (list)) << c.id;
        EXPECT_TRUE (track->isMuted (false)) << c.id;
        // The route to the master is set although the track is still muted, so the effect is not
        // heard yet.
        EXPECT_EQ (track->getOutput().getDestinationTrack(), master) << c.id;
        EXPECT_FLOAT_EQ (node->posX, 650.0f);
        EXPECT_FLOAT_EQ (node->posY, 150.0f);
        EXPECT_TRUE (isOnMasterClock (node));
        EXPECT_EQ (countLogLines ("INFO", juce::String ("Internal effect: ") + c.defaultsLine), configured + 1) << c.id;

        // The starting values the effect plays with, read from the plug-in itself.
        const auto values = c.read (node->getPlugin());
        if (c.expected.empty())
        {
            // An empty list would pass the loop below without a single comparison.
            EXPECT_FALSE (values.empty()) << c.id;
            for (const auto& [what, distance] : values)
                EXPECT_LT (distance, 1.0e-6) << c.id << " " << what;
        }
        else
        {
            // An ASSERT, because the loop uses one index for both lists.
            ASSERT_EQ (values.size(), c.expected.size()) << c.id;
            // The parameters hold floats, and a value such as 0.33 is not the same number as the
            // double in the table, hence the tolerance.
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_NEAR (values[i].second, c.expected[i].second, 1.0e-5) << c.id << " " << c.expected[i].first;
        }
    }
}

TEST_F (BuiltInNodesTest, AnEffectWithoutAMasterKeepsItsOutput)
{
    // The fixture's project has no master until ensureMasterTrack is called, so the effect finds
    // nothing to feed. Its track is muted all the same.
    ASSERT_EQ (project->getMasterTrack(), nullptr);
    auto* node = project->loadInternalEffectAsNode ("delay");
    ASSERT_NE (node, nullptr);
    EXPECT_FALSE (node->getTrack()->getOutput().feedsTrack());
    EXPECT_TRUE (node->getTrack()->isMuted (false));
}

TEST_F (BuiltInNodesTest, UnknownIdsAreRefusedWithoutMakingATrack)
{
    struct Case
    {
        bool effect;
        const char* id;
    };
    // Ids must match exactly: another case, a trailing blank and an empty id are refused. "reverb"
    // and "ambrel" are valid ids given to the wrong loader, and "lowpass" is an engine type whose
    // id is "filter".
    const Case cases[] = { { false, "Ambrel" }, { false, "TIDWEL" }, { false, "" }, { false, "reverb" },
                           { false, "tidwel " }, { true, "EQ" },      { true, "Reverb" }, { true, "" },
                           { true, "ambrel" },   { true, "lowpass" } };

    for (const auto& c : cases)
    {
        // Tracks and nodes are both counted, so a loader that made a track first and refused the
        // id afterwards would be caught.
        const int tracksBefore = numTracks();
        const size_t nodesBefore = project->getNodes().size();
        const auto line = juce::String (c.effect ? "Unknown internal effect type: " : "Unknown internal plugin type: ") + c.id;
        // Taken anew for each case, as the earlier cases have logged refusals of their own.
        const int logged = countLogLines ("ERROR", line);

        auto* node = c.effect ? project->loadInternalEffectAsNode (c.id) : project->loadInternalPluginAsNode (c.id);

        EXPECT_EQ (node, nullptr) << c.id;
        EXPECT_EQ (numTracks(), tracksBefore) << c.id;
        EXPECT_EQ (project->getNodes().size(), nodesBefore) << c.id;
        EXPECT_EQ (countLogLines ("ERROR", line), logged + 1) << c.id;
    }
}

TEST_F (BuiltInNodesTest, TheDrumSynthVoiceSamplerAndUtilityStartWithTheirOwnSounds)
{
    TestDrumFactoryFolder factory;
    project->ensureMasterTrack();

    auto* drums = project->loadInternalPluginAsNode ("quarro");
    ASSERT_NE (drums, nullptr);
    auto* quarro = dynamic_cast<QuarroPlugin*> (drums->getPlugin());
    ASSERT_NE (quarro, nullptr);
    // The last channel tells the kits apart: the Default Kit has "Ride" there, the 808 Classic has
    // "Clave".
    EXPECT_EQ (quarro->getChannelName (7), "Ride");
    EXPECT_FLOAT_EQ (quarro->getParameterByID ("masterLevel")->getCurrentValue(), 0.6f) << "the Default Kit's master";
    EXPECT_NEAR (quarro->getChannelSetting (0, "drive"), 0.3, 1.0e-6);

    auto* voice = project->loadInternalPluginAsNode ("lorvas");
    ASSERT_NE (voice, nullptr);
    auto* lorvas = dynamic_cast<LorvasPlugin*> (voice->getPlugin());
    ASSERT_NE (lorvas, nullptr);
    juce::StringArray presetLyrics;
    // A new voice gets a randomly chosen preset, so its text can only be looked up among the
    // lyrics of all presets.
    for (int i = 0; i < numLorvasPresets; ++i)
        presetLyrics.add (getLorvasPresetLyrics (i));
    EXPECT_TRUE (presetLyrics.contains (lorvas->getStateLyrics (0))) << lorvas->getStateLyrics (0);

    auto* kit = project->loadInternalPluginAsNode ("pettor");
    ASSERT_NE (kit, nullptr);
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (kit->getPlugin());
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 8);
    // The sampler's kit calls this slot "Low Tom", whereas the drum synth's channel 5 is "Tom".
    EXPECT_EQ (sampler->getSoundName (5), "Low Tom");

    // Counts the line together with its ending, where the table test above stops at "configured".
    const int unity = countLogLines ("INFO", "Internal effect: Utility configured with defaults (unity)");
    auto* utility = project->loadInternalEffectAsNode ("utility");
    ASSERT_NE (utility, nullptr);
    EXPECT_NE (dynamic_cast<UtilityPlugin*> (utility->getPlugin()), nullptr);
    EXPECT_EQ (countLogLines ("INFO", "Internal effect: Utility configured with defaults (unity)"), unity + 1);
    EXPECT_TRUE (utility->getTrack()->isMuted (false));
}

TEST_F (BuiltInNodesTest, LoadingTwiceGivesTwoNodesOnTwoTracks)
{
    // The same id may be loaded again. Both nodes and tracks then carry the same name, so only the
    // id, the track and the plug-in tell them apart.
    auto* first = project->loadInternalEffectAsNode ("chorus");
    auto* second = project->loadInternalEffectAsNode ("chorus");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first->getId(), second->getId());
    EXPECT_EQ (first->name, second->name);
    EXPECT_NE (first->getTrack(), second->getTrack());
    EXPECT_EQ (first->getTrack()->getName(), second->getTrack()->getName());
    EXPECT_NE (first->getPlugin(), second->getPlugin());
}

TEST_F (BuiltInNodesTest, WithoutAnEditNothingLoads)
{
    EXPECT_EQ (project->getFirstAudioTrack(), nullptr) << "a new edit has no tracks";
    // Shows that this id loads while there is an edit, so the refusal further down can only come
    // from the missing edit.
    ASSERT_NE (project->loadInternalPluginAsNode ("tidwel"), nullptr);
    EXPECT_NE (project->getFirstAudioTrack(), nullptr);
    // The nodes go first, because they refer to tracks and plug-ins that belong to the edit
    // released next.
    project->removeAllNodes();
    project->releaseCurrentEdit (false);
    const int logged = countLogLines ("ERROR", "No edit available");

    EXPECT_EQ (project->loadInternalPluginAsNode ("tidwel"), nullptr);
    EXPECT_EQ (project->loadInternalEffectAsNode ("reverb"), nullptr);
    EXPECT_EQ (project->getFirstAudioTrack(), nullptr);
    EXPECT_TRUE (project->getNodes().empty());
    // One line for each of the two refused loads. Asking for the first audio track without an edit
    // gives null and logs no such line, otherwise the count would be higher.
    EXPECT_EQ (countLogLines ("ERROR", "No edit available"), logged + 2);
}

TEST_F (BuiltInNodesTest, TheFirstAudioTrackIsTheEditsFirst)
{
    // A new edit has no tracks, so loading an instrument supplies the one to compare with.
    project->loadInternalPluginAsNode ("ambrel");
    const auto tracks = project->getEdit()->getAudioTracks();
    ASSERT_FALSE (tracks.isEmpty());
    EXPECT_EQ (project->getFirstAudioTrack(), tracks.getFirst());
}

//==============================================================================
TEST_F (BuiltInNodesTest, AnInstrumentMadeByIdPlaysANote)
{
    for (const char* id : { "tidwel", "ambrel" })
    {
        // Each instrument gets a project of its own on the shared engine, so the track and mixer
        // of the one before cannot be heard. The new project is built before the old one is
        // destroyed.
        project = std::make_unique<OrvelProject> (env.engine);
        auto* node = project->loadInternalPluginAsNode (id);
        ASSERT_NE (node, nullptr) << id;

        // Captures by reference, so each call renders one second of the edit as it is at that
        // moment.
        auto render = [&] {
            return engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (1.0));
        };
        // This note is sent while the track is still muted. It must be silent now and must not
        // turn up in the next render either.
        node->receiveNoteEvent (noteOn (60));
        const auto unconnected = render();
        EXPECT_LT (unconnected.getMagnitude (0, 0, unconnected.getNumSamples()), 1.0e-6f)
            << id << ": not cabled to the Mixer, no sound";

        auto* mixer = project->addNode (std::make_unique<MixerNode>());
        // The cable to the Mixer is what lifts the track's mute, so the same kind of note can be
        // heard from here on.
        ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
        // Rendered without a new note. This shows that the cable alone makes no sound, so the peak
        // measured below must come from the note that follows.
        const auto silent = render();
        EXPECT_LT (silent.getMagnitude (0, 0, silent.getNumSamples()), 1.0e-6f) << id << ": no note, no sound";

        node->receiveNoteEvent (noteOn (60));
        const auto played = render();
        const int n = played.getNumSamples();
        const float peak = std::max (played.getMagnitude (0, 0, n), played.getMagnitude (1, 0, n));
        EXPECT_GT (peak, 0.02f) << id;
        EXPECT_LT (peak, 1.0f) << id;
        // Looks for the first sample above 0.0001. A negative result means that none was found,
        // and since it would pass the upper limit, the check against 0 is needed too. At 44100 Hz,
        // 4410 samples are 0.1 s.
        const int onset = engine::test::firstNonSilentSample (played, 0, 1.0e-4f);
        EXPECT_GE (onset, 0) << id;
        EXPECT_LT (onset, 4410) << id << ": sounds within 0.1 s";
    }
}

} // namespace
} // namespace orvel::test::builtInNodesTest
