/*
 * Exercises a modulation matrix from its editing rules through to evaluation, real-time behaviour
 * and threading. A test usually registers targets, adds sources, joins them by id with addRoute,
 * then calls process with a step in seconds, a beat and a tempo, and reads the result from the
 * target. Both ends must exist before addRoute, which refuses unknown ids, and route edits show on
 * a target after the next process. Automation takes another path: processAutomationSources writes
 * base values. Many tests use a macro knob as a constant source, so the expected numbers can be
 * worked out by hand.
 */
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace modulationMatrixTest
{

using orvel::CurveType;
using orvel::MacroKnobSource;
using orvel::ModTarget;
using orvel::ModulationMatrix;

// The range 0..1 has a width of 1, so on a linear, bipolar route the modulation is simply the
// source value times the depth, with no range scaling in the expected numbers.
std::shared_ptr<ModTarget> makeUnitTarget (const juce::String& id, float base = 0.0f)
{
    auto target = std::make_shared<ModTarget> (id, id, 0.0f, 1.0f, 0.0f);
    target->setBaseValue (base);
    return target;
}

/** A macro knob set to put out exactly `value` (-1..1): centred, knob = (value + 1) / 2. */
MacroKnobSource* addFixedSource (ModulationMatrix& matrix, float value)
{
    auto* macro = matrix.addMacroKnobSource ("Fixed");
    macro->setCentred (true);
    // For example -0.25 puts the knob at 0.375, which centred mode reads back as 2 * 0.375 - 1 =
    // -0.25.
    macro->setKnobValue ((value + 1.0f) * 0.5f);
    return macro;
}

//==============================================================================
TEST (ModulationMatrix, NewMatrixIsEmptyAndResolvesOnlyAfterChanges)
{
    ModulationMatrix matrix;
    EXPECT_EQ (matrix.getVersion(), 0);
    EXPECT_EQ (matrix.getNumSources(), 0);
    EXPECT_TRUE (matrix.getRoutes().empty());
    EXPECT_TRUE (matrix.getTargetIds().isEmpty());

    matrix.process (0.01, 0.0, 120.0);
    EXPECT_EQ (matrix.getVersion(), 0) << "evaluation is not a structural change";
}

// A new source takes the least used colour, the lowest index winning a tie. Removing the second
// source frees index 1, so the envelope gets 1 rather than a higher unused index.
TEST (ModulationMatrix, SourcesGetLeastUsedColoursAndOwnParameterTargets)
{
    ModulationMatrix matrix;
    auto* first = matrix.addLFOSource ("LFO");
    auto* second = matrix.addRandomSource ("R");
    auto* third = matrix.addMacroKnobSource ("M");
    EXPECT_EQ (first->colourPaletteIndex, 0);
    EXPECT_EQ (second->colourPaletteIndex, 1);
    EXPECT_EQ (third->colourPaletteIndex, 2);

    matrix.removeSource (second->id);
    EXPECT_EQ (matrix.addEnvelopeSource ("E")->colourPaletteIndex, 1);

    // A source that arrives with a colour keeps it: 5 stays, although 3 would be the next free
    // index.
    auto preset = std::make_unique<MacroKnobSource>();
    preset->colourPaletteIndex = 5;
    EXPECT_EQ (matrix.addSource (std::move (preset))->colourPaletteIndex, 5);

    const auto rateId = "mod:" + first->id.toString() + ":frequency";
    auto* rate = matrix.findTarget (rateId);
    ASSERT_NE (rate, nullptr);
    EXPECT_EQ (rate->displayName, "LFO:Rate");

    matrix.registerTarget (makeUnitTarget ("node:a"));
    auto* other = matrix.addMacroKnobSource ("Other");
    // Both routes start at a source that stays. Only their targets differ, so the first can
    // disappear below solely because its target goes.
    ASSERT_FALSE (matrix.addRoute (other->id, rateId, 1.0f).isNull());
    const auto kept = matrix.addRoute (other->id, "node:a", 1.0f);

    matrix.removeSource (first->id);
    EXPECT_EQ (matrix.findTarget (rateId), nullptr);
    ASSERT_EQ (matrix.getRoutes().size(), 1u) << "routes to the removed source's own targets go";
    EXPECT_EQ (matrix.getRoutes()[0].id, kept);
}

TEST (ModulationMatrix, AddRouteRefusesMissingEndsAndClampsItsSettings)
{
    ModulationMatrix matrix;
    auto* source = addFixedSource (matrix, 0.0f);
    matrix.registerTarget (makeUnitTarget ("t"));
    const auto versionBefore = matrix.getVersion();

    // A default-constructed juce::Uuid is random rather than null, so here it is an id that no
    // source has.
    EXPECT_TRUE (matrix.addRoute (juce::Uuid(), "t", 1.0f).isNull()) << "no source has that id";
    EXPECT_TRUE (matrix.addRoute (source->id, "missing", 1.0f).isNull()) << "no target has that id";
    EXPECT_TRUE (matrix.getRoutes().empty());
    EXPECT_EQ (matrix.getVersion(), versionBefore);

    struct Case
    {
        float depth, expectedDepth;
        float rate, expectedRate;
        int curve;
    };
    // Depth is limited to -1..1 and the rate multiplier to 0.25..4, so 2 becomes 1, -3 becomes -1,
    // 0.1 becomes 0.25 and 10 becomes 4. The last row lies inside both ranges and passes
    // unchanged.
    const Case cases[] = {
        { 2.0f, 1.0f, 0.1f, 0.25f, 7 },
        { -3.0f, -1.0f, 10.0f, 4.0f, 3 },
        { 0.4f, 0.4f, 2.0f, 2.0f, -1 },
    };
    for (const auto& c : cases)
    {
        const auto id = matrix.addRoute (source->id, "t", c.depth);
        ASSERT_FALSE (id.isNull());
        EXPECT_FLOAT_EQ (matrix.findRoute (id)->depth, c.expectedDepth);

        // addRoute has already clamped the depth, so it is moved to 0 first; otherwise a setter
        // that did nothing would still pass the check below.
        matrix.setRouteDepth (id, 0.0f);
        matrix.setRouteDepth (id, c.depth);
        matrix.setRouteRateMultiplier (id, c.rate);
        matrix.setRouteCurve (id, (CurveType) c.curve);
        const auto route = *matrix.findRoute (id);
        EXPECT_FLOAT_EQ (route.depth, c.expectedDepth);
        EXPECT_FLOAT_EQ (route.rateMultiplier, c.expectedRate);
        EXPECT_EQ ((int) route.curveType, c.curve) << "curves are stored unchanged";
        EXPECT_TRUE (route.bipolar);
        EXPECT_FALSE (route.bypassed);
    }

    const auto versionAfter = matrix.getVersion();
    matrix.setRouteDepth (juce::Uuid(), 0.5f);
    matrix.setRouteBypassed (juce::Uuid(), true);
    EXPECT_EQ (matrix.getVersion(), versionAfter) << "setters of unknown routes change nothing";
}

TEST (ModulationMatrix, OnlyTheFirstLearningMidiSourceLearns)
{
    ModulationMatrix matrix;
    auto* first = matrix.addMidiSource ("A");
    auto* second = matrix.addMidiSource ("B");
    auto* listening = matrix.addMidiSource ("C");
    listening->setCCNumber (7);
    first->startLearning();
    second->startLearning();

    // C already listens to controller 7, so it would react if the learnt message were passed on. A
    // takes the message and stops learning, while B keeps waiting with controller -1, which means
    // none is assigned.
    matrix.handleMidiController (7, 100, 1);
    EXPECT_EQ (first->getCCNumber(), 7);
    EXPECT_FALSE (first->isLearning());
    EXPECT_TRUE (second->isLearning());
    EXPECT_EQ (second->getCCNumber(), -1);
    EXPECT_FALSE (listening->hasReceived()) << "the learnt message reaches no other source";

    matrix.handleMidiController (7, 127, 1);
    EXPECT_EQ (second->getCCNumber(), 7) << "the second learner now takes the next message";
    EXPECT_FALSE (listening->hasReceived());

    matrix.handleMidiController (7, 127, 1);
    EXPECT_TRUE (listening->hasReceived()) << "with nobody learning every source receives it";
    EXPECT_FLOAT_EQ (listening->getTarget(), 1.0f);
}

TEST (ModulationMatrix, SeedsDependOnProjectSeedAndSourceId)
{
    const auto id = juce::Uuid ("0123456789abcdef0123456789abcdef");
    // The hash is worked out here independently: the running total is multiplied by 101 and the
    // next character of the id text is added. Unsigned 64-bit arithmetic wraps on overflow, so the
    // 32 characters still give a defined result.
    std::uint64_t expected = 0;
    for (const char c : std::string ("0123456789abcdef0123456789abcdef"))
        expected = expected * 101u + (std::uint64_t) (unsigned char) c;
    EXPECT_EQ (ModulationMatrix::hashSourceId (id), expected);
    EXPECT_NE (ModulationMatrix::hashSourceId (juce::Uuid()), ModulationMatrix::hashSourceId (juce::Uuid()));

    // Two matrices with the same random sources and seed draw the same values.
    auto drawAfterSeed = [] (std::uint64_t seed)
    {
        ModulationMatrix matrix;
        auto* random = matrix.addRandomSource ("R");
        // The id has to be fixed before seedSources, because a source's seed depends on it. With
        // the id each new source gets for itself, two runs with the same project seed would
        // differ.
        random->id = juce::Uuid ("00000000000000000000000000000042");
        matrix.seedSources (seed);
        // Twenty draws are folded into one number. Equal seeds repeat the same operations in the
        // same order, so exact float equality can be expected.
        float sum = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            matrix.process (0.1, i * 0.5, 120.0);
            sum += random->getValue();
        }
        return sum;
    };
    EXPECT_EQ (drawAfterSeed (9), drawAfterSeed (9));
    EXPECT_NE (drawAfterSeed (9), drawAfterSeed (10));
}

// A true trigger starts the attack and a false one starts the release, but only for an envelope
// whose trigger node id matches. No process call lies between the checks, so the stage must change
// at once.
TEST (ModulationMatrix, EnvelopesFollowTheirTriggerNodeOnly)
{
    ModulationMatrix matrix;
    auto* envelope = matrix.addEnvelopeSource ("Env");
    envelope->setTriggerNodeId ("0123456789abcdef0123456789abcdef");

    matrix.triggerEnvelopes ("ffffffffffffffffffffffffffffffff", true);
    EXPECT_EQ (envelope->getStage(), orvel::EnvelopeSource::idle);
    matrix.triggerEnvelopes ("0123456789abcdef0123456789abcdef", true);
    EXPECT_EQ (envelope->getStage(), orvel::EnvelopeSource::attackStage);
    matrix.triggerEnvelopes ("0123456789abcdef0123456789abcdef", false);
    EXPECT_EQ (envelope->getStage(), orvel::EnvelopeSource::releaseStage);
}

//==============================================================================
TEST (ModulationMatrixEvaluation, CurvesShapeTheSourceValue)
{
    struct Case
    {
        CurveType curve;
        float source, expected;
    };
    // Curves act on the size of the value and keep its sign, so -0.25 mirrors 0.25. Exponential
    // squares (0.25 to 0.0625), Logarithmic takes the square root (0.25 to 0.5) and SCurve is 3x^2
    // - 2x^3, here 0.1875 - 0.03125 = 0.15625. A number that names no curve, such as 7, acts as
    // Linear.
    const Case cases[] = {
        { CurveType::Linear, 0.25f, 0.25f },        { CurveType::Exponential, 0.25f, 0.0625f },
        { CurveType::Logarithmic, 0.25f, 0.5f },    { CurveType::SCurve, 0.25f, 0.15625f },
        { CurveType::Linear, -0.25f, -0.25f },      { CurveType::Exponential, -0.25f, -0.0625f },
        { CurveType::Logarithmic, -0.25f, -0.5f },  { CurveType::SCurve, -0.25f, -0.15625f },
        { CurveType::SCurve, 0.5f, 0.5f },          { CurveType::Logarithmic, 0.0f, 0.0f },
        { CurveType::SCurve, 0.0f, 0.0f },          { (CurveType) 7, 0.25f, 0.25f },
    };

    for (const auto& c : cases)
    {
        ModulationMatrix matrix;
        auto* source = addFixedSource (matrix, c.source);
        auto target = makeUnitTarget ("t", 0.5f);
        matrix.registerTarget (target);
        matrix.setRouteCurve (matrix.addRoute (source->id, "t", 1.0f), c.curve);

        matrix.process (0.01, 0.0, 120.0);
        EXPECT_NEAR (target->getModulation(), c.expected, 1.0e-6f) << "curve " << (int) c.curve << " at " << c.source;
    }
}

TEST (ModulationMatrixEvaluation, UnipolarRoutesMapToZeroOne)
{
    // A unipolar route uses (value + 1) / 2, so a source at its lowest point adds nothing instead
    // of pulling the target down.
    const std::pair<float, float> cases[] = { { -1.0f, 0.0f }, { 0.0f, 0.5f }, { 1.0f, 1.0f } };
    for (const auto& [value, expected] : cases)
    {
        ModulationMatrix matrix;
        auto* source = addFixedSource (matrix, value);
        auto target = makeUnitTarget ("t");
        matrix.registerTarget (target);
        matrix.setRouteBipolar (matrix.addRoute (source->id, "t", 1.0f), false);

        matrix.process (0.01, 0.0, 120.0);
        EXPECT_FLOAT_EQ (target->getModulation(), expected) << "source " << value;
    }
}

TEST (ModulationMatrixEvaluation, RoutesToOneTargetAddUpAndClamp)
{
    ModulationMatrix matrix;
    auto* source = addFixedSource (matrix, 1.0f);
    auto target = makeUnitTarget ("t", 0.25f);
    matrix.registerTarget (target);
    const auto first = matrix.addRoute (source->id, "t", 0.5f);
    matrix.addRoute (source->id, "t", 0.5f);

    matrix.process (0.01, 0.0, 120.0);
    // Each route adds 1.0 * 0.5. The modulation keeps the full sum of 1.0, while the current value
    // would be 0.25 + 1.0 = 1.25 and is held at the top of the range.
    EXPECT_FLOAT_EQ (target->getModulation(), 1.0f);
    EXPECT_FLOAT_EQ (target->getCurrentValue(), 1.0f);

    matrix.removeRoute (first);
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FLOAT_EQ (target->getModulation(), 0.5f) << "the other route still applies, rebuilt from zero";
    EXPECT_FLOAT_EQ (target->getCurrentValue(), 0.75f);
}

TEST (ModulationMatrixEvaluation, BypassResetsTheTargetUntilUnbypassed)
{
    ModulationMatrix matrix;
    auto* source = addFixedSource (matrix, 0.5f);
    auto target = makeUnitTarget ("t");
    matrix.registerTarget (target);
    const auto route = matrix.addRoute (source->id, "t", 1.0f);

    matrix.process (0.01, 0.0, 120.0);
    EXPECT_TRUE (target->hasActiveRoutes());
    EXPECT_FLOAT_EQ (target->getModulation(), 0.5f);

    // The 0.5 from the last step must not linger: the step after the bypass sets the modulation to
    // 0 and marks the target as having no active route.
    matrix.setRouteBypassed (route, true);
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FALSE (target->hasActiveRoutes());
    EXPECT_FLOAT_EQ (target->getModulation(), 0.0f);
    EXPECT_TRUE (matrix.findRoute (route).has_value()) << "a bypassed route stays in the list";

    matrix.setRouteBypassed (route, false);
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_TRUE (target->hasActiveRoutes());
    EXPECT_FLOAT_EQ (target->getModulation(), 0.5f);
}

TEST (ModulationMatrixEvaluation, RateMultiplierOfExactlyOneReadsThePlainValue)
{
    // A free-running 1 Hz saw: the route at rate 2 reads the value at the doubled rate.
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("LFO");
    lfo->setWaveform (orvel::LFOSource::sawUp);
    auto plain = makeUnitTarget ("plain", 0.5f);
    auto fast = makeUnitTarget ("fast", 0.5f);
    matrix.registerTarget (plain);
    matrix.registerTarget (fast);
    matrix.addRoute (lfo->id, "plain", 1.0f);
    matrix.setRouteRateMultiplier (matrix.addRoute (lfo->id, "fast", 1.0f), 2.0f);

    // A step of 0.1 s takes the 1 Hz saw a tenth of the way into its cycle, where the plain and
    // the doubled reading differ. The last check makes sure the two routes really read different
    // values.
    matrix.process (0.1, 0.0, 120.0);
    EXPECT_FLOAT_EQ (plain->getModulation(), lfo->getValue());
    EXPECT_FLOAT_EQ (fast->getModulation(), lfo->getValueAtRate (2.0f));
    EXPECT_NE (plain->getModulation(), fast->getModulation());
}

TEST (ModulationMatrixEvaluation, CrossModulationActsOneStepLate)
{
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("Routed");
    auto* source = addFixedSource (matrix, 1.0f);
    const auto rateId = "mod:" + lfo->id.toString() + ":frequency";
    // Depth is a share of the target's whole range, so a source at 1 with a depth of 1 / width
    // shifts the frequency by exactly 1 Hz.
    const float width = orvel::LFOSource::maxFrequency - orvel::LFOSource::minFrequency;
    ASSERT_FALSE (matrix.addRoute (source->id, rateId, 1.0f / width).isNull());

    matrix.syncSourceParamTargets();
    // The LFO advances with the offset left by the step before, and the routes set the new offset
    // afterwards. The phase therefore goes to 0.05 * 1 = 0.05, then by 0.05 * 2 to 0.15.
    matrix.process (0.05, 0.0, 120.0);
    EXPECT_NEAR (lfo->getPhase(), 0.05, 1.0e-6) << "the first step still runs at 1 Hz";
    EXPECT_NEAR (lfo->getFrequencyOffset(), 1.0f, 1.0e-5f) << "the modulation is handed back after it";

    matrix.process (0.05, 0.0, 120.0);
    EXPECT_NEAR (lfo->getPhase(), 0.05 + 0.05 * 2.0, 1.0e-5) << "the second step runs at 2 Hz";
}

TEST (ModulationMatrixEvaluation, AutomationReplaysIntoItsFirstRouteOnly)
{
    ModulationMatrix matrix;
    auto* automation = matrix.addAutomationSource ("Auto");
    // Two equal breakpoints make the curve flat, so beat 2 reads 0.5. Replay scales that to the
    // target's 0..10 range and writes 5 as the base value, without any call to process.
    automation->addBreakpoint (0.0, 0.5f);
    automation->addBreakpoint (8.0, 0.5f);
    auto first = std::make_shared<ModTarget> ("first", "First", 0.0f, 10.0f, 0.0f);
    auto second = std::make_shared<ModTarget> ("second", "Second", 0.0f, 10.0f, 0.0f);
    matrix.registerTarget (first);
    matrix.registerTarget (second);
    matrix.setRouteBypassed (matrix.addRoute (automation->id, "first", 0.1f), true);
    matrix.addRoute (automation->id, "second", 1.0f);

    matrix.processAutomationSources (2.0, 120.0);
    EXPECT_FLOAT_EQ (first->getBaseValue(), 5.0f) << "depth and bypass of the first route are not consulted";
    EXPECT_FLOAT_EQ (second->getBaseValue(), 0.0f);

    // Recording captures the first target's base value, not its modulated value.
    auto* recorder = matrix.addAutomationSource ("Rec");
    matrix.addRoute (recorder->id, "second", 1.0f);
    // The recorder's first route decides which target it records. The value is stored as a share
    // of the range, so 2.5 of 0..10 becomes 0.25, and one call while recording leaves one
    // breakpoint.
    second->setBaseValue (2.5f);
    recorder->startRecording();
    matrix.processAutomationSources (1.0, 120.0);
    recorder->stopRecording();
    const auto points = recorder->getBreakpoints();
    ASSERT_EQ (points.size(), 1u);
    EXPECT_DOUBLE_EQ (points[0].beat, 1.0);
    EXPECT_FLOAT_EQ (points[0].value, 0.25f);
}

TEST (ModulationMatrixEvaluation, ResetSourcesClearsEveryTarget)
{
    ModulationMatrix matrix;
    auto unrouted = makeUnitTarget ("unrouted");
    unrouted->addModulation (0.3f);
    matrix.registerTarget (unrouted);
    auto* lfo = matrix.addLFOSource ("LFO");
    matrix.process (0.2, 0.0, 120.0);
    // The phase must have moved by now, or finding 0 after the reset would prove nothing.
    ASSERT_GT (lfo->getPhase(), 0.0);

    matrix.resetSources();
    EXPECT_FLOAT_EQ (unrouted->getModulation(), 0.0f);
    EXPECT_DOUBLE_EQ (lfo->getPhase(), 0.0);
}

TEST (ModulationMatrixEvaluation, RoutesWaitForMissingEndsAndUnregisterRemovesRoutes)
{
    ModulationMatrix matrix;
    auto* source = addFixedSource (matrix, 0.5f);
    auto target = makeUnitTarget ("t");
    matrix.registerTarget (target);
    matrix.addRoute (source->id, "t", 1.0f);
    matrix.process (0.01, 0.0, 120.0);

    // A target registered again under the same id takes over the routes at the next step.
    auto replacement = makeUnitTarget ("t");
    matrix.registerTarget (replacement);
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FLOAT_EQ (replacement->getModulation(), 0.5f);

    // Registering over an id keeps its routes, but unregistering the id also deletes the routes
    // that lead to it.
    matrix.unregisterTarget ("t");
    EXPECT_TRUE (matrix.getRoutes().empty());
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_EQ (matrix.findTarget ("t"), nullptr);

    matrix.clear();
    EXPECT_EQ (matrix.getNumSources(), 0);
    EXPECT_TRUE (matrix.getTargetIds().isEmpty());
    matrix.process (0.01, 0.0, 120.0);
}

//==============================================================================
TEST (ModulationMatrixEvaluation, SteadyStateStepsNeitherAllocateNorLock)
{
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("LFO");
    auto* steps = matrix.addStepSequencerSource ("Steps", 16);
    steps->setStepValue (3, 0.7f);
    auto* random = matrix.addRandomSource ("Random");
    auto* envelope = matrix.addEnvelopeSource ("Env");
    envelope->setTriggerNodeId ("0123456789abcdef0123456789abcdef");
    auto* macro = matrix.addMacroKnobSource ("Macro");
    auto* midi = matrix.addMidiSource ("Midi");
    auto* automation = matrix.addAutomationSource ("Auto");
    automation->addBreakpoint (0.0, -0.5f);
    automation->addBreakpoint (4.0, 0.5f);

    std::vector<std::shared_ptr<ModTarget>> nodeTargets;
    orvel::ModSource* all[] = { lfo, steps, random, envelope, macro, midi, automation };
    for (int i = 0; i < 8; ++i)
    {
        nodeTargets.push_back (makeUnitTarget ("node:" + juce::String (i), 0.5f));
        matrix.registerTarget (nodeTargets.back());
    }
    int n = 0;
    for (auto* source : all)
    {
        // n is raised inside this call, so the settings below use the next number: the LFO goes to
        // node:0 with curve 1 and rate 2, the step sequencer to node:1 with curve 2 and rate 1.
        // Seven sources cover curve numbers 0 to 3 and leave node:7 without a route.
        const auto route = matrix.addRoute (source->id, "node:" + juce::String (n++ % 8), 0.5f);
        matrix.setRouteCurve (route, (CurveType) (n % 4));
        matrix.setRouteRateMultiplier (route, n % 2 == 0 ? 1.0f : 2.0f);
    }
    matrix.addRoute (macro->id, "mod:" + lfo->id.toString() + ":frequency", 0.1f);
    matrix.addRoute (lfo->id, "mod:" + steps->id.toString() + ":rate", 0.2f);

    // The first step after an edit works out the routes again and may allocate, so it has to run
    // before counting starts.
    matrix.process (0.008, 0.0, 120.0);   // resolves once

    // Building a juce::String from text allocates, so the id is made outside the measured loop.
    const juce::String envelopeNode ("0123456789abcdef0123456789abcdef");
    float sink = 0.0f;
    // Counting starts with this object and has to end with stop before the test macros run, since
    // those may allocate themselves.
    orvel::test::ScopedRealtimeCheck check;
    for (int step = 1; step <= 500; ++step)
    {
        // At 120 beats per minute a step of 0.008 s is 0.016 beats. The 500 steps reach beat 8, so
        // reads past the automation's last breakpoint at beat 4 are measured too.
        const double beat = step * 0.016;
        matrix.syncSourceParamTargets();
        matrix.processAutomationSources (beat, 120.0);
        matrix.process (0.008, beat, 120.0);
        matrix.triggerEnvelopes (envelopeNode, step % 50 == 0);
        for (const auto& target : nodeTargets)
            sink += target->getCurrentValue();
    }
    check.stop();

    EXPECT_TRUE (std::isfinite (sink));
    // Where the build does not count heap calls or locks, a total of 0 would say nothing, so the
    // check is left out.
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (check.allocations(), 0u);
    }
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (check.locks(), 0u);
    }
}

// Meant for ThreadSanitizer as well: evaluation on one thread while another edits and reloads.
TEST (ModulationMatrixConcurrency, EditsAndLoadsWhileAnotherThreadEvaluates)
{
    ModulationMatrix matrix;
    // The clock thread reads through this pointer for the whole test. That works because a load
    // replaces sources and routes but keeps targets registered from outside, so this object stays
    // the one being modulated.
    auto target = makeUnitTarget ("node:t", 0.5f);
    matrix.registerTarget (target);

    // This second matrix only produces the tree to load. It needs a node:t of its own or addRoute
    // would refuse the id, and the same id makes the loaded routes reach the target above.
    ModulationMatrix model;
    auto* modelLfo = model.addLFOSource ("LFO");
    auto* modelSteps = model.addStepSequencerSource ("Steps", 16);
    model.registerTarget (makeUnitTarget ("node:t"));
    model.addRoute (modelLfo->id, "node:t", 0.5f);
    model.addRoute (modelSteps->id, "node:t", 0.25f);
    model.addRoute (modelLfo->id, "mod:" + modelSteps->id.toString() + ":rate", 0.25f);
    const auto saved = model.toValueTree();

    std::atomic<bool> done { false };
    std::atomic<int> steps { 0 };
    std::atomic<bool> sawNonFinite { false };
    // The thread uses the locals by reference, so it must be joined before they go. Nothing
    // between here and the join may return early, as a failed ASSERT would: destroying a joinable
    // std::thread ends the program.
    std::thread clockThread ([&]
    {
        double beat = 0.0;
        while (! done.load())
        {
            beat += 0.016;
            matrix.syncSourceParamTargets();
            matrix.processAutomationSources (beat, 120.0);
            matrix.process (0.008, beat, 120.0);
            matrix.triggerEnvelopes ("0123456789abcdef0123456789abcdef", true);
            if (! std::isfinite (target->getCurrentValue()))
                sawNonFinite = true;
            steps.fetch_add (1);
            // A clock steps every few milliseconds; a loop without a pause would starve the
            // editing thread of the spin lock.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        // Each load drops what the previous round added, so sources and routes do not pile up over
        // the 60 rounds.
        matrix.fromValueTree (saved);
        auto* macro = matrix.addMacroKnobSource ("Macro");
        macro->setKnobValue (0.25f * (float) (round % 4));
        const auto route = matrix.addRoute (macro->id, "node:t", 0.5f);
        matrix.setRouteDepth (route, -0.5f);
        matrix.setRouteBypassed (route, round % 2 == 0);
        // This source lives for a few edits only: it grows from 4 to 16 steps while evaluation
        // runs and is then removed.
        auto* steps16 = matrix.addStepSequencerSource ("More", 4);
        steps16->setNumSteps (16);
        auto* automation = matrix.addAutomationSource ("Auto");
        automation->addBreakpoint (0.5, 0.25f);
        matrix.addRoute (automation->id, "node:t", 1.0f);
        matrix.removeSource (steps16->id);
        matrix.handleMidiController (1, 64, 1);
        (void) matrix.toValueTree();
    }

    // Let the evaluating thread see the final state at least once before stopping it.
    const int seen = steps.load();
    // Two more steps are needed: the next one counted may have begun before the last edit, but the
    // one after it must have begun later and so works on the final state.
    while (steps.load() < seen + 2)
        std::this_thread::yield();
    done = true;
    clockThread.join();

    EXPECT_FALSE (sawNonFinite.load());
    EXPECT_EQ (matrix.getNumSources(), 4) << "the last load's two sources plus the macro and automation";
    // Three routes come from the load, and the macro and the automation add one each.
    EXPECT_EQ (matrix.getRoutes().size(), 5u);
}

} // namespace modulationMatrixTest
