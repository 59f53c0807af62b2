/*
 * Flattens the song's base tempo and its tempo lane into one list of beat points, each of which
 * either holds its tempo (step) or slides in a straight line to the next. Building walks the
 * enabled envelopes in time order, samples curves into short ramps and falls back to the base
 * tempo in the gaps. The finished map answers tempo queries by beat and can be written into the
 * engine's tempo sequence, which is left alone when it already matches.
 */
#include "song/model/SongTempoPointMap.h"

#include "base/Logger.h"
#include "engine/model/TempoSequence.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

namespace
{
constexpr double tempoMapBeatTolerance = 1.0e-6;
constexpr double tempoMapBpmTolerance = 1.0e-6;

/** Adds a point, or replaces the tempo and kind of the last one when it lies at or after the
    beat (within the tolerance), so points never go backwards nor crowd together. */
void tempoMapPut (std::vector<SongTempoPointMap::Point>& points, double beat, double bpm, bool step)
{
    // The last point keeps its own beat, so an envelope starting at beat 0 overwrites the base
    // point there instead of adding a second one.
    if (! points.empty() && points.back().beat >= beat - tempoMapBeatTolerance)
    {
        points.back().bpm = bpm;
        points.back().step = step;
        return;
    }
    points.push_back ({ beat, bpm, step });
}

float tempoMapCurveValue (const SongTempoPointMap::Point& p) noexcept { return p.step ? 1.0f : 0.0f; }
} // namespace

bool SongTempoPointMap::isConstant() const noexcept
{
    // An empty map counts as constant: the loop body, and so front(), is never reached.
    for (const auto& p : points)
        if (std::abs (p.bpm - points.front().bpm) > tempoMapBpmTolerance)
            return false;
    return true;
}

double SongTempoPointMap::getBpmAtBeat (double beat) const
{
    if (points.empty())
        return 120.0;

    // Finds the first point strictly later than the beat, so a beat exactly on a point already
    // takes that point's tempo.
    const auto after = std::upper_bound (points.begin(), points.end(), beat,
                                         [] (double x, const Point& p) { return x < p.beat; });
    if (after == points.begin())
        return points.front().bpm;

    const auto& a = *(after - 1);
    if (a.step || after == points.end())
        return a.bpm;

    const auto& b = *after;
    // With ramp points 120 at beat 0 and 160 at beat 8, beat 2 gives t = 0.25 and 130 BPM.
    const double t = std::clamp ((beat - a.beat) / std::max (b.beat - a.beat, tempoMapBeatTolerance), 0.0, 1.0);
    return a.bpm + t * (b.bpm - a.bpm);
}

// Returns true when the tempos were handed to the sequence, even if it refused some, and false
// when the map is empty or nothing differs.
bool SongTempoPointMap::applyToTempoSequence (engine::TempoSequence& sequence) const
{
    if (points.empty())
        return false;

    if (sequence.getNumTempos() == static_cast<int> (points.size()))
    {
        bool same = true;
        for (int i = 0; i < sequence.getNumTempos() && same; ++i)
        {
            const auto t = sequence.getTempo (i);
            const auto& p = points[(size_t) i];
            same = std::abs (t.startBeat - p.beat) <= 1.0e-9 && std::abs (t.bpm - p.bpm) <= tempoMapBpmTolerance
                   && std::abs (t.curve - tempoMapCurveValue (p)) <= 1.0e-6f;
        }
        if (same)
            return false;
    }

    // The sequence always keeps its first tempo at the start; only its tempo and curve change.
    std::vector<engine::TempoSequence::TempoPoint> tempos;
    tempos.reserve (points.size());
    for (const auto& p : points)
        tempos.push_back ({ p.beat, p.bpm, tempoMapCurveValue (p) });
    // The returned count leaves out the first tempo, hence the + 1.
    if (const int kept = sequence.replaceTempos (tempos); kept + 1 < (int) points.size())
        ORVEL_LOG_WARN ("Song tempo map: the engine refused %d of its tempo points", (int) points.size() - 1 - kept);
    return true;
}

SongTempoPointMap buildSongTempoMap (double songTempo, const std::vector<SongAutomationLane>& lanes)
{
    const double base = std::clamp (std::isfinite (songTempo) ? songTempo : 120.0,
                                    engine::TempoSequence::minBpm, engine::TempoSequence::maxBpm);
    std::vector<SongTempoPointMap::Point> points { { 0.0, base, true } };

    const auto* lane = findTempoLane (lanes);
    if (lane == nullptr || ! lane->enabled)
        return SongTempoPointMap (std::move (points));

    std::vector<const AutomationEnvelope*> envelopes;
    for (const auto& e : lane->envelopes)
        if (e.enabled && ! e.points.empty() && e.lengthBeats > 0.0)
            envelopes.push_back (&e);
    // Equal starts keep their lane order. The earlier one is then cut to zero length below and
    // skipped, so the last of them wins.
    std::stable_sort (envelopes.begin(), envelopes.end(),
                      [] (const AutomationEnvelope* a, const AutomationEnvelope* b) { return a->startBeat < b->startBeat; });

    for (size_t k = 0; k < envelopes.size(); ++k)
    {
        const auto& env = *envelopes[k];
        const double s = env.startBeat;
        double e = s + env.lengthBeats;
        const bool hasNext = k + 1 < envelopes.size();
        // A later envelope cuts off an earlier one: 0..16 followed by one starting at 8 leaves the
        // first only 0..8.
        if (hasNext)
            e = std::min (e, envelopes[k + 1]->startBeat);
        if (s >= e)
            continue;

        // When the first point lies after the envelope's start, the opening tempo is held until
        // that point rather than ramped.
        tempoMapPut (points, std::max (s, 0.0), songTempoLaneValueToBpm (env.valueAt (0.0)),
                     env.points.front().beat > tempoMapBeatTolerance);

        for (size_t i = 0; i < env.points.size(); ++i)
        {
            const auto& p = env.points[i];
            const double a = s + p.beat;
            if (a >= e - tempoMapBeatTolerance)
                break;
            const bool last = i + 1 == env.points.size();
            tempoMapPut (points, std::max (a, 0.0), songTempoLaneValueToBpm (p.value),
                         last || p.interpolation == AutomationPoint::step);

            // Seven samples split the span into eighths, so a 4 beat curve gets a ramp point every
            // 0.5 beat.
            if (! last && p.interpolation == AutomationPoint::curved)
            {
                const double g = std::min (s + env.points[i + 1].beat, e) - a;
                for (int j = 1; j <= 7; ++j)
                {
                    const double offset = p.beat + j * g / 8.0;
                    tempoMapPut (points, std::max (s + offset, 0.0), songTempoLaneValueToBpm (env.valueAt (offset)), false);
                }
            }
        }

        // A ramp still open here would slide on towards whatever point comes next. This step
        // closes it with the envelope's end value just before the end, at 7.9999 for an end at 8,
        // far enough away that a point at 8 is not merged into it.
        if (! points.back().step)
            tempoMapPut (points, std::max (e - 1.0e-4, 0.0), songTempoLaneValueToBpm (env.valueAt (e - s)), true);

        // An envelope that follows without a gap supplies its own opening point, so the base tempo
        // returns only after the last envelope or in a real gap.
        if (! hasNext || envelopes[k + 1]->startBeat > e + tempoMapBeatTolerance)
            tempoMapPut (points, std::max (e, 0.0), base, true);
    }

    std::vector<SongTempoPointMap::Point> kept;
    kept.reserve (points.size());
    for (const auto& p : points)
    {
        // Only a step after an equal step is redundant. A step after a ramp is that ramp's target,
        // and a ramp point starts a slope, so both stay.
        if (p.step && ! kept.empty() && kept.back().step && std::abs (kept.back().bpm - p.bpm) < tempoMapBpmTolerance)
            continue;
        kept.push_back (p);
    }
    return SongTempoPointMap (std::move (kept));
}

SongTempoPointMap buildSongTempoMap (const SongDocument& document)
{
    return buildSongTempoMap (document.tempo, document.automationLanes);
}

} // namespace orvel::song
