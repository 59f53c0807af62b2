/*
 * Looks up, repairs, cuts and stores the breakpoints of an envelope. The lookups search the points
 * by beat, so they rely on the order that sanitise leaves; fromValueTree ends with that call, and
 * code that fills the points directly has to make it too. valueAt finds the two points around an
 * offset and hands them to interpolateSegment, where the left point alone decides the shape of the
 * segment. slice takes a point from pointAt at each cut and narrows the curve windows, so that
 * interpolateSegment still follows the source. Lookups change nothing in the envelope: the
 * remembered segment belongs to the caller.
 */
#include "song/model/AutomationEnvelope.h"

#include "song/model/PrefetchLines.h"
#include "song/model/UpperBoundNear.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace
{
const juce::Identifier envelopeType ("AutomationEnvelope");
const juce::Identifier pointType ("Point");
const juce::Identifier envelopeIdKey ("id");
const juce::Identifier envelopeStartKey ("startBeat");
const juce::Identifier envelopeLengthKey ("lengthBeats");
const juce::Identifier envelopeEnabledKey ("enabled");
const juce::Identifier pointBeatKey ("beat");
const juce::Identifier valueKey ("value");
const juce::Identifier interpolationKey ("interpolation");
const juce::Identifier curveKey ("curve");
const juce::Identifier curveStartKey ("curveStart");
const juce::Identifier curveEndKey ("curveEnd");

constexpr double samePointTolerance = 1.0e-10;

/** Not finite or negative: 0; above the top: the top. */
double clampFromZero (double x, double top) noexcept
{
    if (! std::isfinite (x) || x < 0.0)
        return 0.0;
    return std::min (x, top);
}

// Infinity gives 0 here, not 1, because the finite test comes before the upper limit.
float clampToUnit (float x) noexcept
{
    if (! std::isfinite (x) || x < 0.0f)
        return 0.0f;
    return std::min (x, 1.0f);
}

void sanitisePoint (AutomationPoint& p, double lengthBeats) noexcept
{
    p.beat = std::min (clampFromZero (p.beat, AutomationEnvelope::maxBeat), lengthBeats);
    p.value = clampToUnit (p.value);
    p.curve = std::isfinite (p.curve) ? std::clamp (p.curve, -1.0f, 1.0f) : 0.0f;
    if (p.interpolation < AutomationPoint::linear || p.interpolation > AutomationPoint::curved)
        p.interpolation = AutomationPoint::linear;

    p.curveStart = clampToUnit (p.curveStart);
    if (! std::isfinite (p.curveEnd))
    {
        p.curveStart = 0.0f;
        p.curveEnd = 1.0f;
        return;
    }
    p.curveEnd = std::clamp (p.curveEnd, 0.0f, 1.0f);
    // An empty or reversed window, such as 0.7..0.2, opens to the whole curve. A curveStart that
    // was not finite is already 0 at this point.
    if (! (p.curveStart < p.curveEnd))
    {
        p.curveStart = 0.0f;
        p.curveEnd = 1.0f;
    }
}

/** The window position f (0..1) of a segment of the source: left.curveStart .. left.curveEnd. */
float windowAt (const AutomationPoint& left, double f) noexcept
{
    return (float) (left.curveStart + (left.curveEnd - left.curveStart) * f);
}

/** An integer property; non-integral or out-of-range numbers (NaN among them) give -1. */
int readSmallInt (const juce::var& v, int missing)
{
    if (v.isVoid())
        return missing;
    if (v.isDouble())
    {
        const double d = (double) v;
        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined. The cast drops a fraction (1.7 gives 1), and -1 lies outside the enum, so
        // sanitisePoint makes it linear.
        return std::isfinite (d) && std::abs (d) < 1.0e6 ? (int) d : -1;
    }
    return (int) v;
}

double fractionOfSegment (const AutomationPoint& left, const AutomationPoint& next, double offset) noexcept
{
    const double span = next.beat - left.beat;
    return span > 0.0 ? (offset - left.beat) / span : 0.0;
}
} // namespace

float interpolateSegment (const AutomationPoint& left, double rightBeat, float rightValue, double x) noexcept
{
    // The negated comparison also catches beats that are NaN, and two points at one beat, before
    // the division below.
    if (left.interpolation == AutomationPoint::step || ! (rightBeat > left.beat))
        return left.value;

    float t = (float) ((x - left.beat) / (rightBeat - left.beat));
    t = std::isfinite (t) ? std::clamp (t, 0.0f, 1.0f) : 0.0f;

    if (left.interpolation == AutomationPoint::curved)
    {
        // The exponent runs from 1/16 to 16 for curves of -1 to 1. Curve 0 gives 1, a straight
        // line; curve 0.5 gives 4, so halfway along the segment t is 0.5^4 = 0.0625.
        const float k = std::pow (2.0f, 4.0f * left.curve);
        if (left.curveStart <= 0.0f && left.curveEnd >= 1.0f)
        {
            t = std::pow (t, k);
        }
        else
        {
            const float s = std::clamp (left.curveStart, 0.0f, 1.0f);
            const float e = std::clamp (left.curveEnd, 0.0f, 1.0f);
            const float base = std::pow (s, k);
            const float top = std::pow (e, k);
            // With a strong bend the window can span almost no height: exponent 16 over 0..0.2
            // rises by about 7e-12. Dividing by that would magnify rounding errors, so t stays
            // linear.
            if (top - base > 1.0e-10f)
            {
                const float u = std::clamp (left.curveStart + (left.curveEnd - left.curveStart) * t, 0.0f, 1.0f);
                // Rescales the windowed part of the curve to 0..1. With exponent 4 and window
                // 0.5..1, t = 0.5 reads the curve at 0.75: (0.3164 - 0.0625) / 0.9375 = 0.2708.
                // Between the values 0.0625 and 1 that gives 0.3164, just what the uncut curve
                // from 0 to 1 has there.
                t = std::clamp ((std::pow (u, k) - base) / (top - base), 0.0f, 1.0f);
            }
        }
    }

    const float v = left.value + (rightValue - left.value) * t;
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

void AutomationEnvelope::sanitise()
{
    startBeat = clampFromZero (startBeat, maxBeat);
    // Keeps the end of the envelope within maxBeat: start 9e8 with length 5e8 leaves a length of
    // 1e8. It has to come before the points, whose beats are limited to this length.
    lengthBeats = std::min (clampFromZero (lengthBeats, maxBeat), maxBeat - startBeat);

    // Points beyond the limit are dropped in stored order, before the sort, so they need not be
    // the latest in time.
    if (points.size() > maxPoints)
        points.resize (maxPoints);

    for (auto& p : points)
        sanitisePoint (p, lengthBeats);

    // Beats are finite by now, which the comparison needs, as a NaN would break its ordering.
    // Stability keeps points of equal beat in stored order, so the loop below lets the one written
    // last win.
    std::stable_sort (points.begin(), points.end(), [] (const AutomationPoint& a, const AutomationPoint& b) { return a.beat < b.beat; });

    // Of points at one beat (within the tolerance of the last kept one) the last survives.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        // The kept point takes the newer beat as well, so closely spaced points collapse in a
        // chain: 0, 0.8e-10 and 1.6e-10 leave only the last.
        if (kept > 0 && std::abs (points[i].beat - points[kept - 1].beat) <= samePointTolerance)
            points[kept - 1] = points[i];
        else
            points[kept++] = points[i];
    }
    points.resize (kept);
}

size_t AutomationEnvelope::firstPointAfter (double offset) const noexcept
{
    return (size_t) (std::upper_bound (points.begin(), points.end(), offset,
                                       [] (double x, const AutomationPoint& p) { return x < p.beat; })
                     - points.begin());
}

float AutomationEnvelope::valueAt (double offset) const noexcept
{
    size_t segment = 0;
    return valueAt (offset, segment);
}

float AutomationEnvelope::valueAt (double offset, size_t& segment) const noexcept
{
    const size_t n = points.size();
    if (n == 0)
        return 0.0f;
    if (! std::isfinite (offset))
        return points.front().value;
    if (n < 2)
        return offset <= points.front().beat ? points.front().value : points.back().value;

    // The search comes first, so that a lookup reads the two points around the offset and
    // nothing else: on points in beat order the end points decide only when the offset lies
    // before the first point, after the last one, or exactly on a point (then the first point
    // is read to see whether it is that one). Points set directly (unsorted, or with a beat that
    // is not a number) must not send the search past either end.
    const size_t hint = segment;
    const size_t k = upperBoundIndexNear (points.begin(), points.end(), hint, offset,
                                          [] (double x, const AutomationPoint& p) { return x < p.beat; },
                                          [&] { return estimatedSegment (offset, hint); });
    const bool onOrAfterItsLeft = k > 0 && ! (points[k - 1].beat < offset);
    if (k == 0 || ((onOrAfterItsLeft || k >= n) && offset <= points.front().beat))
    {
        // Even outside the points, the index written back names a real segment, from 1 to n - 1,
        // so the next call has a usable start.
        segment = 1;
        return points.front().value;
    }
    if (k >= n)
    {
        segment = n - 1;
        return points.back().value;
    }
    // The index of the first point after the offset: with beats 0, 1, 2 and 4, offset 1.5 gives 2,
    // the segment from beat 1 to beat 2. An offset exactly on a point makes that point the left
    // one, so its own value is returned.
    segment = k;
    return interpolateSegment (points[k - 1], points[k].beat, points[k].value, offset);
}

size_t AutomationEnvelope::estimatedSegment (double offset, size_t hint) const noexcept
{
    // Worked out from the length rather than from the end points, the estimate's point is read
    // without waiting for them.
    return evenlySpreadUpperBound (offset, 0.0, lengthBeats, points.size(), hint);
}

void AutomationEnvelope::prefetchFor (double offset, size_t segment) const noexcept
{
    const size_t n = points.size();
    // An offset that is not finite needs no search, as valueAt answers it from the first point.
    if (n == 0 || ! std::isfinite (offset))
        return;
    const auto* p = points.data();
    // valueAt tries the points around the segment it is given (when that is one), then searches
    // from the estimate: its point and one neighbour hold the answer when the points are spread
    // about evenly.
    if (segment < n)
        prefetchLines (p + (segment > 0 ? segment - 1 : 0), p + std::min (n, segment + 2));
    // Limited to n - 1 so that the requested range begins at an existing point.
    const size_t start = std::min (estimatedSegment (offset, segment), n - 1);
    prefetchLines (p + (start > 0 ? start - 1 : 0), p + std::min (n, start + 2));
}

std::optional<float> AutomationEnvelope::valueAtBeat (double songBeat) const noexcept
{
    // The end is excluded, so of two envelopes covering 4..8 and 8..12 only the second answers at
    // beat 8.
    if (! enabled || points.empty() || ! std::isfinite (songBeat) || songBeat < startBeat || songBeat >= startBeat + lengthBeats)
        return std::nullopt;
    return valueAt (songBeat - startBeat);
}

AutomationPoint AutomationEnvelope::pointAt (double offset) const noexcept
{
    AutomationPoint p;
    p.beat = offset;
    p.value = valueAt (offset);

    if (points.empty() || ! std::isfinite (offset))
        return p;
    const size_t next = firstPointAfter (offset);
    // Before the first point or from the last one on there is no segment to split, so the default
    // linear shape does.
    if (next == 0 || next >= points.size())
        return p;

    const auto& left = points[next - 1];
    p.interpolation = left.interpolation;
    p.curve = left.curve;
    // Describes only the segment to the right of the new point. Halfway through a segment with
    // window 0..1 it gets 0.5..1; whoever inserts it must also end the left point's window at 0.5,
    // as slice does for its last segment.
    p.curveStart = windowAt (left, fractionOfSegment (left, points[next], offset));
    p.curveEnd = left.curveEnd;
    return p;
}

AutomationEnvelope AutomationEnvelope::slice (double from, double to) const
{
    AutomationEnvelope piece;
    piece.enabled = enabled;
    // Has to come before the test of `to`, which falls back on `from` and then gives an empty
    // piece.
    if (std::isnan (from))
        from = startBeat;
    if (std::isnan (to))
        to = from;

    const double end = startBeat + lengthBeats;
    const double newStart = from < startBeat ? startBeat : std::min (from, end);
    const double newEnd = to < newStart ? newStart : std::min (to, end);
    piece.startBeat = newStart;
    piece.lengthBeats = newEnd - newStart;

    if (points.empty() || ! (piece.lengthBeats > 0.0))
        return piece;

    // Cuts are turned into offsets in the source: for an envelope starting at 4 with length 8,
    // slice (6, 10) gives 2 and 6, and the final loop shifts the points to 0..4.
    const double fromOffset = newStart - startBeat;
    const double toOffset = newEnd - startBeat;

    piece.points.push_back (pointAt (fromOffset));
    // Both ends are strict because pointAt supplies the points at the cuts; a source point lying
    // on a cut would otherwise appear twice.
    for (size_t i = firstPointAfter (fromOffset); i < points.size() && points[i].beat < toOffset; ++i)
        piece.points.push_back (points[i]);

    // The first point at or after the cut: when the cut lies strictly inside its segment, the
    // piece's last segment ends where the source segment was cut.
    const auto atOrAfter = (size_t) (std::lower_bound (points.begin(), points.end(), toOffset,
                                                       [] (const AutomationPoint& p, double x) { return p.beat < x; })
                                     - points.begin());
    if (atOrAfter > 0 && atOrAfter < points.size() && points[atOrAfter].beat > toOffset)
    {
        const auto& left = points[atOrAfter - 1];
        // Measured on the source's left point, not on the piece's, whose window may already have
        // been narrowed. With both cuts in one segment 0..4, at 1 and 3, the first piece point
        // gets 0.25..0.75. It must happen before the closing point is added, while back() is still
        // the left point.
        piece.points.back().curveEnd = windowAt (left, fractionOfSegment (left, points[atOrAfter], toOffset));
    }
    piece.points.push_back (pointAt (toOffset));

    for (auto& p : piece.points)
        p.beat -= fromOffset;
    return piece;
}

juce::ValueTree AutomationEnvelope::toValueTree() const
{
    juce::ValueTree tree (envelopeType);
    tree.setProperty (envelopeIdKey, id.toString(), nullptr);
    tree.setProperty (envelopeStartKey, startBeat, nullptr);
    tree.setProperty (envelopeLengthKey, lengthBeats, nullptr);
    tree.setProperty (envelopeEnabledKey, enabled, nullptr);
    for (const auto& p : points)
    {
        juce::ValueTree point (pointType);
        point.setProperty (pointBeatKey, p.beat, nullptr);
        point.setProperty (valueKey, (double) p.value, nullptr);
        point.setProperty (interpolationKey, p.interpolation, nullptr);
        point.setProperty (curveKey, (double) p.curve, nullptr);
        point.setProperty (curveStartKey, (double) p.curveStart, nullptr);
        point.setProperty (curveEndKey, (double) p.curveEnd, nullptr);
        tree.appendChild (point, nullptr);
    }
    return tree;
}

AutomationEnvelope AutomationEnvelope::fromValueTree (const juce::ValueTree& tree)
{
    AutomationEnvelope envelope;
    if (! tree.hasType (envelopeType))
    {
        envelope.enabled = false;
        return envelope;
    }

    envelope.id = juce::Uuid (tree.getProperty (envelopeIdKey).toString());
    envelope.startBeat = (double) tree.getProperty (envelopeStartKey, 0.0);
    envelope.lengthBeats = (double) tree.getProperty (envelopeLengthKey, 0.0);
    envelope.enabled = (bool) tree.getProperty (envelopeEnabledKey, true);

    for (const auto& child : tree)
    {
        // Tested before each point is read, so an oversized tree never fills the vector beyond the
        // limit.
        if (envelope.points.size() >= maxPoints)
            break;
        if (! child.hasType (pointType))
            continue;
        AutomationPoint p;
        p.beat = (double) child.getProperty (pointBeatKey, 0.0);
        p.value = (float) (double) child.getProperty (valueKey, 0.0);
        p.interpolation = readSmallInt (child.getProperty (interpolationKey), 0);
        p.curve = (float) (double) child.getProperty (curveKey, 0.0);
        p.curveStart = (float) (double) child.getProperty (curveStartKey, 0.0);
        // Without window properties the point reads as 0..1, the whole curve.
        p.curveEnd = (float) (double) child.getProperty (curveEndKey, 1.0);
        envelope.points.push_back (p);
    }

    // Tree points may come in any order or range. With a length of 0 they all move to beat 0, and
    // only the last one remains.
    envelope.sanitise();
    return envelope;
}

} // namespace orvel::song
