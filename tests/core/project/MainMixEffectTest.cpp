// An effect on the main mix plays through "~Master" and its mastering chain however it was made:
// a project built as a user builds one (instrument into an effect into the Mixer, the effect added
// before the first Play, when "~Master" does not exist yet) renders its effect through the chain,
// before and after reopening; a file saved with the effect on the default device is repaired on
// load and says so in the log.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/TrackOutput.h"
#include "mastering/MasteringChainPlugin.h"

namespace orvel::test::mainMixEffectTest
{
namespace
{

constexpr double renderRate = 44100.0;
constexpr double renderSeconds = 1.5;

struct MainMixEffect : ConnectionTest
{
    /** Mixer, Pattern, Tidwel and an EQ effect, cabled Pattern -> Tidwel -> EQ -> Mixer
        with the project's own calls; no "~Master" exists while they are made. */
    void build()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        mixer = addMixer();
        auto* pattern = add<Pattern> ("Pat");
        for (int pitch : { 48, 55, 60 })
            pattern->addNote (makeNote (0.0, 3.5, pitch, 1.0f));
        auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
        ASSERT_NE (tidwel, nullptr);
        applyTidwelPreset (tidwel->getPlugin(), 0);
        effect = project->loadInternalEffectAsNode ("eq");
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (project->getMasterTrack(), nullptr) << "the effect is made before the first Play";

        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        ASSERT_EQ (project->addConnection (tidwel, 0, effect, 0), R::connected);
        ASSERT_EQ (project->addConnection (effect, 0, mixer, 0), R::connected);
        ASSERT_EQ (tidwel->getTrack()->getOutput().getDestinationTrack(), effect->getTrack());
    }

    /** The effect on the road ("EQ"). */
    static PluginNode* findEffect (OrvelProject& p)
    {
        for (const auto& node : p.getNodes())
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && plugin->name == "EQ")
                return plugin;
        return nullptr;
    }

    /** The rendered level with "~Master" playing and muted, and what the chain's meter saw. */
    struct Heard
    {
        float open = 0.0f, masterMuted = 0.0f, chainInputDb = -100.0f;
    };

    static Heard listen (OrvelProject& p, double& clockMs)
    {
        Heard heard;
        clockMs = 0.0;
        const auto open = renderPlaying (p, clockMs, renderSeconds, renderRate, 64);

        // Play has made "~Master" and its chain where they were missing.
        auto* master = p.getMasterTrack();
        auto* chain = p.getMasteringChainPlugin();
        EXPECT_NE (master, nullptr);
        EXPECT_NE (chain, nullptr);
        if (master == nullptr || chain == nullptr)
            return heard;

        heard.open = open.getMagnitude (0, open.getNumSamples());
        heard.chainInputDb = chain->getMeterSnapshot().inputPeakDb;

        master->setMute (true);
        clockMs = 0.0;
        const auto muted = renderPlaying (p, clockMs, renderSeconds, renderRate, 64);
        heard.masterMuted = muted.getMagnitude (0, muted.getNumSamples());
        master->setMute (false);
        return heard;
    }

    static void expectThroughTheChain (OrvelProject& p, double& clockMs)
    {
        auto* fx = findEffect (p);
        ASSERT_NE (fx, nullptr);
        ASSERT_NE (fx->getTrack(), nullptr);

        const auto heard = listen (p, clockMs);
        EXPECT_EQ (fx->getTrack()->getOutput().getDestinationTrack(), p.getMasterTrack());
        EXPECT_GT (heard.open, 0.05f) << "the chain is heard";
        EXPECT_GT (heard.chainInputDb, -30.0f) << "the chain's meter sees the effect's audio";
        EXPECT_LT (heard.masterMuted, 1.0e-5f) << "muting \"~Master\" silences the effect";
    }

    std::unique_ptr<OrvelProject> reopen (const juce::File& file, double& clockMs)
    {
        auto reopened = std::make_unique<OrvelProject> (env.engine);
        driveClockFrom (*reopened, clockMs);
        juce::String error;
        EXPECT_TRUE (reopened->loadFromFile (file, &error)) << error;
        reopened->reconnectNodesAfterLoad();
        return reopened;
    }

    double nowMs = 0.0, reopenedMs = 0.0;
    MixerNode* mixer = nullptr;
    PluginNode* effect = nullptr;
    TempFolder folder;
};

TEST_F (MainMixEffect, AnEffectMadeBeforeTheFirstPlayPlaysThroughTheMasterAlsoAfterReopening)
{
    build();
    if (HasFatalFailure())
        return;

    // The first Play makes "~Master"; the effect's track moves into it.
    expectThroughTheChain (*project, nowMs);

    const auto file = folder / "made.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    auto reopened = reopen (file, reopenedMs);
    expectThroughTheChain (*reopened, reopenedMs);
    EXPECT_EQ (logCount ("OrvelProject::repairMainMixOutputsAfterLoad"), 0) << "nothing to repair in a file saved now";
}

TEST_F (MainMixEffect, AFileSavedWithTheEffectPastTheMasterIsRepairedOnLoadAndLogged)
{
    build();
    if (HasFatalFailure())
        return;
    project->ensureMasterTrack();

    // The fault as older builds saved it: the effect on the default device, past "~Master". An
    // effect cabled to nothing, also on the default device, has no way to the Mixer: the rules
    // give it no main-mix routing, so the repair leaves it. (Set last: a graph rebuild of this
    // build would already route the effect again.)
    auto* idle = project->loadInternalEffectAsNode ("delay");
    ASSERT_NE (idle, nullptr);
    effect->getTrack()->getOutput().setOutputToDefaultDevice (true);
    idle->getTrack()->getOutput().setOutputToDefaultDevice (true);

    const auto file = folder / "old.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    project.reset();

    const int repairsBefore = logCount ("OrvelProject::repairMainMixOutputsAfterLoad: 'EQ' played to the audio device past ~Master; now plays to track '~Master'");
    auto reopened = reopen (file, reopenedMs);
    EXPECT_EQ (logCount ("OrvelProject::repairMainMixOutputsAfterLoad: 'EQ' played to the audio device past ~Master; now plays to track '~Master'"),
               repairsBefore + 1);
    expectThroughTheChain (*reopened, reopenedMs);

    int idleTracks = 0;
    for (const auto& node : reopened->getNodes())
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && plugin->name == "Delay")
        {
            ASSERT_NE (plugin->getTrack(), nullptr);
            EXPECT_TRUE (plugin->getTrack()->getOutput().outputsToDefaultDevice()) << "an effect without a way to the Mixer stays";
            ++idleTracks;
        }
    EXPECT_EQ (idleTracks, 1);

    // Saved again, the repaired routing stays without another repair.
    const auto again = folder / "again.ovi";
    ASSERT_TRUE (reopened->saveToFile (again));
    reopened.reset();
    double laterMs = 0.0;
    auto later = reopen (again, laterMs);
    EXPECT_EQ (logCount ("OrvelProject::repairMainMixOutputsAfterLoad: 'EQ'"), repairsBefore + 1);
    expectThroughTheChain (*later, laterMs);
}

} // namespace
} // namespace orvel::test::mainMixEffectTest
