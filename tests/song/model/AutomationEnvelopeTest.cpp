/*
 * Checks the automation envelope: reading a value at an offset or a song beat, repairing bad data,
 * cutting pieces out and storing as a tree. The helpers point and envelope build data exactly as
 * given, without repair, so a test decides itself whether sanitise runs first. Point beats count
 * from the envelope's start, while valueAtBeat takes a song beat and answers only inside the
 * covered range. The later tests compare lookups that start from a remembered segment with a plain
 * binary search, and count allocations and locks during many lookups.
 */
#include "song/model/AutomationEnvelope.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace automationEnvelopeTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The curve window, curveStart and curveEnd, keeps the defaults of AutomationPoint; tests that
// need another window set it afterwards.
AutomationPoint point (double beat, float value, int interpolation = AutomationPoint::linear, float curve = 0.0f)
{
    AutomationPoint p;
    p.beat = beat;
    p.value = value;
    p.interpolation = interpolation;
    p.curve = curve;
    return p;
}

// Nothing is sorted, clamped or merged here, so tests can also build envelopes that break the
// rules sanitise restores.
AutomationEnvelope envelope (double start, double length, std::vector<AutomationPoint> points)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = std::move (points);
    return e;
}

/** Two curved segments and a step, over beats 10..14. */
AutomationEnvelope curvedEnvelope()
{
    // The curves run over beats 10 to 12 and 12 to 13.5, the step holds 0.3 until 13.9, and the
    // last value holds from there to the end at 14.
    return envelope (10.0, 4.0,
                     { point (0.0, 0.1f, AutomationPoint::curved, 0.7f), point (2.0, 0.9f, AutomationPoint::curved, -0.4f),
                       point (3.5, 0.3f, AutomationPoint::step), point (3.9, 0.6f) });
}
} // namespace

TEST (AutomationEnvelope, ValuesFollowTheSegmentShapes)
{
    // Each case is one segment from beat 0 to beat 1, with the value from at its start and to at
    // its end.
    struct Case
    {
        const char* name;
        int interpolation;
        float curve;
        float from, to;
        double offset;
        float expected;
        float tolerance;
    };
    // At the midpoint curve 1 gives 0.5 to the power 16, which is 1.52587890625e-5, and curve -1
    // gives 0.5 to the power 1/16, about 0.957603. A falling segment uses the same shape, so it
    // has moved only that tiny amount away from 1. An offset that is not a number gives the first
    // point's value.
    const Case cases[] = {
        { "linear midpoint", AutomationPoint::linear, 0.0f, 0.2f, 0.8f, 0.5, 0.5f, 1e-6f },
        { "step holds", AutomationPoint::step, 0.0f, 0.2f, 0.8f, 0.5, 0.2f, 0.0f },
        { "step just before the next point", AutomationPoint::step, 0.0f, 0.2f, 0.8f, 0.999999, 0.2f, 0.0f },
        { "step at the next point", AutomationPoint::step, 0.0f, 0.2f, 0.8f, 1.0, 0.8f, 0.0f },
        { "after the last point", AutomationPoint::step, 0.0f, 0.2f, 0.8f, 3.0, 0.8f, 0.0f },
        { "before the first point", AutomationPoint::linear, 0.0f, 0.2f, 0.8f, -1.0, 0.2f, 0.0f },
        { "not finite", AutomationPoint::linear, 0.0f, 0.2f, 0.8f, nan, 0.2f, 0.0f },
        { "curve 1 midpoint", AutomationPoint::curved, 1.0f, 0.0f, 1.0f, 0.5, 1.52587890625e-5f, 1e-9f },
        { "curve 0 is linear", AutomationPoint::curved, 0.0f, 0.0f, 1.0f, 0.3, 0.3f, 1e-6f },
        { "curve -1 midpoint", AutomationPoint::curved, -1.0f, 0.0f, 1.0f, 0.5, 0.957603f, 1e-5f },
        { "falling curve 1", AutomationPoint::curved, 1.0f, 1.0f, 0.0f, 0.5, 1.0f - 1.52587890625e-5f, 1e-6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = envelope (0.0, 4.0, { point (0.0, c.from, c.interpolation, c.curve), point (1.0, c.to) });
        // A tolerance of 0 demands the exact value, which holds wherever a point's value is
        // returned without any arithmetic.
        EXPECT_NEAR (e.valueAt (c.offset), c.expected, c.tolerance);
    }
    // valueAt has no way to say "no value", so an envelope without points gives 0. valueAtBeat
    // returns an empty optional for the same envelope.
    EXPECT_EQ (envelope (0.0, 4.0, {}).valueAt (1.0), 0.0f);
}

TEST (AutomationEnvelope, ValueAtBeatOnlyInsideTheCoveredEnabledRange)
{
    auto e = envelope (10.0, 4.0, { point (0.0, 0.25f), point (2.0, 0.75f) });
    // Comparing the optional itself makes an empty result fail the check instead of being
    // dereferenced.
    EXPECT_EQ (e.valueAtBeat (10.0), 0.25f);
    EXPECT_NEAR (*e.valueAtBeat (11.0), 0.5f, 1e-6f);
    // Offset 3.999 lies past the last point at 2, whose value holds until the end of the range.
    EXPECT_EQ (e.valueAtBeat (13.999), 0.75f);
    // The end is exclusive: beats 10 up to but not including 14 are covered, so two envelopes that
    // meet at 14 never both answer there.
    EXPECT_FALSE (e.valueAtBeat (14.0).has_value());
    EXPECT_FALSE (e.valueAtBeat (9.999).has_value());
    EXPECT_FALSE (e.valueAtBeat (nan).has_value());
    EXPECT_FALSE (envelope (10.0, 4.0, {}).valueAtBeat (11.0).has_value());
    e.enabled = false;
    EXPECT_FALSE (e.valueAtBeat (11.0).has_value());
}

TEST (AutomationEnvelope, SanitiseRepairsTimesValuesAndOrder)
{
    // Beats 2, 1 and 1 (within 1e-10): two points, the later beat-1 value wins.
    auto e = envelope (0.0, 4.0, { point (2.0, 0.9f), point (1.0, 0.1f), point (1.0 + 5e-11, 0.4f) });
    e.sanitise();
    ASSERT_EQ (e.points.size(), 2u);
    // A near comparison, because either of the two merged beats may remain; only the value is
    // fixed.
    EXPECT_NEAR (e.points[0].beat, 1.0, 1e-10);
    EXPECT_EQ (e.points[0].value, 0.4f);
    EXPECT_EQ (e.points[1].beat, 2.0);

    // Everything is out of range at once: beat 7 is pulled back to the length 4, value 1.5 to 1,
    // curve 3 to 1, and the unknown interpolation 9 becomes linear. A window that starts at 0.6
    // and ends at 0.4 is reversed, so it goes back to the whole curve, 0 to 1.
    AutomationPoint windowed = point (7.0, 1.5f, 9, 3.0f);
    windowed.curveStart = 0.6f;
    windowed.curveEnd = 0.4f;
    e = envelope (0.0, 4.0, { windowed });
    e.sanitise();
    ASSERT_EQ (e.points.size(), 1u);
    EXPECT_EQ (e.points[0].beat, 4.0);
    EXPECT_EQ (e.points[0].value, 1.0f);
    EXPECT_EQ (e.points[0].interpolation, AutomationPoint::linear);
    EXPECT_EQ (e.points[0].curve, 1.0f);
    EXPECT_EQ (e.points[0].curveStart, 0.0f);
    EXPECT_EQ (e.points[0].curveEnd, 1.0f);

    struct Case
    {
        double start, length, expectedStart, expectedLength;
    };
    // Start and end both stay at or below 1e9. A start of 2e9 is cut to 1e9 and leaves no room for
    // a length; a start of 4e8 with length 1e9 would end at 1.4e9, so 6e8 remain. An infinite
    // length becomes 0 and is not cut to the maximum.
    const Case cases[] = {
        { nan, 4.0, 0.0, 4.0 },   { -3.0, 4.0, 0.0, 4.0 },     { 2e9, 4.0, 1e9, 0.0 },
        { 0.0, inf, 0.0, 0.0 },   { 0.0, -1.0, 0.0, 0.0 },     { 4e8, 1e9, 4e8, 6e8 },
    };
    for (const auto& c : cases)
    {
        auto r = envelope (c.start, c.length, {});
        r.sanitise();
        EXPECT_EQ (r.startBeat, c.expectedStart) << c.start << " " << c.length;
        EXPECT_EQ (r.lengthBeats, c.expectedLength) << c.start << " " << c.length;
    }

    // Values that are not finite go back to a neutral value and not to the nearest limit: the
    // infinite curve becomes 0, where the finite 3 above became 1.
    AutomationPoint broken = point (nan, std::numeric_limits<float>::quiet_NaN(), AutomationPoint::curved, std::numeric_limits<float>::infinity());
    broken.curveEnd = std::numeric_limits<float>::quiet_NaN();
    e = envelope (0.0, 4.0, { broken });
    e.sanitise();
    EXPECT_EQ (e.points[0].beat, 0.0);
    EXPECT_EQ (e.points[0].value, 0.0f);
    EXPECT_EQ (e.points[0].curve, 0.0f);
    EXPECT_EQ (e.points[0].curveEnd, 1.0f);

    std::vector<AutomationPoint> many;
    // One point more than the maximum, hence the <= in the loop condition.
    for (size_t i = 0; i <= AutomationEnvelope::maxPoints; ++i)
        many.push_back (point ((double) i * 0.001, 0.5f));
    // The length of 2000 lies beyond the last beat, so no beat is clamped and no points merge;
    // only the maximum shortens the list.
    e = envelope (0.0, 2000.0, std::move (many));
    e.sanitise();
    ASSERT_EQ (e.points.size(), AutomationEnvelope::maxPoints);
    // The surplus is dropped from the end, so the last point kept is the one just before the extra
    // point.
    EXPECT_NEAR (e.points.back().beat, 999.999, 1e-9);
}

TEST (AutomationEnvelope, LookupsOnPointsSetDirectlyStayInsideThem)
{
    // Points written straight into the list, not sanitised: a last beat that is not a number, and
    // one point alone with such a beat. Every lookup reads only the envelope's own points.
    const auto broken = envelope (0.0, 8.0, { point (0.0, 0.2f), point (4.0, 0.6f), point (nan, 0.9f) });
    for (const double offset : { -1.0, 0.0, 2.0, 3.9, 4.5, 7.0, 1e9 })
    {
        // A beat that is not a number compares false with everything, so the order a search relies
        // on is gone. The result may then be not a number, or a value between the lowest and
        // highest point value; anything else would not come from these points.
        const auto v = broken.valueAt (offset);
        EXPECT_TRUE (std::isnan (v) || (v >= 0.2f && v <= 0.9f)) << offset << " gave " << v;
        // The result is not compared with anything; the call is made for the reads it does.
        broken.pointAt (offset);
    }
    const auto alone = envelope (0.0, 8.0, { point (nan, 0.7f) });
    // With a single point there is no segment to interpolate, so its value comes back whatever its
    // beat is.
    EXPECT_EQ (alone.valueAt (3.0), 0.7f);
}

TEST (AutomationEnvelope, SlicesKeepTheShapeOfTheWhole)
{
    // One curved segment over the whole length (the middle piece then uses the inner half of the
    // curve), and several segments of each kind.
    const AutomationEnvelope wholes[] = { envelope (10.0, 4.0, { point (0.0, 0.1f, AutomationPoint::curved, 0.7f), point (4.0, 0.9f) }),
                                          curvedEnvelope() };
    for (const auto& whole : wholes)
    {
        SCOPED_TRACE (whole.points.size());
        // Cut at 0.25 and 0.75 of the length.
        const AutomationEnvelope pieces[] = { whole.slice (10.0, 11.0), whole.slice (11.0, 13.0), whole.slice (13.0, 14.0) };
        for (const auto& piece : pieces)
        {
            // A piece is an envelope of its own and needs its own id, or the pieces and the whole
            // could not be told apart.
            EXPECT_NE (piece.id, whole.id);
            // Each piece has at least a point at its start and one at its end, even where the
            // source has none inside the range.
            EXPECT_GE (piece.points.size(), 2u);
        }
        EXPECT_EQ (pieces[1].startBeat, 11.0);
        EXPECT_EQ (pieces[1].lengthBeats, 2.0);

        double worst = 0.0;
        for (int i = 0; i < 1000; ++i)
        {
            // Sample 250 falls on the cut at 11 and sample 750 on the cut at 13, so the joins
            // themselves are compared too.
            const double beat = 10.0 + 4.0 * i / 1000.0;
            std::optional<float> sliced;
            // The pieces cover ranges with exclusive ends, so one piece answers for each beat;
            // beat 11 belongs to the second.
            for (const auto& piece : pieces)
                if (const auto v = piece.valueAtBeat (beat))
                    sliced = v;
            ASSERT_TRUE (sliced.has_value()) << beat;
            worst = std::max (worst, (double) std::abs (*sliced - *whole.valueAtBeat (beat)));
        }
        EXPECT_LT (worst, 1e-6);
    }
}

TEST (AutomationEnvelope, SliceBoundsAndEmptyRanges)
{
    // A straight rise of 0.5 per beat up to beat 2, so beats 0.5 and 1.5 carry 0.25 and 0.75.
    const auto e = envelope (0.0, 4.0, { point (0.0, 0.0f), point (2.0, 1.0f) });

    // No source point inside the range: the two boundary points carry interpolated values.
    const auto inner = e.slice (0.5, 1.5);
    ASSERT_EQ (inner.points.size(), 2u);
    // Beats in a slice count from the slice's own start: source beats 0.5 and 1.5 become 0 and 1.
    EXPECT_EQ (inner.points[0].beat, 0.0);
    EXPECT_NEAR (inner.points[0].value, 0.25f, 1e-6f);
    EXPECT_EQ (inner.points[1].beat, 1.0);
    EXPECT_NEAR (inner.points[1].value, 0.75f, 1e-6f);

    // An end before the start gives an empty envelope at the requested start; the two bounds are
    // not swapped.
    const auto backwards = e.slice (3.0, 1.0);
    EXPECT_EQ (backwards.startBeat, 3.0);
    EXPECT_EQ (backwards.lengthBeats, 0.0);
    EXPECT_TRUE (backwards.points.empty());

    // Bounds outside the envelope are cut to its own range, so a slice never covers more than its
    // source.
    const auto clipped = e.slice (-5.0, 100.0);
    EXPECT_EQ (clipped.startBeat, 0.0);
    EXPECT_EQ (clipped.lengthBeats, 4.0);

    const auto notANumber = e.slice (nan, 2.0);
    EXPECT_EQ (notANumber.startBeat, 0.0);
    EXPECT_TRUE (std::isfinite (notANumber.lengthBeats));
}

TEST (AutomationEnvelope, TreesRoundTripAndRepairWhatTheyRead)
{
    auto e = curvedEnvelope();
    e.enabled = false;
    // A window other than the default is needed here: the default would come back even if the tree
    // never stored it.
    e.points[1].curveStart = 0.25f;
    e.points[1].curveEnd = 0.75f;
    const auto read = AutomationEnvelope::fromValueTree (e.toValueTree());
    EXPECT_EQ (read.id, e.id);
    EXPECT_EQ (read.startBeat, e.startBeat);
    EXPECT_EQ (read.lengthBeats, e.lengthBeats);
    EXPECT_EQ (read.enabled, false);
    ASSERT_EQ (read.points.size(), e.points.size());
    for (size_t i = 0; i < e.points.size(); ++i)
    {
        EXPECT_EQ (read.points[i].beat, e.points[i].beat);
        EXPECT_EQ (read.points[i].value, e.points[i].value);
        EXPECT_EQ (read.points[i].interpolation, e.points[i].interpolation);
        EXPECT_EQ (read.points[i].curve, e.points[i].curve);
        EXPECT_EQ (read.points[i].curveStart, e.points[i].curveStart);
        EXPECT_EQ (read.points[i].curveEnd, e.points[i].curveEnd);
    }

    // Without "lengthBeats" the envelope covers nothing; numbers from text are repaired.
    auto tree = e.toValueTree();
    tree.removeProperty ("lengthBeats", nullptr);
    tree.setProperty ("enabled", true, nullptr);
    // Text can hold "nan", which turns into a number that is not finite once it is converted, so
    // reading has to repair as well as convert.
    tree.getChild (0).setProperty ("value", "nan", nullptr);
    tree.getChild (1).removeProperty ("curveEnd", nullptr);
    const auto repaired = AutomationEnvelope::fromValueTree (tree);
    EXPECT_EQ (repaired.lengthBeats, 0.0);
    EXPECT_FALSE (repaired.valueAtBeat (10.0).has_value());
    ASSERT_FALSE (repaired.points.empty());
    for (const auto& p : repaired.points)
    {
        // With a length of 0 each beat is clamped to 0, whatever the tree said.
        EXPECT_EQ (p.beat, 0.0);
        EXPECT_TRUE (p.value >= 0.0f && p.value <= 1.0f);
    }

    // A tree of another type gives an envelope with default length that is switched off, so it has
    // no effect on playback values.
    const auto other = AutomationEnvelope::fromValueTree (juce::ValueTree ("Point"));
    EXPECT_FALSE (other.enabled);
    EXPECT_EQ (other.lengthBeats, 4.0);
    // A missing id stays null here; no new one is made up.
    EXPECT_TRUE (AutomationEnvelope::fromValueTree (juce::ValueTree ("AutomationEnvelope")).id.isNull());
}

TEST (AutomationEnvelope, ALookupFromAnyPositionGivesWhatThePlainSearchGives)
{
    // A lookup reads only the points around its offset, and the end points only where they can
    // decide; on points in beat order (repeated beats among them, as a recording may write) it
    // gives exactly the value of the plain rule: the first point's value at or before it, the
    // last point's at or after it, else the segment a binary search finds.
    const auto plain = [] (const AutomationEnvelope& e, double offset)
    {
        const auto& p = e.points;
        if (p.empty())
            return 0.0f;
        // This test comes first, so positive infinity also gives the first point's value and not
        // the last one's.
        if (! std::isfinite (offset) || offset <= p.front().beat)
            return p.front().value;
        if (offset >= p.back().beat || p.size() < 2)
            return p.back().value;
        // upper_bound finds the first point strictly after the offset, so among repeated beats the
        // segment starts at the last of them. In the repeated case offset 2.0 starts from the
        // point with value 0.6. The returns above keep k between 1 and the last index.
        const auto k = (size_t) (std::upper_bound (p.begin(), p.end(), offset, [] (double x, const AutomationPoint& q) { return x < q.beat; })
                                 - p.begin());
        return orvel::song::interpolateSegment (p[k - 1], p[k].beat, p[k].value, offset);
    };
    std::vector<AutomationPoint> uneven;
    // Fifty points lie 0.01 apart and the last ten 0.7 apart, so a position guessed from even
    // spacing would be far off.
    for (int i = 0; i < 60; ++i)
        uneven.push_back (point (i < 50 ? i * 0.01 : 0.5 + (i - 49) * 0.7, (float) ((i * 7) % 10) / 10.0f, i % 3, 0.5f));
    const struct
    {
        const char* name;
        AutomationEnvelope envelope;
    } cases[] = {
        { "empty", envelope (0.0, 4.0, {}) },
        { "one point", envelope (0.0, 4.0, { point (1.5, 0.4f) }) },
        { "two points", envelope (0.0, 4.0, { point (1.0, 0.2f), point (3.0, 0.8f) }) },
        { "curved and step", curvedEnvelope() },
        { "repeated beats", envelope (0.0, 4.0, { point (0.5, 0.1f), point (0.5, 0.7f), point (1.0, 0.3f, AutomationPoint::step), point (2.0, 0.9f),
                                                  point (2.0, 0.2f), point (2.0, 0.6f), point (3.0, 0.4f), point (3.0, 1.0f) }) },
        { "all at one beat", envelope (0.0, 4.0, { point (2.0, 0.3f), point (2.0, 0.5f), point (2.0, 0.8f) }) },
        { "unevenly spread", envelope (0.0, 40.0, uneven) },
    };
    for (const auto& c : cases)
    {
        const auto& e = c.envelope;
        std::vector<double> offsets = { -1.0, 0.0, nan, inf, -inf, 1.0e9 };
        for (const auto& p : e.points)
            for (const double d : { -0.001, 0.0, 0.0004, 0.001 }) // before, on, just after and between
                offsets.push_back (p.beat + d);
        // Each index of the list is tried as a starting position, and a few past its end: a
        // remembered segment may be out of date after points were removed, and must then still
        // lead to the right value.
        std::vector<size_t> hints = { AutomationEnvelope::unknownSegment };
        for (size_t h = 0; h <= e.points.size() + 2; ++h)
            hints.push_back (h);

        for (const double offset : offsets)
        {
            const float expected = plain (e, offset);
            ASSERT_EQ (e.valueAt (offset), expected) << c.name << " at " << offset;
            for (const size_t hint : hints)
            {
                // A copy, because valueAt writes the segment it found back through the reference.
                size_t segment = hint;
                ASSERT_EQ (e.valueAt (offset, segment), expected) << c.name << " at " << offset << " from " << hint;
            }
        }
        // Positions written back carry on: forwards, backwards and by jumps.
        size_t segment = AutomationEnvelope::unknownSegment;
        for (size_t i = 0; i < 3 * offsets.size(); ++i)
        {
            // Steps of seven with wrap-around give the remembered segment a mix of near and far
            // moves.
            const double offset = offsets[(i * 7) % offsets.size()];
            ASSERT_EQ (e.valueAt (offset, segment), plain (e, offset)) << c.name << " at " << offset;
        }
    }
}

TEST (AutomationEnvelope, LookupsOnALargeEnvelopeAllocateNothing)
{
    std::vector<AutomationPoint> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back (point (i * 0.01, (float) ((i * 37) % 100) / 100.0f, i % 3, 0.3f));
    auto e = envelope (100.0, 100.0, std::move (points));
    // Sanitising comes before the check starts, since only the lookups have to do without
    // allocations.
    e.sanitise();

    double sum = 0.0;
    orvel::test::ScopedRealtimeCheck check;
    // The beats run from 99 to about 200.99 while the envelope covers 100 to 200, so lookups
    // outside the range are counted as well.
    for (int i = 0; i < 20000; ++i)
        if (const auto v = e.valueAtBeat (99.0 + i * 0.0051))
            sum += *v;
    // Counting stops before the assertions, which may allocate themselves.
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    // A sum above zero shows that lookups did return values, and gives the loop a result that is
    // used.
    EXPECT_GT (sum, 0.0);
}

} // namespace automationEnvelopeTest
