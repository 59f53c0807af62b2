/*
 * Builds a small modulation matrix, attaches a DetachedModulationAutomation to it and checks what
 * automation lanes do to the matrix's sources and routes. Lanes go in either directly through
 * applyLanes or in two steps, indexLanes and then applyIndexedLanes; the results are read back
 * from the matrix itself. Set-up order matters: sources and routes must be in the matrix before
 * the automation object is built, and the state at that point is the base that returns when no
 * lane plays. Lane values are normalised, so expected depths are converted to the plain range -1
 * to 1.
 */
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "song/automation/DetachedModulationAutomation.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace orvel::test::detachedModulationAutomationTest
{

using namespace orvel::song;

/** A lane holding one value over beats 0..1000 for an owner and parameter. */
SongAutomationLane constantLane (const juce::Uuid& owner, const juce::String& parameterId, float value,
                                 const juce::Uuid& occurrence = juce::Uuid::null())
{
    SongAutomationLane lane;
    // With the default null occurrence the lane plays whichever occurrence is passed to
    // applyLanes; a lane given a real one plays for that occurrence alone.
    lane.address = { owner, parameterId, occurrence };
    AutomationEnvelope envelope;
    envelope.startBeat = 0.0;
    envelope.lengthBeats = 1000.0;
    // One point is enough for a constant, since the value holds from there to the end of the
    // envelope.
    envelope.points.push_back ({ 0.0, value });
    lane.envelopes.push_back (envelope);
    return lane;
}

/** A matrix with one LFO at 2 Hz routed to one target at depth 0.5. */
struct OneRoute
{
    OneRoute()
    {
        lfo = matrix.addLFOSource ("Wobble");
        lfo->setFrequency (2.0f);
        // The route below finds its target by this id string, so the two spellings must match.
        matrix.registerTarget (std::make_shared<ModTarget> ("node:gain", "Gain", 0.0f, 1.0f, 0.5f));
        routeId = matrix.addRoute (lfo->id, "node:gain", 0.5f);
    }
    // Looks the route up on every call, so the tests see the matrix's current value and not a
    // stored copy. The route must still exist, because the result is dereferenced directly.
    float depth() const { return matrix.findRoute (routeId)->depth; }
    bool bypassed() const { return matrix.findRoute (routeId)->bypassed; }

    ModulationMatrix matrix;
    LFOSource* lfo = nullptr;
    juce::Uuid routeId;
    // An empty lane list, for calls where one or both lists should contribute nothing.
    const std::vector<SongAutomationLane> none;
};

TEST (DetachedModulationAutomation, ExposesSourceParametersThenEachRoutesThree)
{
    OneRoute m;
    DetachedModulationAutomation detached (m.matrix);
    const auto& d = detached.getDescriptors();
    // One LFO parameter plus three for the single route makes 4. The test stops here on a
    // mismatch, because the checks below index up to d[3].
    ASSERT_EQ (d.size(), 4u);

    // Order is part of the contract here: the source's parameter comes first, then the route's
    // three in this sequence.
    const ParameterAddress expected[] = {
        { m.lfo->id, "source:frequency", juce::Uuid::null() },
        { m.routeId, "depth", juce::Uuid::null() },
        { m.routeId, "rateMultiplier", juce::Uuid::null() },
        { m.routeId, "bypassed", juce::Uuid::null() },
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (d[i].address, expected[i]) << i;

    EXPECT_EQ (d[0].label, "Rate");
    EXPECT_EQ (d[0].group, "Modulation / Wobble");
    EXPECT_FLOAT_EQ (d[0].range.start, LFOSource::minFrequency);
    EXPECT_FLOAT_EQ (d[0].range.end, LFOSource::maxFrequency);
    // The default is the frequency the LFO had when the automation object was built, 2 Hz from
    // OneRoute; the route's default depth of 0.5 follows the same pattern.
    EXPECT_FLOAT_EQ (d[0].defaultValue, 2.0f);
    EXPECT_EQ (d[1].label, "Depth");
    EXPECT_FLOAT_EQ (d[1].range.start, -1.0f);
    EXPECT_FLOAT_EQ (d[1].defaultValue, 0.5f);
    EXPECT_EQ (d[2].label, "Rate multiplier");
    EXPECT_FLOAT_EQ (d[2].range.end, 4.0f);
    EXPECT_EQ (d[3].label, "Bypass");
    EXPECT_EQ (d[3].kind, ParameterKind::Toggle);
    EXPECT_EQ (d[3].group, "Modulation route");
    EXPECT_EQ (d[3].getText (1.0f), "On");
}

TEST (DetachedModulationAutomation, BypassLanesSwitchAtOneHalf)
{
    OneRoute m;
    // Set before the automation object is built, so that bypassed is the base state the last step
    // returns to.
    m.matrix.setRouteBypassed (m.routeId, true);
    DetachedModulationAutomation detached (m.matrix);

    // The route starts out bypassed, so a false result can only come from the lane: 0.49 lies just
    // under the switching point, and 0.5 below is already on.
    detached.applyLanes (m.none, { constantLane (m.routeId, "bypassed", 0.49f) }, juce::Uuid::null(), 0.0, 1.0);
    EXPECT_FALSE (m.bypassed());
    detached.applyLanes (m.none, { constantLane (m.routeId, "bypassed", 0.5f) }, juce::Uuid::null(), 0.0, 1.0);
    EXPECT_TRUE (m.bypassed());
    // Clears the bypass first. Without this step the flag would still be true from the 0.5 lane,
    // and the final check could not show that the base is restored.
    detached.applyLanes (m.none, { constantLane (m.routeId, "bypassed", 0.0f) }, juce::Uuid::null(), 0.0, 1.0);
    detached.applyLanes (m.none, m.none, juce::Uuid::null(), 0.0, 0.0); // back to the base: bypassed
    EXPECT_TRUE (m.bypassed());
}

TEST (DetachedModulationAutomation, TheSecondListWinsAndOtherOccurrencesAreIgnored)
{
    OneRoute m;
    DetachedModulationAutomation detached (m.matrix);
    // A default-constructed juce::Uuid is a fresh random id, so these two differ from each other
    // and from null.
    const juce::Uuid here, elsewhere;

    // depth lanes: 0.75 normalised is 0.5 plain, 1 is 1, 0 is -1.
    detached.applyLanes ({ constantLane (m.routeId, "depth", 0.0f) }, { constantLane (m.routeId, "depth", 1.0f) }, here, 0.0, 0.0);
    // Both lanes address the same depth. The first list alone would give -1 + 2 * 0 = -1, the
    // second gives -1 + 2 * 1 = 1.
    EXPECT_FLOAT_EQ (m.depth(), 1.0f);

    // The lists keep their values but the second list's lane now belongs to another occurrence, so
    // it drops out and the first list's 0 decides, giving -1.
    detached.applyLanes ({ constantLane (m.routeId, "depth", 0.0f, here) }, { constantLane (m.routeId, "depth", 1.0f, elsewhere) }, here,
                         0.0, 0.0);
    EXPECT_FLOAT_EQ (m.depth(), -1.0f);

    // A lane that gives no value at the beat does not stop the search.
    auto outside = constantLane (m.routeId, "depth", 1.0f);
    // Moves the lane to beats 500 to 501, away from both positions passed below.
    outside.envelopes[0].startBeat = 500.0;
    outside.envelopes[0].lengthBeats = 1.0;
    detached.applyLanes (m.none, { constantLane (m.routeId, "depth", 0.25f), outside }, here, 0.0, 2.0);
    // The lane at 0.25 is still found although the one after it is silent: -1 + 2 * 0.25 = -0.5.
    EXPECT_FLOAT_EQ (m.depth(), -0.5f);
}

TEST (DetachedModulationAutomation, IndexedListsPlayAtEachBeatWithoutAllocating)
{
    OneRoute m;
    DetachedModulationAutomation detached (m.matrix);
    const juce::Uuid here, elsewhere;

    // Beats 0..1000: depth 0.25 (-0.5 plain) from the first list; the second list's lane covers
    // beats 10..20 only and wins there (1.0); another occurrence's lane never plays.
    const std::vector<SongAutomationLane> first { constantLane (m.routeId, "depth", 0.25f) };
    auto window = constantLane (m.routeId, "depth", 1.0f);
    window.envelopes[0].startBeat = 10.0;
    window.envelopes[0].lengthBeats = 10.0;
    // The lane for the other occurrence would pull the depth to -1 if it were played, a value that
    // none of the cases expects.
    const std::vector<SongAutomationLane> second { window, constantLane (m.routeId, "depth", 0.0f, elsewhere) };

    detached.applyIndexedLanes (0.0, 15.0);   // nothing indexed yet: nothing played
    EXPECT_FLOAT_EQ (m.depth(), 0.5f);

    detached.indexLanes (first, second, here);
    // Kept outside the allocation check below, which covers the calls after this warm-up.
    detached.applyIndexedLanes (0.0, 0.0);   // the first call may size what it reuses

    struct Case { double beat; float depth; };
    // The beats run before, inside and after the window, so the depth has to switch to the second
    // list's value and then fall back to the first list's.
    for (const auto& c : { Case { 5.0, -0.5f }, Case { 15.0, 1.0f }, Case { 25.0, -0.5f } })
    {
        SCOPED_TRACE (c.beat);
        std::uint64_t allocations = 0;
        {
            ScopedRealtimeCheck check;
            detached.applyIndexedLanes (c.beat, c.beat);
            // Counting stops before the result is read, and the test macros stay outside the
            // scope, so that only the applyIndexedLanes call is measured.
            check.stop();
            allocations = check.allocations();
        }
        // Where heap calls are not counted, a zero would prove nothing, so just the depth is
        // checked there.
        if (ScopedRealtimeCheck::heapCallsAreCounted())
        {
            EXPECT_EQ (allocations, 0u);
        }
        EXPECT_FLOAT_EQ (m.depth(), c.depth);
    }
}

TEST (DetachedModulationAutomation, UnchangedAutomationWritesNothing)
{
    OneRoute m;
    DetachedModulationAutomation detached (m.matrix);
    const std::vector<SongAutomationLane> lanes { constantLane (m.lfo->id, "source:frequency", 0.5f), constantLane (m.routeId, "depth", 0.25f) };

    detached.applyLanes (m.none, lanes, juce::Uuid::null(), 0.0, 3.0);
    const float rate = m.lfo->getFrequency();
    // A normalised 0.5 lands halfway between the minimum and maximum frequency, so this range is
    // mapped linearly.
    EXPECT_NEAR (rate, (LFOSource::minFrequency + LFOSource::maxFrequency) * 0.5f, 1.0e-4f);

    // Changed behind its back: a call with the same automation does not write again.
    m.lfo->setFrequency (7.0f);
    // Read after the manual change to 7 Hz, so that the comparison below covers the second
    // applyLanes call alone.
    const auto version = m.matrix.getVersion();
    detached.applyLanes (m.none, lanes, juce::Uuid::null(), 0.0, 3.0);
    EXPECT_FLOAT_EQ (m.lfo->getFrequency(), 7.0f);
    EXPECT_EQ (m.matrix.getVersion(), version);
}

TEST (DetachedModulationAutomation, LaterSourcesAreNotExposedAndMacroValuesStayInRange)
{
    OneRoute m;
    auto* macro = m.matrix.addMacroKnobSource ("Macro");
    DetachedModulationAutomation detached (m.matrix);
    // Added after the automation object was built, so its parameter is not among those exposed.
    // The knob is set to 0.3 so that a lane value of 1 reaching it would show.
    auto* later = m.matrix.addMacroKnobSource ("Later");
    later->setKnobValue (0.3f);

    detached.applyLanes (m.none, { constantLane (macro->id, "source:value", 1.0f), constantLane (later->id, "source:value", 1.0f) }, juce::Uuid::null(),
                         0.0, 0.0);
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 1.0f);
    EXPECT_FLOAT_EQ (later->getKnobValue(), 0.3f);

    detached.applyLanes (m.none, { constantLane (macro->id, "source:value", 7.0f) }, juce::Uuid::null(), 0.0, 0.0); // clamped to 1
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 1.0f);
    // The other end of the range: -3 is clamped to 0, and since the knob stood at 1 before, the
    // call must really write.
    detached.applyLanes (m.none, { constantLane (macro->id, "source:value", -3.0f) }, juce::Uuid::null(), 0.0, 0.0);
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 0.0f);
}

} // namespace orvel::test::detachedModulationAutomationTest
