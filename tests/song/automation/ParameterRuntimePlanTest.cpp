// The runtime plan decides each control's value at a song beat: song lanes over clip automation,
// a live override over both, a modulation stream added on top and clamped, the base value where
// no envelope covers; inactive bindings are skipped, and a large plan runs without heap calls or
// locks.

#include "song/automation/ParameterRuntimePlan.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace parameterRuntimePlanTest
{

using namespace orvel;
using namespace orvel::song;

namespace
{
/** A flat envelope over start..start+length at one normalised value. */
AutomationEnvelope flat (double start, double length, float value)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    // Point beats count from the envelope's own start, not from the song's: flat (2, 4, 0.9f) has
    // its points at 0 and 4 and covers song beats 2 to 6.
    e.points = { { 0.0, value, AutomationPoint::step }, { length, value, AutomationPoint::step } };
    e.sanitise();
    return e;
}

/** A binding over 0..100 whose setter records what it was given. */
struct Recorded
{
    Recorded()
    {
        ParameterDescriptor d;
        d.address = { juce::Uuid(), "level", juce::Uuid::null() };
        d.range = { 0.0f, 100.0f };
        binding = std::make_shared<ParameterBinding> (d);
        // The setter captures this, so a Recorded must stay at its address and outlive each apply
        // call of a plan that shares its binding. Copying or moving one would leave the setter
        // writing to the old object.
        binding->runtimeSetter = [this] (float v) { written = v; ++writes; };
    }
    std::shared_ptr<ParameterBinding> binding;
    // Optional, so that a control that was never written can be told from one that was given 0,
    // which one of the cases below expects.
    std::optional<float> written;
    int writes = 0;
};
} // namespace

TEST (ParameterRuntimePlan, ApplyAtBeatPicksSongOverClipOverrideOverBothAndAddsTheStream)
{
    struct Case
    {
        const char* name;
        std::vector<AutomationEnvelope> clip, song;
        std::optional<float> override; // active override value
        std::vector<DeterministicControlStream::Sample> stream;
        double beat;
        std::optional<float> expected; // plain; none: nothing written
        bool inactive = false;
    };
    // The expected values are plain, on 0..100. The stream rising from 0.1 at beat 0 to 0.3 at
    // beat 8 gives 0.2 at beat 4, and 0.6 + 0.2 gives 80. A single sample holds its value
    // afterwards: 0.9 + 0.5 is cut to 100 and 0.1 - 0.4 to 0. In a gap between envelopes the base
    // 25 returns; the 0.9 before it is not held.
    const std::vector<Case> cases {
        { "song over clip", { flat (0, 8, 0.2f) }, { flat (0, 8, 0.6f) }, {}, {}, 4.0, 60.0f },
        { "clip alone", { flat (0, 8, 0.2f) }, {}, {}, {}, 4.0, 20.0f },
        { "later song envelope wins", {}, { flat (0, 8, 0.6f), flat (2, 4, 0.9f) }, {}, {}, 3.0, 90.0f },
        { "override over both", { flat (0, 8, 0.2f) }, { flat (0, 8, 0.6f) }, 0.35f, {}, 4.0, 35.0f },
        { "stream added to the song value", {}, { flat (0, 8, 0.6f) }, {}, { { 0.0, 0.1f }, { 8.0, 0.3f } }, 4.0, 80.0f },
        { "stream sum clamped", {}, { flat (0, 8, 0.9f) }, {}, { { 0.0, 0.5f } }, 4.0, 100.0f },
        { "override then stream clamped below", {}, {}, 0.1f, { { 0.0, -0.4f } }, 4.0, 0.0f },
        { "base between envelopes", {}, { flat (0, 2, 0.9f), flat (6, 2, 0.9f) }, {}, {}, 4.0, 25.0f },
        { "base before the clip", { flat (8, 4, 0.7f) }, {}, {}, {}, 4.0, 25.0f },
        { "inactive binding skipped", {}, { flat (0, 8, 0.6f) }, {}, {}, 4.0, std::nullopt, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorded r;
        ParameterRuntimePlan plan;
        ParameterRuntimePlan::Entry e;
        e.binding = r.binding;
        e.baseValue = 25.0f;
        e.clipEnvelopes = c.clip;
        e.songEnvelopes = c.song;
        if (c.override)
        {
            e.override = std::make_shared<RuntimeParameterOverride>();
            e.override->value = *c.override;
            e.override->active = true;
        }
        if (! c.stream.empty())
        {
            auto s = std::make_shared<DeterministicControlStream>();
            s->samples = c.stream;
            e.stream = s;
        }
        plan.entries.push_back (std::move (e));
        // Cleared only after the entry is in the plan: applyAtBeat has to look at the flag on each
        // call, since a plan is not rebuilt when a binding goes inactive.
        if (c.inactive)
            r.binding->active = false;

        plan.applyAtBeat (c.beat);

        ASSERT_EQ (r.written.has_value(), c.expected.has_value());
        if (c.expected)
        {
            EXPECT_NEAR (*r.written, *c.expected, 1.0e-3f);
            EXPECT_NEAR (r.binding->lastAppliedValue.load(), *c.expected, 1.0e-3f);
        }
    }
}

TEST (ParameterRuntimePlan, AnInactiveOrNonFiniteOverrideAndANonFiniteBeatFallBack)
{
    Recorded r;
    ParameterRuntimePlan plan;
    ParameterRuntimePlan::Entry e;
    e.binding = r.binding;
    e.baseValue = 40.0f;
    e.override = std::make_shared<RuntimeParameterOverride>();
    e.override->value = 0.9f; // not active
    auto s = std::make_shared<DeterministicControlStream>();
    s->samples = { { 0.0, 0.2f } };
    e.stream = s;
    plan.entries.push_back (e);
    plan.entries.push_back ({}); // a null binding is skipped

    plan.applyAtBeat (1.0);
    EXPECT_NEAR (*r.written, 60.0f, 1.0e-3f); // base 0.4 plus the stream's 0.2

    // Now the override is active but its value is NaN, so it counts as none. With the stream left
    // out as well, only the base 40 remains; a stream that was still read would give 60 again.
    plan.entries[0].override->active = true;
    plan.entries[0].override->value = std::numeric_limits<float>::quiet_NaN();
    plan.applyAtBeat (std::numeric_limits<double>::quiet_NaN()); // no stream offset at a NaN beat
    EXPECT_NEAR (*r.written, 40.0f, 1.0e-3f);
}

TEST (ParameterRuntimePlan, ApplyBaseValuesWritesOnlyActiveFiniteBases)
{
    Recorded a, b, c;
    ParameterRuntimePlan plan;
    plan.entries.resize (3);
    plan.entries[0].binding = a.binding;
    plan.entries[0].baseValue = 12.0f;
    plan.entries[1].binding = b.binding;
    // An infinite base is skipped here and not replaced by the descriptor's default value, as
    // resolveValue does with a non-finite base. The control keeps what it had.
    plan.entries[1].baseValue = std::numeric_limits<float>::infinity();
    plan.entries[2].binding = c.binding;
    plan.entries[2].baseValue = 5.0f;
    c.binding->active = false;

    plan.applyBaseValues();
    EXPECT_EQ (a.written, 12.0f);
    EXPECT_EQ (a.binding->lastAppliedValue.load(), 12.0f);
    EXPECT_FALSE (b.written.has_value());
    EXPECT_FALSE (c.written.has_value());
}

/** An envelope of many linear and curved points, 0..1 and back, over start..start+length. */
AutomationEnvelope wavy (double start, double length, int points, int seed)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    // Needs at least two points, because points - 1 is the divisor that puts the last point at the
    // envelope's end. With seed 1 the values start 1/9, 8/9, 5/9, so neighbours differ and a
    // position that is off by one point shows up.
    for (int p = 0; p < points; ++p)
        e.points.push_back ({ length * p / (points - 1), (float) ((p * 7 + seed) % 10) / 9.0f,
                              p % 2 == 0 ? AutomationPoint::linear : AutomationPoint::curved, 0.5f });
    e.sanitise();
    return e;
}

TEST (ParameterRuntimePlan, PositionsKeptBetweenCallsGiveWhatAFreshLookupGivesForwardBackwardAndAfterJumps)
{
    // Lists that follow each other (read from the last position) and overlapping ones (walked
    // from the back), with a gap, a disabled envelope and a stream.
    struct Case
    {
        const char* name;
        std::vector<AutomationEnvelope> clip, song;
    };
    // Lies over 20..24, where the third clip envelope of the first case also plays. The plan has
    // to treat the disabled envelope just as valueAtBeat does for the two results to agree.
    auto disabled = wavy (20.0, 4.0, 9, 3);
    disabled.enabled = false;
    const Case cases[] = {
        { "in order", { wavy (0.0, 6.0, 40, 1), wavy (6.0, 6.0, 33, 2), wavy (14.0, 10.0, 50, 3) }, { wavy (3.0, 2.0, 17, 4), disabled } },
        { "overlapping", { wavy (0.0, 12.0, 40, 5), wavy (4.0, 4.0, 20, 6), wavy (2.0, 20.0, 60, 7) }, { wavy (10.0, 6.0, 25, 8), wavy (9.0, 2.0, 9, 9) } },
        { "out of order", { wavy (12.0, 4.0, 20, 1), wavy (0.0, 8.0, 30, 2) }, {} },
    };
    // The offsets stay within -0.06..0.06 and the samples run to beat 29.9, past the last beat
    // tested, so the stream's position is also carried through the whole run.
    auto stream = std::make_shared<DeterministicControlStream>();
    for (int i = 0; i < 300; ++i)
        stream->samples.push_back ({ i * 0.1, 0.02f * (float) ((i * 5) % 7) - 0.06f });

    std::vector<double> beats;
    for (double b = -1.0; b < 26.0; b += 1.0 / 96.0) // a block at a time
        beats.push_back (b);
    for (double b = 26.0; b > -1.0; b -= 0.043) // backwards
        beats.push_back (b);
    for (int i = 0; i < 400; ++i) // jumps
        beats.push_back (std::fmod (i * 7.31, 27.0) - 1.0);
    // At beats such as 6 one envelope ends where the next begins. The plan must choose the same
    // side of the edge as valueAtBeat, whichever position it remembers from the call before.
    for (double b : { 0.0, 6.0, 14.0, 24.0, 4.0, 8.0, 22.0, 12.0 }) // envelope edges
        beats.push_back (b);

    for (const auto& c : cases)
    {
        Recorded r;
        ParameterRuntimePlan plan;
        // One plan serves all the beats of a case, so the positions it remembers carry over from
        // beat to beat. A new plan for each beat would test nothing but the first lookup.
        plan.entries.push_back ({ r.binding, 25.0f, c.clip, c.song, nullptr, stream });

        const auto fresh = [&c, &stream, &r] (double beat)
        {
            // The reference lookup keeps no position: it walks the list from the back and takes
            // the first envelope that has a value, so a later envelope wins over an earlier one.
            const auto last = [beat] (const std::vector<AutomationEnvelope>& list) -> std::optional<float>
            {
                for (auto e = list.rbegin(); e != list.rend(); ++e)
                    if (const auto v = e->valueAtBeat (beat))
                        return v;
                return std::nullopt;
            };
            const auto& d = r.binding->descriptor;
            return d.resolveValue (25.0f, last (c.clip), last (c.song), std::nullopt, stream->valueAtBeat (beat)).outputValue;
        };

        for (double beat : beats)
        {
            // Without the reset, a beat at which nothing is written would be compared with the
            // value of the beat before.
            r.written.reset();
            plan.applyAtBeat (beat);
            ASSERT_TRUE (r.written.has_value()) << c.name << " at " << beat;
            ASSERT_FLOAT_EQ (*r.written, fresh (beat)) << c.name << " at " << beat;
        }
    }
}

TEST (ParameterRuntimePlan, EveryControlOfALargePlanGetsItsOwnValueWhenReadOnAndAfterJumps)
{
    // After a jump the controls are read a batch at a time, their points requested first: a plan
    // of a count that is no multiple of a batch, each control with envelopes of its own (some
    // covered by a song lane, some by a clip only, some overridden), played on, backwards and by
    // jumps, writes to every control exactly once per call what a fresh lookup gives.
    constexpr int controls = 37;
    // Held by pointer because the setters capture the address of their Recorded; a vector of plain
    // objects would move them as it grows and leave the setters dangling.
    std::vector<std::unique_ptr<Recorded>> recorded;
    ParameterRuntimePlan plan;
    for (int i = 0; i < controls; ++i)
    {
        recorded.push_back (std::make_unique<Recorded>());
        ParameterRuntimePlan::Entry e;
        e.binding = recorded.back()->binding;
        e.baseValue = 10.0f + (float) i;
        e.clipEnvelopes = { wavy (0.0, 5.0 + i % 4, 20 + i, i), wavy (9.0, 7.0, 30 + i, i + 1) };
        if (i % 3 != 0)
            e.songEnvelopes = { wavy (2.0 + i % 5, 3.0, 12 + i, i + 2), wavy (12.0, 2.5, 15, i + 3) };
        // Controls 0, 10, 20 and 30 get an active override of 0, which must win although it is
        // zero. Controls 5, 15, 25 and 35 get 0.5 but inactive, which must not be heard.
        if (i % 5 == 0)
        {
            e.override = std::make_shared<RuntimeParameterOverride>();
            e.override->value = 0.1f * (float) (i % 10);
            e.override->active = i % 10 == 0;
        }
        plan.entries.push_back (std::move (e));
    }

    std::vector<double> beats;
    for (double b = -1.0; b < 18.0; b += 1.0 / 96.0)
        beats.push_back (b);
    for (double b = 18.0; b > -1.0; b -= 0.29)
        beats.push_back (b);
    for (int i = 0; i < 200; ++i)
        beats.push_back (std::fmod (i * 5.17, 19.0) - 1.0);

    const auto last = [] (const std::vector<AutomationEnvelope>& list, double beat) -> std::optional<float>
    {
        for (auto e = list.rbegin(); e != list.rend(); ++e)
            if (const auto v = e->valueAtBeat (beat))
                return v;
        return std::nullopt;
    };
    for (double beat : beats)
    {
        // Counting from zero for each beat shows both a control left out at the end of a batch and
        // one handled by two batches; the value alone would hide the second.
        for (auto& r : recorded)
            r->writes = 0;
        plan.applyAtBeat (beat);
        for (int i = 0; i < controls; ++i)
        {
            const auto& e = plan.entries[(size_t) i];
            const auto& r = *recorded[(size_t) i];
            std::optional<float> override;
            if (e.override != nullptr && e.override->active)
                override = e.override->value.load();
            const float expected = r.binding->descriptor
                                       .resolveValue (e.baseValue, last (e.clipEnvelopes, beat), last (e.songEnvelopes, beat), override, 0.0f)
                                       .outputValue;
            ASSERT_EQ (r.writes, 1) << "control " << i << " at " << beat;
            ASSERT_FLOAT_EQ (*r.written, expected) << "control " << i << " at " << beat;
        }
    }
}

TEST (ParameterRuntimePlan, FiveHundredEntriesApplyWithoutHeapCallsOrLocks)
{
    ParameterRuntimePlan plan;
    // Sized once before the setters are made. They write by index into existing elements, so the
    // test's own setters add no heap calls to those being counted.
    std::vector<float> sink (500, 0.0f);
    auto stream = std::make_shared<DeterministicControlStream>();
    for (int i = 0; i < 1000; ++i)
        stream->samples.push_back ({ i * 0.1, 0.001f * (float) (i % 50) });

    for (int i = 0; i < 500; ++i)
    {
        ParameterDescriptor d;
        d.address = { juce::Uuid(), "p" + juce::String (i), juce::Uuid::null() };
        d.range = { 20.0f, 20000.0f, 0.0f, 0.2f };
        auto binding = std::make_shared<ParameterBinding> (d);
        binding->runtimeSetter = [&sink, i] (float v) { sink[(size_t) i] = v; };
        ParameterRuntimePlan::Entry e;
        e.binding = binding;
        e.baseValue = 440.0f;
        e.clipEnvelopes = { flat (0, 16, 0.3f) };
        // The song lanes leave 4..8 open, where the clip's 0.3 takes over, and beyond beat 16 only
        // the base is left. With every seventh override active, the loop below passes through all
        // the sources.
        e.songEnvelopes = { flat (0, 4, 0.5f), flat (8, 8, 0.7f) };
        e.override = std::make_shared<RuntimeParameterOverride>();
        e.override->active = (i % 7) == 0;
        e.override->value = 0.25f;
        e.stream = stream;
        plan.entries.push_back (std::move (e));
    }

    // Starts only after the plan is built, since building allocates, and is stopped before the
    // expectations, so that whatever the test framework allocates is not counted.
    test::ScopedRealtimeCheck check;
    for (double beat = 0.0; beat < 20.0; beat += 0.37)
        plan.applyAtBeat (beat);
    check.stop();

    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.frees(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    // The sink was filled with 0, which lies below the range, so a control that was never written
    // fails here too.
    for (float v : sink)
        EXPECT_TRUE (v >= 20.0f && v <= 20000.0f);
}

} // namespace parameterRuntimePlanTest
