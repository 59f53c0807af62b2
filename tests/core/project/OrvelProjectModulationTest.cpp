/*
 * Checks how modulation sources in a project's ModulationMatrix reach their targets: the clock's
 * tempo, node parameters and the parameters of hosted plug-ins. Tests add a source and a route,
 * step the PolyrhythmClock by hand, then read the tempo, the target or the source's value. Targets
 * are looked up by text id: "global:tempo", node id plus parameter id, or node id plus ":plugin:"
 * plus parameter id. Several tests save to a ValueTree and load it into a second project to see
 * what survives. The hosted plug-in tests also run the message loop, since instances and their
 * targets arrive there some time after the node is made.
 */
#include "core/project/PendingPluginFormat.h"
#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "base/Logger.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace orvel::test::orvelProjectModulationTest
{
namespace
{

// Both accessors ask the fixture's project afresh at each call. Tests that reopen a saved tree
// must go through the reopened project's own matrix instead, as these still point at the first
// project.
struct OrvelProjectModulationTest : SteppedProjectTest
{
    ModulationMatrix& matrix() { return project->getModulationMatrix(); }
    PolyrhythmClock& clock() { return project->getClock(); }

    /** Steps the clock through `ms` of time in 8 ms steps; returns the lowest and highest clock tempo. */
    std::pair<double, double> runFor (double ms)
    {
        // The start values lie outside any tempo used here, so the first step replaces both. With
        // `ms` at 0 or below no step runs and these two values come back unchanged.
        double low = 1.0e9, high = 0.0;
        for (double t = 0.0; t < ms; t += 8.0)
        {
            // The step comes before the reading, so the tempo held before the first step is not
            // part of the result. A length that is no multiple of 8 is rounded up: 500 ms takes 63
            // steps, 504 ms in all.
            clock().advanceByMilliseconds (8.0);
            low = std::min (low, clock().getTempo());
            high = std::max (high, clock().getTempo());
        }
        return { low, high };
    }
};

//==============================================================================
TEST_F (OrvelProjectModulationTest, SlowLfoDriftSwingsTheClockAcrossItsRange)
{
    // Kind 0 is the LFO. No range has been set yet, so adding the source also proposes one around
    // the project tempo of 120.
    const auto id = project->addTempoDriftSource (0);
    EXPECT_EQ (project->getTempoDriftRange(), (std::pair { 100.0f, 140.0f }));

    auto* lfo = dynamic_cast<LFOSource*> (matrix().findSource (id));
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->name, "Tempo Drift");
    EXPECT_FLOAT_EQ (lfo->getFrequency(), 0.03f);
    const auto routes = matrix().getRoutesForTarget ("global:tempo");
    ASSERT_EQ (routes.size(), 1u);
    EXPECT_EQ (routes[0].sourceId, id);
    EXPECT_FLOAT_EQ (routes[0].depth, 1.0f);
    // Bipolar at full depth lets the LFO push both ways from the middle of the range, 120, which
    // is what allows the clock to reach 100 as well as 140.
    EXPECT_TRUE (routes[0].bipolar);

    // One period of the 0.03 Hz LFO, 8 ms at a time.
    bool drifted = false;
    double low = 1.0e9, high = 0.0;
    // 1000 / 0.03 is about 33333 ms, or 4167 steps. A shorter run could miss the top or the bottom
    // of the swing. The loop is written out rather than left to runFor because it also samples
    // isTempoDrifting, where one true step is enough.
    for (double t = 0.0; t < 1000.0 / 0.03; t += 8.0)
    {
        clock().advanceByMilliseconds (8.0);
        low = std::min (low, clock().getTempo());
        high = std::max (high, clock().getTempo());
        drifted = drifted || project->isTempoDrifting();
    }
    EXPECT_NEAR (low, 100.0, 0.05);
    EXPECT_NEAR (high, 140.0, 0.05);
    EXPECT_TRUE (drifted);
    EXPECT_DOUBLE_EQ (project->getTempo(), 120.0) << "the project tempo stays the base of the drift";

    // The bypass alone does not touch the clock. The step after it is what brings the tempo back,
    // so the checks below must follow that step.
    matrix().setRouteBypassed (routes[0].id, true);
    clock().advanceByMilliseconds (8.0);
    EXPECT_DOUBLE_EQ (clock().getTempo(), 120.0) << "back to the project tempo at the next step";
    EXPECT_FALSE (project->isTempoDriftActive());
    EXPECT_FALSE (project->isTempoDrifting());
}

TEST_F (OrvelProjectModulationTest, WithLinkOnDriftNeverMovesTheClock)
{
    project->setLinkMode (1);
    project->addTempoDriftSource (0);

    // 12 s is 1500 steps and 0.36 of the LFO's period of about 33.3 s, long enough for a drift
    // that reached the clock to show. Both ends must equal 120 exactly, so not even one step may
    // stray.
    const auto [low, high] = runFor (12000.0);
    EXPECT_DOUBLE_EQ (low, 120.0);
    EXPECT_DOUBLE_EQ (high, 120.0);
    EXPECT_TRUE (project->isTempoDriftActive()) << "the route still reaches the tempo target";
    EXPECT_FALSE (project->isTempoDrifting());
}

TEST_F (OrvelProjectModulationTest, DriftRangesAreValidatedAndProposedAroundTheTempo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order: ends the wrong way round, a low end under 20, a high end over 999, and an end that
    // is not a number. NaN compares false with everything, so a check that merely looks for values
    // outside the limits would let it through.
    const std::pair<float, float> refused[] = { { 130.0f, 110.0f }, { 10.0f, 50.0f }, { 100.0f, 1200.0f }, { nan, 140.0f } };
    for (const auto& [low, high] : refused)
    {
        // A valid range goes in before each refused one. This shows that a refused range clears
        // the old one to 0..0 instead of leaving 90..110 in place, and it makes the call a real
        // change, so the state version has to rise.
        project->setTempoDriftRange (90.0, 110.0);
        const int version = project->getStateVersion();
        project->setTempoDriftRange (low, high);
        EXPECT_EQ (project->getTempoDriftRange(), (std::pair { 0.0f, 0.0f })) << low << ".." << high;
        EXPECT_GT (project->getStateVersion(), version) << "a change of range marks the project changed";
    }
    // The limits themselves are accepted: 20 and 999 are both inside.
    project->setTempoDriftRange (20.0, 999.0);
    EXPECT_EQ (project->getTempoDriftRange(), (std::pair { 20.0f, 999.0f }));

    project->setTempoDriftRange (90.0, 110.0);
    project->addTempoDriftSource (3);
    EXPECT_EQ (project->getTempoDriftRange(), (std::pair { 90.0f, 110.0f })) << "a valid range is kept";

    struct Case
    {
        double tempo;
        float low, high;
    };
    // The proposed ends lie about a sixth of the tempo to either side: 120 gives 100 and 140, 60
    // gives 50 and 70. At 20 and at 300 the end that would pass the tempo stays on it, which gives
    // 20..25 and 249..300.
    for (const auto& c : { Case { 120.0, 100.0f, 140.0f }, Case { 60.0, 50.0f, 70.0f }, Case { 20.0, 20.0f, 25.0f },
                           Case { 300.0, 249.0f, 300.0f } })
    {
        // The range has to be unset first, because a valid one left from the previous case would
        // be kept and nothing proposed. The tempo must also be set before the source is added, as
        // the proposal is made at that moment.
        project->setTempoDriftRange (0.0, 0.0);
        project->setTempo (c.tempo);
        project->addTempoDriftSource (1);
        EXPECT_EQ (project->getTempoDriftRange(), (std::pair { c.low, c.high })) << c.tempo << " BPM";
    }
    // 4 is past the kinds of source the call knows, and it answers with a null id.
    EXPECT_TRUE (project->addTempoDriftSource (4).isNull());
}

TEST_F (OrvelProjectModulationTest, MidiDriftLearnsItsControllerFirst)
{
    const auto id = project->addTempoDriftSource (2);
    auto* midi = dynamic_cast<MidiSource*> (matrix().findSource (id));
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->name, "Tempo CC");
    EXPECT_TRUE (midi->isLearning());

    // While the source is learning, a message only tells it which controller to follow. Its value
    // of 127 is dropped, so the tempo stays at 120 for the steps that follow.
    matrix().handleMidiController (20, 127, 1);
    EXPECT_EQ (midi->getCCNumber(), 20);
    runFor (500.0);
    EXPECT_DOUBLE_EQ (clock().getTempo(), 120.0) << "the learnt message moves nothing";

    // The same message now counts as a value. 127 drives the tempo to the top of the proposed
    // range, 140, and 0 further down drives it to the bottom, 100. Each gets 250 steps before the
    // tempo is read.
    matrix().handleMidiController (20, 127, 1);
    runFor (2000.0);
    EXPECT_NEAR (clock().getTempo(), 140.0, 0.05);
    matrix().handleMidiController (20, 0, 1);
    runFor (2000.0);
    EXPECT_NEAR (clock().getTempo(), 100.0, 0.05);
}

//==============================================================================
TEST_F (OrvelProjectModulationTest, NodeTargetsFollowTheNodeThroughRemovalLoadAndClear)
{
    auto* scaler = project->addNode (std::make_unique<VelocityScaler>());
    ASSERT_NE (scaler, nullptr);
    scaler->name = "Scaler";
    scaler->findParameter ("scale")->setValue (1.5f);
    // A copy of the id, since the node is gone after removeNode while its targets are still looked
    // up by this text, both here and in the reopened project.
    const auto idText = scaler->getIdText();

    for (const auto& parameter : scaler->getParameters())
    {
        auto* target = matrix().findTarget (idText + ":" + parameter.id);
        ASSERT_NE (target, nullptr) << parameter.id;
        EXPECT_FLOAT_EQ (target->minimum, parameter.minimum);
        EXPECT_FLOAT_EQ (target->maximum, parameter.maximum);
    }

    auto* macro = matrix().addMacroKnobSource ("M");
    ASSERT_FALSE (matrix().addRoute (macro->id, idText + ":scale", 0.5f).isNull());
    // Saved before the node is removed, so the tree still holds the node, the macro and the route
    // between them for the load below.
    const auto saved = project->saveToValueTree();

    project->removeNode (scaler);
    EXPECT_EQ (matrix().findTarget (idText + ":scale"), nullptr);
    EXPECT_TRUE (matrix().getRoutes().empty()) << "routes to a removed node's targets go with them";

    auto reopened = makeProject();
    ASSERT_TRUE (reopened->loadFromValueTree (saved));
    auto& loaded = reopened->getModulationMatrix();
    ASSERT_NE (loaded.findTarget (idText + ":scale"), nullptr) << "restored nodes register their targets";
    EXPECT_EQ (loaded.getRoutesForTarget (idText + ":scale").size(), 1u);
    // Nothing steps the reopened project's clock here, so the matrix is processed once by hand
    // before the target is asked about active routes.
    loaded.process (0.0, 0.0, 120.0);
    EXPECT_TRUE (loaded.findTarget (idText + ":scale")->hasActiveRoutes());
    EXPECT_NE (loaded.findTarget ("global:tempo"), nullptr);

    reopened->clearProject();
    EXPECT_EQ (reopened->getModulationMatrix().findTarget (idText + ":scale"), nullptr);
    EXPECT_EQ (reopened->getModulationMatrix().getNumSources(), 0);
    EXPECT_NE (reopened->getModulationMatrix().findTarget ("global:tempo"), nullptr)
        << "the tempo target is registered again after a clear";
}

TEST_F (OrvelProjectModulationTest, SavedDriftRangeBecomesTheTempoTargetsRange)
{
    project->setTempoDriftRange (95.0, 150.0);
    const auto saved = project->saveToValueTree();

    auto reopened = makeProject();
    ASSERT_TRUE (reopened->loadFromValueTree (saved));
    auto* tempo = reopened->getTempoModTarget();
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->getDriftRange(), (TempoModTarget::Range { 95.0f, 150.0f }));
    // The same object, not just an equal range: the target the project hands out must be the one
    // registered in the matrix, or routes would move a target that the project does not read.
    EXPECT_EQ (reopened->getModulationMatrix().findTarget ("global:tempo"), tempo);

    reopened->resetForLoad();
    EXPECT_FALSE (reopened->getTempoModTarget()->getDriftRange().isSet()) << "the reset before a load clears it";
}

TEST_F (OrvelProjectModulationTest, RemovingAFollowedNodeDetachesItsFollowers)
{
    auto* synth = addInstrument (*project, "Synth");
    auto* follower = matrix().addEnvelopeFollowerSource ("Follow");
    follower->setInputNodeId (synth->getIdText());
    auto* meter = synth->getTrack()->getPluginList().getLevelMeterPlugin();
    ASSERT_NE (meter, nullptr);

    // Setting the input node's id only names the node. This call resolves the id and attaches the
    // follower to the level of that node's track.
    project->attachLevelSourcesToNodes();
    EXPECT_TRUE (follower->isAttached());

    project->removeNode (synth);
    EXPECT_FALSE (follower->isAttached());
    // 32 is the length of a juce::Uuid written as hex digits without dashes. The removal drops the
    // attachment but not the stored id.
    EXPECT_EQ (follower->getInputNodeId().length(), 32) << "the node id stays stored in the source";
}

TEST_F (OrvelProjectModulationTest, AutomationRecordingIsArmedThroughTheProjectAndEndsWhenTheTransportStops)
{
    auto* automation = matrix().addAutomationSource ("Auto");
    auto* sources = project->getModulationSources();
    ASSERT_NE (sources, nullptr) << "the transport bar reaches the project's own sources";
    ASSERT_EQ (sources->getNumAutomationSources(), 1);

    sources->startAutomationRecording (0);
    EXPECT_TRUE (automation->isRecording());
    EXPECT_TRUE (sources->isAutomationSourceRecording (0));
    sources->stopAutomationRecording (0);
    EXPECT_FALSE (automation->isRecording());

    // Armed a second time without a matching stop call, so that stopPlayback is the only thing
    // left that can end this take.
    sources->startAutomationRecording (0);
    project->startPlayback();
    clock().advanceByMilliseconds (8.0);
    project->stopPlayback();
    EXPECT_FALSE (automation->isRecording()) << "stopping the transport ends the take";
}

// An automation source's curve plays the parameter its first route names while the clock runs:
// the node reads the curve's value at each step (with any other route's modulation on top), not
// the value its parameter was set to, and the set value stays.
TEST_F (OrvelProjectModulationTest, AnAutomationCurveOnANodeParameterPlaysWhileTheClockRuns)
{
    struct Case
    {
        CompositionNode* node;
        const char* parameter;
    };
    auto* generator = project->addNode (std::make_unique<Generator>());
    auto* scaler = project->addNode (std::make_unique<VelocityScaler>());
    const Case cases[] = { { generator, "density" }, { scaler, "scale" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        auto* parameter = c.node->findParameter (c.parameter);
        ASSERT_NE (parameter, nullptr);
        // Read before the source and its route exist, to compare with after playback.
        const float setValue = parameter->getValue();
        const float range = parameter->maximum - parameter->minimum;

        auto* automation = matrix().addAutomationSource ("Lane");
        automation->addBreakpoint (0.0, 0.1f);
        automation->addBreakpoint (8.0, 0.9f);   // a straight rise over two bars
        matrix().addRoute (automation->id, c.node->getIdText() + ":" + c.parameter, 1.0f);

        project->startPlayback();
        for (const double beat : { 1.0, 2.0, 4.0, 6.0 })
        {
            // The loop stops on the first step at or past the beat, rarely on it: at 120 BPM a
            // step is 0.016 beats, so beat 1 is met at 1.008. The beats must rise, as the clock
            // only moves forward here.
            while (clock().getBeat() < beat)
                clock().advanceByMilliseconds (8.0);
            // The curve is worked out for the beat actually reached. At 1.008 that is 0.1 + 0.8 *
            // 1.008 / 8 = 0.2008 of the parameter's range. One step moves the curve by 0.0016 of
            // the range, so the 0.01 allowed covers about six steps.
            const double shareAtStep = 0.1 + 0.8 * clock().getBeat() / 8.0;
            EXPECT_NEAR (parameter->getEffectiveValue(), parameter->minimum + range * shareAtStep, 0.01 * range)
                << "at beat " << clock().getBeat();
        }
        project->stopPlayback();
        EXPECT_FLOAT_EQ (parameter->getValue(), setValue) << "the curve never wrote the set value";
        matrix().removeSource (automation->id);
    }
}

// Play from the start puts the sources that follow the transport at its first beat, as a render
// does, while a free-running LFO runs on from where it is: its phase is its own time, not the
// transport's. A render restarts every source from phase 0, so that its file never depends on
// what played before it.
TEST_F (OrvelProjectModulationTest, PlayFromTheStartRestartsTheTransportsSourcesAndAFreeLfoRunsOn)
{
    auto* free = matrix().addLFOSource ("Free");
    free->setFrequency (1.0f);
    free->setWaveform (LFOSource::sine);
    auto* synced = matrix().addLFOSource ("Synced");
    synced->setSyncMode (1);
    synced->setNoteDivision (0);   // "1/1": one cycle per 4 beats
    synced->setWaveform (LFOSource::sawUp);

    double freeSeconds = 0.0;   // the time the free LFO has run
    const auto run = [&] (int steps)
    {
        for (int i = 0; i < steps; ++i)
            clock().advanceByMilliseconds (8.0);
        // Summed over both playbacks and never reset, because the free LFO's phase is not reset
        // either: 0.008 s after the first step, 0.328 s at the first stop and 0.336 s after the
        // restart.
        freeSeconds += steps * 0.008;
    };
    const auto sine = [] (double cycles) { return (float) std::sin (juce::MathConstants<double>::twoPi * cycles); };

    project->startPlayback();
    run (1);
    const float syncedAtStart = synced->getValue();
    EXPECT_NEAR (free->getValue(), sine (freeSeconds), 1.0e-4);
    // One step at 120 BPM is 0.016 beats, or 0.004 of the 4-beat cycle. The rising saw goes from
    // -1 to 1, so it stands at -0.992.
    EXPECT_NEAR (syncedAtStart, -1.0f + 2.0f * 0.016f / 4.0f, 1.0e-4);
    run (40);
    project->stopPlayback();

    project->startPlayback();
    run (1);
    EXPECT_FLOAT_EQ (synced->getValue(), syncedAtStart) << "a synced LFO starts with the transport";
    EXPECT_NEAR (free->getValue(), sine (freeSeconds), 1.0e-3) << "a free LFO runs on (" << freeSeconds << " s)";
    // Rules out a restart of the free LFO: at 0.336 s the sine is about 0.86, while one step after
    // a restart it would be about 0.05.
    EXPECT_GT (std::abs (free->getValue() - sine (0.008)), 0.5f);
    project->stopPlayback();

    // An export puts the transport at its start and restarts the sources.
    project->startPlayback();
    // The values are read with no step in between, so they are the exact starting points: 0 for
    // the sine and -1 for the saw.
    project->restartModulationForRender();
    EXPECT_FLOAT_EQ (free->getValue(), 0.0f) << "a render starts a free LFO at phase 0";
    EXPECT_FLOAT_EQ (synced->getValue(), -1.0f) << "and a synced one at the transport's first beat";
    project->stopPlayback();
}

TEST_F (OrvelProjectModulationTest, AProjectSavedWithTheOlderPatternSourceKindLoadsAMiniNotationSource)
{
    auto saved = project->saveToValueTree();
    auto sources = saved.getChildWithName ("ModulationMatrix").getChildWithName ("Sources");
    ASSERT_TRUE (sources.isValid());
    // An entry built by hand with the type name "Pattern", added to the saved list of sources so
    // that the load has to map it to the present class.
    juce::ValueTree old ("ModSource");
    old.setProperty ("sourceType", "Pattern", nullptr);
    old.setProperty ("id", juce::Uuid().toString(), nullptr);
    old.setProperty ("name", "Old", nullptr);
    old.setProperty ("patternText", "0 0.5 1", nullptr);
    sources.appendChild (old, nullptr);

    auto reopened = makeProject();
    ASSERT_TRUE (reopened->loadFromValueTree (saved));
    int miniNotation = 0, others = 0;
    reopened->getModulationMatrix().forEachSource ([&] (ModSource& source)
    {
        // A source of the right class but with the wrong text or name adds to neither counter, so
        // the check for exactly one below still fails on it.
        if (auto* pattern = dynamic_cast<MiniNotationSource*> (&source))
            miniNotation += pattern->getPatternText() == "0 0.5 1" && pattern->name == "Old" ? 1 : 0;
        else
            ++others;
    });
    EXPECT_EQ (miniNotation, 1);
    EXPECT_EQ (others, 0);
}

//==============================================================================
struct HostedTargetsTest : OrvelProjectModulationTest
{
    PendingFormat* format = nullptr;
    juce::PluginDescription description;

    void SetUp() override
    {
        auto& manager = env.engine.getPluginManager();
        format = new PendingFormat ("SlowFormat", "Slow Synth");
        // The format manager takes ownership of the format. The raw pointer is kept so that the
        // tests can decide when a pending load is answered. The description must name this same
        // format, as that is how the manager finds it.
        manager.pluginFormatManager.addFormat (format);
        description.name = "Slow Synth";
        description.pluginFormatName = "SlowFormat";
        description.fileOrIdentifier = "slow:synth";
        description.uniqueId = 7;
        description.isInstrument = true;
        manager.knownPluginList.addType (description);
    }

    void TearDown() override
    {
        // The project goes first, then the load callbacks nobody answered. The format itself lives
        // on in the plug-in manager, so callbacks left there would outlast the test.
        project.reset();
        format->pending.clear();
    }

    PluginNode* addHostedNode (const juce::PluginDescription& d, const juce::String& name)
    {
        // The plug-in is put on its track before the node is made from the pair. The type "vst"
        // serves every hosted format here, the LV2 one included; the description selects the real
        // one. The node can come back while its instance is still loading.
        auto* track = project->appendPluginNodeTrack (name);
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("vst", d);
        track->getPluginList().insertPlugin (plugin, 0);
        return project->addPluginNodeFor (plugin, track, {}, name, false, 0.0f, 0.0f);
    }

    int pluginTargetCount (const CompositionNode& node) { return pluginTargetCount (node.getIdText()); }
    // Takes the id as text so that targets can still be counted after the node has been removed.
    int pluginTargetCount (const juce::String& nodeIdText)
    {
        int n = 0;
        for (const auto& id : matrix().getTargetIds())
            if (id.startsWith (nodeIdText + ":plugin:"))
                ++n;
        return n;
    }

    int logCount (const juce::String& text)
    {
        // Log lines may still be waiting to be written, so they are flushed before the file is
        // read. The whole file is counted, including lines from earlier tests, so callers need a
        // text unique to them.
        Logger::instance().flush();
        const auto lines = juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString());
        int n = 0;
        for (const auto& line : lines)
            if (line.contains (text))
                ++n;
        return n;
    }
};

TEST_F (HostedTargetsTest, ASlowlyLoadingPlugInGetsItsTargetsOnceReady)
{
    format->parametersPerInstance = 3;
    auto* node = addHostedNode (description, "Slow");
    ASSERT_NE (node, nullptr);
    // Pumping for a fixed time gives a target registered too early the chance to show up before
    // the count is checked.
    engine::test::pumpMessages (600);
    EXPECT_EQ (pluginTargetCount (*node), 0) << "nothing to register while it loads";

    format->finishLoading (true);

    // Once ready the node learns what the instance does with MIDI and gets one target per
    // automatable parameter of its engine plug-in.
    ASSERT_TRUE (engine::test::waitFor ([&] { return node->producesMidi(); }, 3000));
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return pluginTargetCount (*node) > 0; }, 3000));
    // Compared with the engine plug-in's own count and not with the 3 set above. The named ids p1
    // to p3 are then checked one by one.
    EXPECT_EQ (pluginTargetCount (*node), hosted->getNumAutomatableParameters());
    for (const auto* id : { "p1", "p2", "p3" })
        EXPECT_NE (matrix().findTarget (node->getIdText() + ":plugin:" + id), nullptr) << id;
    for (auto* parameter : hosted->getAutomatableParameters())
    {
        auto* target = matrix().findTarget (node->getIdText() + ":plugin:" + parameter->getParameterID());
        ASSERT_NE (target, nullptr);
        EXPECT_EQ (target->displayName, "Slow:" + parameter->getParameterName());
    }
}

TEST_F (HostedTargetsTest, AFailedLoadIsLoggedOnceAndGetsNoTargets)
{
    // Six random hex digits make the log line unique, so that logCount does not pick up the same
    // failure from an earlier run.
    auto* node = addHostedNode (description, "Broken " + juce::Uuid().toString().substring (0, 6));
    ASSERT_NE (node, nullptr);
    const auto line = "Plugin '" + node->name + "' failed to instantiate: no such synth";

    // The engine asks the format for the instance from the message loop.
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! format->pending.empty(); }, 3000));
    for (auto& callback : format->pending)
        callback (nullptr, "no such synth");
    format->pending.clear();

    ASSERT_TRUE (engine::test::waitFor ([&] { return logCount (line) > 0; }, 3000));
    // The line has been seen once by now. Another 600 ms of messages lets a repeated report appear
    // before the count must be exactly 1.
    engine::test::pumpMessages (600);
    EXPECT_EQ (logCount (line), 1);
    EXPECT_EQ (pluginTargetCount (*node), 0);
}

TEST_F (HostedTargetsTest, AnInstalledLv2PlugInGetsItsTargets)
{
    // Found and added to the engine's known plug-ins.
    const auto mda = findInstalledLv2 (env.engine, jx10Uri);
    if (! mda)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* node = addHostedNode (*mda, "JX10");
    ASSERT_NE (node, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    // The instance and the targets do not arrive together, so the wait asks for both. It allows 10
    // s because a real plug-in is loaded here.
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr && pluginTargetCount (*node) > 0; }, 10000))
        << hosted->getLoadError();

    EXPECT_EQ (pluginTargetCount (*node), hosted->getNumAutomatableParameters());
    for (auto* parameter : hosted->getAutomatableParameters())
    {
        auto* target = matrix().findTarget (node->getIdText() + ":plugin:" + parameter->getParameterID());
        ASSERT_NE (target, nullptr) << parameter->getParameterID();
        // A new target starts from the value the plug-in's parameter already has, so registering
        // it must not move the parameter.
        EXPECT_FLOAT_EQ (target->getBaseValue(), parameter->getCurrentValue());
    }

    const auto idText = node->getIdText();
    project->removeNode (node);
    EXPECT_EQ (pluginTargetCount (idText), 0);
}

} // namespace
} // namespace orvel::test::orvelProjectModulationTest
