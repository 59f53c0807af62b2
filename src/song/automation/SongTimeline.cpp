/*
 * Turns a tempo into a gapless list of segments and answers beat, time and tempo questions from
 * it. The constructors start the list at beat 0, give each segment its start in seconds and leave
 * the last one open-ended. A query finds its segment by binary search and solves inside it, so the
 * step back from upper_bound relies on the list never being empty.
 */
#include "song/automation/SongTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::song
{

namespace
{
// The finite test comes first because std::max would hand a NaN first argument straight back.
double legalBpm (double bpm) noexcept
{
    return std::isfinite (bpm) ? std::max (bpm, SongTimeline::minBpm) : SongTimeline::minBpm;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// Below this change of tempo per beat a ramp is timed as a constant tempo.
constexpr double flatSlope = 1.0e-12;
} // namespace

SongTimeline::SongTimeline (double bpm)
{
    const double b = std::isfinite (bpm) ? legalBpm (bpm) : 120.0;
    segments.push_back ({ 0.0, infinity, b, b, 0.0 });
}

SongTimeline::SongTimeline (const SongTempoPointMap& map)
{
    const auto& points = map.getPoints();
    if (points.empty())
    {
        segments.push_back ({ 0.0, infinity, 120.0, 120.0, 0.0 });
        return;
    }

    // Breakpoints from beat 0: the points after 0, each governing up to the next.
    std::vector<double> starts { 0.0 };
    // Only strictly rising beats are kept, so no segment has zero length and the slope divisions
    // stay defined.
    for (const auto& p : points)
        if (p.beat > 0.0 && std::isfinite (p.beat) && p.beat > starts.back())
            starts.push_back (p.beat);

    double seconds = 0.0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        Segment s;
        s.beat0 = starts[i];
        s.beat1 = i + 1 < starts.size() ? starts[i + 1] : infinity;
        s.bpm0 = s.bpm1 = legalBpm (map.getBpmAtBeat (s.beat0));

        // The point that governs the segment: a ramp there runs to the next point's tempo.
        const auto after = std::upper_bound (points.begin(), points.end(), s.beat0,
                                             [] (double b, const SongTempoPointMap::Point& p) { return b < p.beat; });
        if (after != points.begin() && after != points.end() && ! (after - 1)->step && std::isfinite (s.beat1))
            s.bpm1 = legalBpm (after->bpm);

        s.seconds0 = seconds;
        segments.push_back (s);
        if (std::isfinite (s.beat1))
            seconds += secondsInto (s, s.beat1);
    }
}

double SongTimeline::secondsInto (const Segment& s, double beat) noexcept
{
    const double db = beat - s.beat0;
    if (! std::isfinite (s.beat1))
        return 60.0 * db / s.bpm0;
    const double slope = (s.bpm1 - s.bpm0) / (s.beat1 - s.beat0);
    if (std::abs (slope) < flatSlope)
        return 60.0 * db / s.bpm0;
    // Integral of 60 / tempo over the beats. From 120 to 60 BPM over 8 beats the slope is -7.5, so
    // the whole ramp lasts -8 x ln 0.5, about 5.545 seconds.
    return 60.0 / slope * std::log ((s.bpm0 + slope * db) / s.bpm0);
}

double SongTimeline::secondsAtBeat (double beat) const noexcept
{
    // Written as a negation so that NaN also gives 0.
    if (! (beat > 0.0))
        return 0.0;
    // A beat exactly on a boundary belongs to the segment that starts there.
    auto it = std::upper_bound (segments.begin(), segments.end(), beat, [] (double b, const Segment& s) { return b < s.beat0; });
    const auto& s = *(it - 1);
    return s.seconds0 + secondsInto (s, beat);
}

double SongTimeline::beatAtSeconds (double seconds) const noexcept
{
    if (! (seconds > 0.0))
        return 0.0;
    auto it = std::upper_bound (segments.begin(), segments.end(), seconds,
                                [] (double t, const Segment& s) { return t < s.seconds0; });
    const auto& s = *(it - 1);
    const double dt = seconds - s.seconds0;
    double beat;
    if (! std::isfinite (s.beat1))
    {
        beat = s.beat0 + dt * s.bpm0 / 60.0;
    }
    else
    {
        const double slope = (s.bpm1 - s.bpm0) / (s.beat1 - s.beat0);
        // Inverse of secondsInto: 5.545 seconds into that 120 to 60 ramp, exp gives 0.5 and the
        // beat is 120 x -0.5 / -7.5 = 8.
        beat = std::abs (slope) < flatSlope ? s.beat0 + dt * s.bpm0 / 60.0
                                            : s.beat0 + s.bpm0 * (std::exp (slope * dt / 60.0) - 1.0) / slope;
    }
    // Rounding in exp must not carry the result into the next segment.
    return std::isfinite (s.beat1) ? std::min (beat, s.beat1) : beat;
}

double SongTimeline::bpmAtBeat (double beat) const noexcept
{
    if (! (beat > 0.0))
        return segments.front().bpm0;
    auto it = std::upper_bound (segments.begin(), segments.end(), beat, [] (double b, const Segment& s) { return b < s.beat0; });
    const auto& s = *(it - 1);
    if (! std::isfinite (s.beat1))
        return s.bpm0;
    return s.bpm0 + (s.bpm1 - s.bpm0) * (beat - s.beat0) / (s.beat1 - s.beat0);
}

double SongTimeline::maxBpmUpTo (double beat) const noexcept
{
    double best = segments.front().bpm0;
    for (const auto& s : segments)
    {
        if (s.beat0 > beat)
            break;
        // Tempo is linear within a segment, so its highest value lies at an end. A segment passed
        // completely uses its own bpm1, since bpmAtBeat at that beat would already read the next
        // segment.
        best = std::max ({ best, s.bpm0, std::isfinite (s.beat1) && s.beat1 <= beat ? s.bpm1 : bpmAtBeat (std::min (beat, s.beat1)) });
    }
    return best;
}

} // namespace orvel::song
