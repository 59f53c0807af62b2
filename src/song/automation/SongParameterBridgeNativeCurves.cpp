#include "song/automation/SongParameterBridgeImpl.h"

#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongBridgeProject.h"
#include "song/model/SongDocument.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

namespace orvel::song
{

namespace
{
const juce::Identifier backupType ("OrvelSongAutomationBackup"), parameterType ("Parameter"),
    parameterIdProp ("parameterId"), explicitValueProp ("explicitValue"), attachedProp ("attached"),
    originalAutomationRead ("orvelSongOriginalAutomationRead"), bypassProp ("bypass"), curveParamIdProp ("paramID");

constexpr int maxDepth = 12;
constexpr double shortestSegment = 1.0e-7;
constexpr double tolerance = 1.0e-4;
constexpr size_t maxCurvePoints = 200000;

struct CurvePoint
{
    double beat;
    float value;
    float curve = 0.0f; // the engine's bend of the segment that starts here
};

/** Where the engine's curve from 0 to 1 with bend c is at a fraction f of its segment. */
double engineCurveAt (double c, double f) noexcept
{
    if (c > 0.0)
        return std::pow (f, 1.0 + 3.0 * c);
    if (c < 0.0)
        return 1.0 - std::pow (1.0 - f, 1.0 - 3.0 * c);
    return f;
}

/** log2 of the eighths of a segment and of one minus them: the engine's curve shape at those
    fractions is then one exp2 rather than a pow. */
struct EighthLogs
{
    EighthLogs()
    {
        for (int i = 1; i < 8; ++i)
        {
            up[i] = std::log2 (i / 8.0);
            down[i] = std::log2 (1.0 - i / 8.0);
        }
    }
    double up[8] {}, down[8] {};
};
const EighthLogs eighthLogs;

/** engineCurveAt at the fraction i/8. */
double engineCurveAtEighth (double c, int i) noexcept
{
    if (c > 0.0)
        return std::exp2 ((1.0 + 3.0 * c) * eighthLogs.up[i]);
    if (c < 0.0)
        return 1.0 - std::exp2 ((1.0 - 3.0 * c) * eighthLogs.down[i]);
    return i / 8.0;
}

/** The engine's bend whose curve passes the middle of its segment at the fraction m (0..1) of the
    way from start to end value; nothing when no bend of -1..1 reaches it. */
std::optional<double> engineBendThrough (double m) noexcept
{
    constexpr double lowest = 1.0 / 16.0 - 1.0e-6; // 0.5 to the power 4, the steepest bend
    if (! (m >= lowest && m <= 1.0 - lowest) || std::abs (m - 0.5) < 1.0e-9)
        return std::nullopt;
    const double c = m < 0.5 ? (-std::log2 (m) - 1.0) / 3.0 : -(-std::log2 (1.0 - m) - 1.0) / 3.0;
    return std::clamp (c, -1.0, 1.0);
}

/** The adaptive subdivision of one stretch of a curve, for any function of the position:
    a segment stays straight when its middle and quarters lie within the tolerance of the line;
    else it is bent as the engine bends segments, when a bend through the middle also meets the
    quarters and the eighths within it; else it is halved. Each level passes the values it has
    found down (the middle, and the eighths as the halves' quarters), so a value is worked out
    once. Appends the end point of every piece to `out`, the bend to the point it starts at. */
template <typename ValueAt>
class Subdivision
{
public:
    Subdivision (ValueAt& v, double rangeLength, int depthLimit, double shortestSpan, size_t pointLimit, std::vector<CurvePoint>& points)
        : value (v), range (rangeLength), depths (depthLimit), shortest (shortestSpan), limit (pointLimit), out (points)
    {
    }

    /** Appends the points of the stretch from b0 (value v0, already in `out`) to b1 (value v1). */
    void run (double b0, double v0, double b1, double v1)
    {
        if (splits (b0, b1, 0))
            split (b0, v0, b1, v1, value (b0 + (b1 - b0) * 0.5), std::nullopt, 0);
        else
            out.push_back ({ b1, (float) v1 });
    }

private:
    bool splits (double b0, double b1, int depth) const { return depth < depths && b1 - b0 > shortest && out.size() < limit; }

    bool fits (double v0, double rise, double bend, int eighth, double v) const
    {
        return std::abs (v - (v0 + rise * engineCurveAtEighth (bend, eighth))) / range <= tolerance;
    }

    void split (double b0, double v0, double b1, double v1, double mid, std::optional<std::pair<double, double>> quarters, int depth)
    {
        const double span = b1 - b0;
        const double q1 = quarters ? quarters->first : value (b0 + span * 0.25);
        const double q3 = quarters ? quarters->second : value (b0 + span * 0.75);
        const double rise = v1 - v0;
        const double error = std::max ({ std::abs (q1 - (v0 + rise * 0.25)), std::abs (mid - (v0 + rise * 0.5)),
                                         std::abs (q3 - (v0 + rise * 0.75)) });
        if (error / range <= tolerance)
        {
            out.push_back ({ b1, (float) v1 });
            return;
        }

        const auto through = std::abs (rise) >= 1.0e-12 ? engineBendThrough ((mid - v0) / rise) : std::nullopt;
        const double bend = through.value_or (0.0);
        const bool bent = through.has_value() && fits (v0, rise, bend, 2, q1) && fits (v0, rise, bend, 6, q3);

        // The eighths: for the bend's check and, as their quarters, for the halves.
        const double half = b0 + span * 0.5;
        const bool halvesSplit = splits (b0, half, depth + 1);
        std::optional<std::pair<double, double>> left, right;
        if (bent || halvesSplit)
        {
            left = std::pair { value (b0 + span * 0.125), value (b0 + span * 0.375) };
            right = std::pair { value (b0 + span * 0.625), value (b0 + span * 0.875) };
            if (bent && fits (v0, rise, bend, 1, left->first) && fits (v0, rise, bend, 3, left->second)
                && fits (v0, rise, bend, 5, right->first) && fits (v0, rise, bend, 7, right->second))
            {
                out.back().curve = (float) bend;
                out.push_back ({ b1, (float) v1 });
                return;
            }
        }
        if (halvesSplit)
            split (b0, v0, half, mid, q1, left, depth + 1);
        else
            out.push_back ({ half, (float) mid });
        if (splits (half, b1, depth + 1))
            split (half, mid, b1, v1, q3, right, depth + 1);
        else
            out.push_back ({ b1, (float) v1 });
    }

    ValueAt& value;
    const double range;
    const int depths;
    const double shortest;
    const size_t limit;
    std::vector<CurvePoint>& out;
};

/** The envelope of a list that covers a beat (the last one covering it, when they overlap).
    Envelopes that do not overlap (repetitions of a looping clip, say) are looked up by binary
    search, so that lists of many thousands stay cheap; overlapping ones are asked from the last
    to the first. */
class EnvelopeLookup
{
public:
    explicit EnvelopeLookup (const std::vector<AutomationEnvelope>& list) : envelopes (list)
    {
        for (const auto& e : envelopes)
            byStart.push_back (&e);
        std::stable_sort (byStart.begin(), byStart.end(),
                          [] (const AutomationEnvelope* a, const AutomationEnvelope* b) { return a->startBeat < b->startBeat; });
        for (size_t i = 1; i < byStart.size() && disjoint; ++i)
            disjoint = byStart[i - 1]->startBeat + byStart[i - 1]->lengthBeats <= byStart[i]->startBeat;
        ordered.reserve (envelopes.size());
        for (const auto& e : envelopes)
        {
            bool inOrder = true;
            for (size_t i = 0; i < e.points.size() && inOrder; ++i)
                inOrder = std::isfinite (e.points[i].beat) && std::isfinite (e.points[i].value)
                          && (i == 0 || e.points[i - 1].beat <= e.points[i].beat);
            ordered.push_back (inOrder);
        }
    }

    /** Whether an envelope of the list has its points in order, with numbers for beats and values. */
    bool isOrdered (const AutomationEnvelope& e) const { return ordered[(size_t) (&e - envelopes.data())]; }

    /** The enabled envelope with points that covers the beat; null when there is none. */
    const AutomationEnvelope* find (double beat) const
    {
        const auto covers = [beat] (const AutomationEnvelope& e)
        { return e.enabled && ! e.points.empty() && std::isfinite (beat) && beat >= e.startBeat && beat < e.startBeat + e.lengthBeats; };
        if (disjoint)
        {
            const auto next = std::upper_bound (byStart.begin(), byStart.end(), beat,
                                                [] (double b, const AutomationEnvelope* e) { return b < e->startBeat; });
            return next != byStart.begin() && covers (**(next - 1)) ? *(next - 1) : nullptr;
        }
        for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
            if (covers (*e))
                return &*e;
        return nullptr;
    }

    /** Sampling moves forward through a curve, so the segment found last is tried first. */
    std::optional<float> valueAt (double beat)
    {
        if (const auto* e = find (beat))
            return e->valueAt (beat - e->startBeat, segment);
        return std::nullopt;
    }

private:
    const std::vector<AutomationEnvelope>& envelopes;
    std::vector<const AutomationEnvelope*> byStart;
    std::vector<bool> ordered;
    bool disjoint = true;
    size_t segment = 0;
};

/** How an envelope moves inside a stretch between two sample beats (which no point of it lies
    inside): held, or along one segment from `left` to the point after it. */
struct SegmentInside
{
    const AutomationEnvelope* envelope = nullptr; // null: the envelope does not cover the stretch
    const AutomationPoint* left = nullptr;        // null: held at `held`
    const AutomationPoint* right = nullptr;
    float held = 0.0f;
    bool known = true; // false for points out of order or not numbers: the stretch is sampled

    static SegmentInside of (const EnvelopeLookup& lookup, double middleBeat)
    {
        SegmentInside s;
        const auto* e = s.envelope = lookup.find (middleBeat);
        if (e == nullptr)
            return s;
        s.known = lookup.isOrdered (*e);
        if (! s.known)
            return s;
        const auto& points = e->points;
        const double offset = middleBeat - e->startBeat;
        if (points.size() < 2 || offset <= points.front().beat || offset >= points.back().beat)
        {
            s.held = offset <= points.front().beat ? points.front().value : points.back().value;
            return s;
        }
        const auto next = std::upper_bound (points.begin(), points.end(), offset, [] (double x, const AutomationPoint& p) { return x < p.beat; });
        const auto& l = *(next - 1);
        if (l.interpolation == AutomationPoint::step || ! (next->beat > l.beat) || l.value == next->value)
        {
            s.held = l.value;
            return s;
        }
        s.left = &l;
        s.right = &*next;
        return s;
    }
};
} // namespace

/** Curve pieces of song segment shapes at a size, as fractions of their stretch with the engine
    bend of each piece: one shape found in many segments (a dense lane drawn with a few curve
    settings) is subdivided once. */
struct NativeCurveShapes
{
    struct Piece
    {
        double end;  // fraction of the stretch
        float bend;  // the engine bend of the piece
    };
    /** The exponent, the window's start over its end, the halvings allowed and the size class. */
    using Key = std::tuple<float, double, int, int>;
    std::map<Key, std::vector<Piece>> pieces;
    static constexpr size_t mostKept = 4096;
};

namespace
{
/** The native value the song gives a parameter at a beat, and the adaptive sampling of it. */
class CurveSampler
{
public:
    CurveSampler (SongParameterBridge::Impl::NativeParameter& r, const ParameterRuntimePlan::Entry& e, NativeCurveShapes& s)
        : record (r), entry (e), descriptor (e.binding->descriptor), shapes (s), clipLookup (e.clipEnvelopes), songLookup (e.songEnvelopes),
          range (std::max ((double) r.parameter->getValueRange().end - r.parameter->getValueRange().start, 1.0e-9)),
          baseNormalised (descriptor.toNormalised (descriptor.fromNormalised (descriptor.toNormalised (e.baseValue))))
    {
        if (! record.straightConversion)
            findWhetherConversionIsStraight();
    }

    /** The parameter's value for a normalised song value (finite, 0..1). */
    float nativeOf (float normalised) const
    {
        const float plain = descriptor.fromNormalised (normalised);
        const float v = record.toNative ? record.toNative (plain) : plain;
        return std::isfinite (v) ? v : record.parameter->getDefaultValue();
    }

    /** What ParameterDescriptor::resolveValue gives for the base, the clip and song envelopes and
        the stream (the song wins over the clip), with the base's conversion done once. */
    float valueAt (double beat)
    {
        float n = baseNormalised;
        if (const auto clip = clipLookup.valueAt (beat); clip && std::isfinite (*clip))
            n = std::clamp (*clip, 0.0f, 1.0f);
        if (const auto song = songLookup.valueAt (beat); song && std::isfinite (*song))
            n = std::clamp (*song, 0.0f, 1.0f);
        float offset = entry.stream != nullptr ? entry.stream->valueAtBeat (beat, streamSample) : 0.0f;
        if (! std::isfinite (offset))
            offset = 0.0f;
        return nativeOf (std::clamp (n + offset, 0.0f, 1.0f));
    }

    float operator() (double beat) { return valueAt (beat); }

    std::vector<CurvePoint> sample (std::vector<double> beats)
    {
        std::sort (beats.begin(), beats.end());
        std::vector<double> kept;
        kept.reserve (beats.size());
        for (auto b : beats)
            if (std::isfinite (b) && (kept.empty() || b - kept.back() > 1.0e-11))
                kept.push_back (b);

        points.clear();
        points.reserve (kept.size() * 2);
        if (kept.empty())
            return points;
        points.push_back ({ kept.front(), valueAt (kept.front()) });
        Subdivision<CurveSampler> subdivision (*this, range, maxDepth, shortestSegment, maxCurvePoints, points);
        for (size_t i = 1; i < kept.size(); ++i)
        {
            const double b0 = points.back().beat, b1 = kept[i];
            const float v1 = valueAt (b1);
            if (b1 - b0 <= shortestSegment || ! sampleKnownStretch (b0, b1, v1))
                subdivision.run (b0, points.back().value, b1, v1);
        }
        thin();
        return points;
    }

private:
    /** Checks once, on a fine grid, whether the conversion of normalised values is a straight
        line within a hundredth of the tolerance. */
    void findWhetherConversionIsStraight()
    {
        constexpr int steps = 1024;
        const float from = nativeOf (0.0f), to = nativeOf (1.0f);
        bool straight = true;
        for (int i = 1; i < steps && straight; ++i)
        {
            const double n = (double) i / steps;
            straight = std::abs ((double) nativeOf ((float) n) - (from + (to - (double) from) * n)) <= tolerance * 0.01 * range;
        }
        record.straightConversion = straight;
        record.straightFrom = from;
        record.straightTo = to;
    }

    /** Appends the points of the stretch b0..b1 (v1 at b1) when the song's movement inside it is
        known: held, straight, or one curved segment under a straight conversion, whose pieces
        depend only on its shape and size and come from `shapes`. False when it must be sampled. */
    bool sampleKnownStretch (double b0, double b1, float v1)
    {
        if (entry.stream != nullptr)
            return false;
        const double middle = b0 + (b1 - b0) * 0.5;
        const auto song = SegmentInside::of (songLookup, middle);
        const auto clip = SegmentInside::of (clipLookup, middle);
        if (! song.known || ! clip.known)
            return false;
        // The song's value wins where it covers the stretch, the clip's where only it does. The
        // values at the ends must be the stretch's own (a beat that rounds into the segment
        // before, say, is not), or the stretch is sampled.
        const auto& inside = song.envelope != nullptr ? song : clip;
        const float v0 = points.back().value;
        if (inside.envelope == nullptr || inside.left == nullptr)
        {
            const float held = nativeOf (inside.envelope == nullptr ? baseNormalised : std::clamp (inside.held, 0.0f, 1.0f));
            if (v0 != held || v1 != held)
                return false;
            points.push_back ({ b1, v1 });
            return true;
        }
        if (! *record.straightConversion)
            return false;

        const auto& l = *inside.left;
        const auto& r = *inside.right;
        const auto onSegment = [&] (double beat) { return nativeOf (interpolateSegment (l, r.beat, r.value, beat - inside.envelope->startBeat)); };
        if (onSegment (b0) != v0 || onSegment (b1) != v1)
            return false;
        if (l.interpolation != AutomationPoint::curved)
        {
            points.push_back ({ b1, v1 });
            return true;
        }
        const float exponent = std::pow (2.0f, 4.0f * l.curve); // as interpolateSegment bends it
        const bool whole = l.curveStart <= 0.0f && l.curveEnd >= 1.0f;
        if (! whole && ! (l.curveStart >= 0.0f && l.curveEnd <= 1.0f && l.curveStart < l.curveEnd))
            return false;
        const double base = whole ? 0.0 : std::pow ((double) l.curveStart, (double) exponent);
        const double top = whole ? 1.0 : std::pow ((double) l.curveEnd, (double) exponent);
        if (exponent == 1.0f || ! (top - base > 1.0e-10))
        {
            points.push_back ({ b1, v1 });
            return true;
        }

        // Where the stretch starts and ends on the segment's window of the curve.
        const double segmentStart = inside.envelope->startBeat + l.beat, segmentLength = r.beat - l.beat;
        const auto windowAt = [&] (double beat)
        {
            const double f = std::clamp ((beat - segmentStart) / segmentLength, 0.0, 1.0);
            return whole ? f : l.curveStart + (l.curveEnd - l.curveStart) * f;
        };
        const double w0 = windowAt (b0), w1 = windowAt (b1);
        if (! (w1 > w0 && w0 >= 0.0))
            return false;
        const double p0 = std::pow (w0, (double) exponent), p1 = std::pow (w1, (double) exponent);
        const double size = std::abs (((double) record.straightTo - record.straightFrom) * ((double) r.value - l.value) * (p1 - p0) / (top - base)) / range;
        if (! (size > 0.0 && std::isfinite (size)))
            return false;

        int depths = 0;
        for (double span = b1 - b0; depths < maxDepth && span > shortestSegment; span *= 0.5)
            ++depths;
        // A size class at least 3% above the size, so that the pieces found for the class keep the
        // tolerance here with room for rounding and the conversion's leeway.
        const int sizeClass = (int) std::ceil (std::log2 (size * 1.03) * 8.0);
        const auto& pattern = piecesOf ({ exponent, w0 / w1, depths, sizeClass });
        if (points.size() + pattern.size() >= maxCurvePoints)
            return false;

        for (size_t i = 0; i + 1 < pattern.size(); ++i)
        {
            points.back().curve = pattern[i].bend;
            const double beat = b0 + (b1 - b0) * pattern[i].end;
            points.push_back ({ beat, onSegment (beat) });
        }
        points.back().curve = pattern.back().bend;
        points.push_back ({ b1, v1 });
        return true;
    }

    /** The pieces of the shape w^exponent over w = ratio..1 (normalised to rise 0..1) at the size
        class's size, as fractions of the stretch. Found once per shape and size, they are placed
        with more care than halving: each piece is the longest, in steps of the shortest piece the
        allowed halvings give, that the subdivision's checks keep straight or bent within the
        tolerance (its middle and quarters, and for a bend its eighths too); where not even the
        shortest piece meets them, the shortest piece is taken straight. */
    const std::vector<NativeCurveShapes::Piece>& piecesOf (const NativeCurveShapes::Key& key)
    {
        if (const auto found = shapes.pieces.find (key); found != shapes.pieces.end())
            return found->second;
        if (shapes.pieces.size() >= NativeCurveShapes::mostKept)
            shapes.pieces.clear();

        const auto [exponent, ratio, depths, sizeClass] = key;
        const double size = std::exp2 (sizeClass / 8.0), k = exponent, low = std::pow (ratio, k);
        const auto shape = [&, ratio = ratio] (double f) { return size * (std::pow (ratio + (1.0 - ratio) * f, k) - low) / (1.0 - low); };
        const int steps = 1 << depths;

        // The bend that keeps the piece from..to (in steps) within the tolerance: 0 for straight.
        const auto bendOf = [&] (int from, int to) -> std::optional<float>
        {
            const double a = (double) from / steps, span = (double) (to - from) / steps;
            const double v0 = shape (a), rise = shape (a + span) - v0;
            double at[8] {};
            for (int i = 1; i < 8; ++i)
                at[i] = shape (a + span * i / 8.0);
            const auto within = [&] (int i, double curveAt) { return std::abs (at[i] - (v0 + rise * curveAt)) <= tolerance; };
            if (within (2, 0.25) && within (4, 0.5) && within (6, 0.75))
                return 0.0f;
            const auto bend = std::abs (rise) >= 1.0e-12 ? engineBendThrough ((at[4] - v0) / rise) : std::nullopt;
            if (! bend)
                return std::nullopt;
            for (const int i : { 2, 6, 1, 3, 5, 7 })
                if (! within (i, engineCurveAtEighth (*bend, i)))
                    return std::nullopt;
            return (float) *bend;
        };

        std::vector<NativeCurveShapes::Piece> pieces;
        for (int from = 0; from < steps;)
        {
            // The longest piece that fits: lengths doubled until one fails, then halved back.
            int fitting = 1, failing = 0;
            float bend = bendOf (from, from + 1).value_or (0.0f);
            for (int length = 2; failing == 0 && length <= steps - from; length *= 2)
            {
                if (const auto b = bendOf (from, from + length))
                {
                    fitting = length;
                    bend = *b;
                }
                else
                    failing = length;
            }
            if (failing == 0 && fitting < steps - from)
                failing = steps - from + 1;
            while (failing - fitting > 1)
            {
                const int length = (fitting + failing) / 2;
                if (const auto b = length <= steps - from ? bendOf (from, from + length) : std::nullopt)
                {
                    fitting = length;
                    bend = *b;
                }
                else
                    failing = length;
            }
            from += fitting;
            pieces.push_back ({ (double) from / steps, bend });
        }
        return shapes.pieces.emplace (key, std::move (pieces)).first->second;
    }

    /** Drops the points that lie on the line between the last kept point and the next one, within
        a hundredth of the tolerance (each dropped point since the last kept one is checked again),
        so straight and constant stretches keep only their ends; and the point that ends a bent
        piece just before a sliver of line that the bend can take on. */
    void thin()
    {
        if (points.size() < 3)
            return;
        const double allowed = tolerance * 0.01 * range;
        constexpr size_t longestRun = 64;
        std::vector<CurvePoint> out;
        out.reserve (points.size());
        out.push_back (points.front());
        size_t firstDropped = 1;
        for (size_t i = 1; i + 1 < points.size(); ++i)
        {
            const auto kept = out.back();
            const auto& next = points[i + 1];
            // A bent piece followed by a sliver of straight line (as the sample beat just before a
            // point gives) is carried on to the sliver's end when that moves it by no more than
            // the allowance, at the dropped point and halfway along.
            if (kept.curve != 0.0f && points[i].curve == 0.0f && firstDropped == i && next.beat - points[i].beat <= shortestSegment)
            {
                const auto bentAt = [] (const CurvePoint& from, const CurvePoint& to, double beat)
                { return from.value + ((double) to.value - from.value) * engineCurveAt (from.curve, (beat - from.beat) / (to.beat - from.beat)); };
                const double halfway = kept.beat + (points[i].beat - kept.beat) * 0.5;
                if (std::abs (bentAt (kept, next, points[i].beat) - points[i].value) <= allowed
                    && std::abs (bentAt (kept, next, halfway) - bentAt (kept, points[i], halfway)) <= allowed)
                {
                    firstDropped = i + 1;
                    continue;
                }
            }
            const double slope = ((double) next.value - kept.value) / (next.beat - kept.beat);
            // Only straight segments merge: a bent one (from the kept point or from this one) stays.
            bool onLine = i + 1 - firstDropped <= longestRun && kept.curve == 0.0f && points[i].curve == 0.0f;
            for (size_t j = firstDropped; onLine && j <= i; ++j)
                onLine = std::abs (kept.value + slope * (points[j].beat - kept.beat) - points[j].value) <= allowed;
            if (! onLine)
            {
                out.push_back (points[i]);
                firstDropped = i + 1;
            }
        }
        out.push_back (points.back());
        points = std::move (out);
    }

    SongParameterBridge::Impl::NativeParameter& record;
    const ParameterRuntimePlan::Entry& entry;
    const ParameterDescriptor& descriptor;
    NativeCurveShapes& shapes;
    EnvelopeLookup clipLookup, songLookup;
    const double range;
    const float baseNormalised;
    size_t streamSample = 0;
    std::vector<CurvePoint> points;
};

/** Copies a saved curve tree into the live one, keeping the live tree's parameter id, and puts it in or
    out of the plug-in state as it was when saved. A tree of another type is not copied. */
void restoreCurveTree (engine::Plugin& plugin, engine::AutomationCurve& curve, const juce::ValueTree& saved, bool attached)
{
    // Copied while out of the plug-in state, so the curve publishes once rather than per point.
    auto state = curve.state;
    if (auto parent = state.getParent(); parent.isValid())
        parent.removeChild (state, nullptr);
    if (saved.hasType (engine::AutomationCurve::treeType))
    {
        const auto id = state[curveParamIdProp];
        state.copyPropertiesAndChildrenFrom (saved, nullptr);
        state.setProperty (curveParamIdProp, id, nullptr);
    }
    if (attached)
        plugin.state.appendChild (state, nullptr);
}
} // namespace

void setCurveBypass (engine::AutomationCurve& curve, bool bypassed)
{
    if (! curve.state.hasProperty (bypassProp) || curve.isBypassed() != bypassed)
        curve.state.setProperty (bypassProp, bypassed, nullptr);
}

namespace
{
/** The bytes that say whether what drives a curve changed since it was written. */
juce::MemoryBlock curveSignature (const ParameterRuntimePlan::Entry& entry, double endBeat, double tempo, std::int64_t generation)
{
    size_t pointCount = 0;
    for (const auto* list : { &entry.clipEnvelopes, &entry.songEnvelopes })
        for (const auto& e : *list)
            pointCount += e.points.size() + 1;
    juce::MemoryOutputStream signatureStream (64 + pointCount * 40); // about what writeEnvelopeList writes
    signatureStream.writeDouble (endBeat);
    signatureStream.writeDouble (tempo);
    signatureStream.writeFloat (entry.baseValue);
    signatureStream.writeBool (entry.stream != nullptr);
    if (entry.stream != nullptr)
        signatureStream.writeInt64 (generation);
    writeEnvelopeList (signatureStream, entry.clipEnvelopes);
    writeEnvelopeList (signatureStream, entry.songEnvelopes);
    return signatureStream.getMemoryBlock();
}

/** The beats where the song's value may turn: the content's ends, each envelope's ends and
    points, and just before each of them, and the stream's samples. */
std::vector<double> turningBeatsOf (const ParameterRuntimePlan::Entry& entry, double endBeat)
{
    std::vector<double> beats { 0.0, std::max (1.0, endBeat) };
    const auto addEnvelopes = [&beats] (const std::vector<AutomationEnvelope>& envelopes)
    {
        for (const auto& e : envelopes)
        {
            if (! e.enabled)
                continue;
            const double end = e.startBeat + e.lengthBeats;
            beats.push_back (e.startBeat);
            beats.push_back (end);
            if (e.startBeat > 1.0e-8)
                beats.push_back (e.startBeat - 1.0e-8);
            if (e.lengthBeats > 1.0e-8)
                beats.push_back (end - 1.0e-8);
            for (const auto& p : e.points)
            {
                beats.push_back (e.startBeat + p.beat);
                if (p.beat > 1.0e-8)
                    beats.push_back (e.startBeat + p.beat - 1.0e-8);
            }
        }
    };
    addEnvelopes (entry.clipEnvelopes);
    addEnvelopes (entry.songEnvelopes);
    if (entry.stream != nullptr)
        for (const auto& s : entry.stream->samples)
            beats.push_back (s.beat);
    return beats;
}

/** Works out one curve's signature and, when it changed, its engine points. Reads the record and
    the tempo only, so that curves can be worked out side by side while the message thread waits. */
void workOutNativeCurve (SongParameterBridge::Impl::NativeCurveWrite& write, NativeCurveShapes& shapes, double endBeat,
                         double tempo, std::int64_t generation, const engine::TempoSequence& tempoSequence)
{
    auto& record = *write.record;
    write.signature = curveSignature (write.entry, endBeat, tempo, generation);
    write.unchanged = record.backedUp && write.signature == record.lastSignature;
    if (write.unchanged)
        return;

    CurveSampler sampler (record, write.entry, shapes);
    const auto points = sampler.sample (turningBeatsOf (write.entry, endBeat));
    write.points.clear();
    write.points.reserve (points.size());
    for (const auto& p : points)
        write.points.push_back ({ write.inBeats ? p.beat : tempoSequence.toTime (p.beat), p.value, p.curve });
}
} // namespace

namespace
{
/** The cores the scheduler lets this process run on (a process pinned to some cores gets no more
    workers than those), at least 1. */
int coresThisProcessMayUse()
{
    cpu_set_t cores;
    CPU_ZERO (&cores);
    if (sched_getaffinity (0, sizeof (cores), &cores) == 0)
        return std::max (1, CPU_COUNT (&cores));
    return (int) std::max (1u, std::thread::hardware_concurrency());
}
} // namespace

void SongParameterBridge::Impl::writeNativeCurves (std::vector<NativeCurveWrite>& writes, const SongDocument& document)
{
    auto* edit = project->getEdit();
    if (edit == nullptr || writes.empty())
        return;

    const double endBeat = document.getContentEndBeat();
    const auto& tempoSequence = edit->getTempoSequence();
    const int hardware = coresThisProcessMayUse();
    const int workers = std::clamp (std::min (mostCurveWorkers, hardware), 1, (int) writes.size());
    while ((int) nativeCurveShapes.size() < workers)
        nativeCurveShapes.push_back (std::make_shared<NativeCurveShapes>());

    // Each worker takes the next job until none is left; the message thread works too, then waits.
    const auto runSideBySide = [workers] (size_t jobs, const std::function<void (size_t job, int worker)>& run)
    {
        std::atomic<size_t> next { 0 };
        const auto work = [&] (int worker)
        {
            for (size_t i = next.fetch_add (1); i < jobs; i = next.fetch_add (1))
                run (i, worker);
        };
        std::vector<std::future<void>> helpers;
        for (int w = 1; w < workers && (size_t) w < jobs; ++w)
        {
            try
            {
                helpers.push_back (std::async (std::launch::async, work, w));
            }
            catch (const std::system_error&)
            {
                break; // no thread to be had: the message thread does the rest
            }
        }
        work (0);
        for (auto& helper : helpers)
            helper.get();
    };

    // With a shape table per worker: the points depend only on each curve's inputs, not on which
    // worker found them.
    runSideBySide (writes.size(), [&] (size_t i, int worker)
                   { workOutNativeCurve (writes[i], *nativeCurveShapes[(size_t) worker], endBeat, document.tempo, generation, tempoSequence); });

    std::vector<NativeCurveWrite*> changed;
    for (auto& write : writes)
    {
        if (write.unchanged)
            continue;
        changed.push_back (&write);
        auto& record = *write.record;
        auto* curve = record.parameter->getCurve();
        if (! record.backedUp)
        {
            record.savedCurveState = curve->state.createCopy();
            record.attached = curve->state.getParent().isValid();
            record.explicitValue = record.parameter->getCurrentExplicitValue();
            record.backedUp = true;
            auto backup = record.plugin->state.getOrCreateChildWithName (backupType, nullptr);
            juce::ValueTree entryTree (parameterType);
            entryTree.setProperty (parameterIdProp, record.parameter->getParameterID(), nullptr);
            entryTree.setProperty (explicitValueProp, record.explicitValue, nullptr);
            entryTree.setProperty (attachedProp, record.attached, nullptr);
            entryTree.appendChild (record.savedCurveState.createCopy(), nullptr);
            backup.appendChild (entryTree, nullptr);
        }
        setCurveBypass (*curve, write.entry.override != nullptr && write.entry.override->active.load());
        if (! curve->state.getParent().isValid())
            record.plugin->state.appendChild (curve->state, nullptr);
    }

    // Every curve is taken out of its plug-in state, rewritten side by side and put back in the
    // reverse order, each at its own place: the plug-in states' listeners hear of no single point
    // and each curve publishes once.
    std::vector<engine::AutomationCurve::PointRewrite> rewrites;
    rewrites.reserve (changed.size());
    for (auto* write : changed)
        rewrites.emplace_back (*write->record->parameter->getCurve(), write->points);
    runSideBySide (rewrites.size(), [&] (size_t i, int) { rewrites[i].write(); });
    for (size_t i = rewrites.size(); i-- > 0;)
    {
        rewrites[i].finish();
        changed[i]->record->lastSignature = std::move (changed[i]->signature);
    }
}

void SongParameterBridge::Impl::restoreNativeParameter (NativeParameter& record)
{
    if (ownsParameter (record))
    {
        if (auto* curve = record.parameter->getCurve())
            restoreCurveTree (*record.plugin, *curve, record.savedCurveState, record.attached);
        record.parameter->setParameter (record.explicitValue, juce::dontSendNotification);
    }
    record.backedUp = false;
    record.lastSignature.reset();
    if (record.plugin == nullptr || record.parameter == nullptr)
        return;
    auto backup = record.plugin->state.getChildWithName (backupType);
    if (! backup.isValid())
        return;
    for (int i = backup.getNumChildren(); --i >= 0;)
        if (backup.getChild (i)[parameterIdProp].toString() == record.parameter->getParameterID())
        {
            backup.removeChild (i, nullptr);
            break;
        }
    if (backup.getNumChildren() == 0)
        record.plugin->state.removeChild (backup, nullptr);
}

void SongParameterBridge::Impl::recoverStaleBackups()
{
    auto* edit = project->getEdit();
    if (edit == nullptr)
        return;
    auto editState = edit->getStateUnflushed();
    if (editState.hasProperty (originalAutomationRead))
    {
        edit->setAutomationReadEnabled ((bool) editState[originalAutomationRead]);
        editState.removeProperty (originalAutomationRead, nullptr);
    }

    for (auto* track : edit->getAudioTracks())
        for (auto* plugin : track->getPluginList().getPlugins())
        {
            auto backup = plugin->state.getChildWithName (backupType);
            if (! backup.isValid())
                continue;
            for (const auto& saved : backup)
            {
                const auto parameter = plugin->getAutomatableParameterByID (saved[parameterIdProp].toString());
                if (parameter == nullptr)
                {
                    ORVEL_LOG_WARN ("Song automation: a backup names the unknown parameter \"%s\"",
                                    saved[parameterIdProp].toString().toRawUTF8());
                    continue;
                }
                if (auto* curve = parameter->getCurve(); curve != nullptr && saved.getNumChildren() > 0)
                    restoreCurveTree (*plugin, *curve, saved.getChild (0), (bool) saved.getProperty (attachedProp, false));
                const float value = saved.getProperty (explicitValueProp, parameter->getCurrentExplicitValue());
                parameter->setParameter (value, juce::dontSendNotification);
            }
            plugin->state.removeChild (backup, nullptr);
        }
}

} // namespace orvel::song
