#include "ui/rhythm/DrumRandomiser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// Two starts closer than this are the same position when filling.
constexpr double drumFillTolerance = 0.001;
// The longest state whose steps are filled; longer ones (never made by the editor or the
// importer) are left unfilled rather than walked step by step.
constexpr double drumFillLongestState = 65536.0;
} // namespace

double DrumRandomiser::drawUnit (std::mt19937& random)
{
    return (double) random() * 0x1.0p-32;
}

std::size_t DrumRandomiser::drawIndex (std::mt19937& random, std::size_t count)
{
    if (count < 2)
        return 0;
    std::uint32_t mask = 0xffffffffu;
    const auto highest = (std::uint32_t) std::min<std::size_t> (count - 1, 0xffffffffu);
    while ((mask >> 1) >= highest)
        mask >>= 1;
    for (;;)
        if (const auto v = (std::uint32_t) random() & mask; v <= highest)
            return (std::size_t) v;
}

void DrumRandomiser::thinLane (std::vector<DrumHit>& hits, std::mt19937& random)
{
    hits.erase (std::remove_if (hits.begin(), hits.end(), [&random] (const DrumHit&) { return drawUnit (random) < thinChance; }),
                hits.end());
}

void DrumRandomiser::fillLane (std::vector<DrumHit>& hits, double length, double stepBeats, std::mt19937& random)
{
    const double fillEnd = length - drumFillTolerance;
    if (! (stepBeats > 0.0) || ! std::isfinite (fillEnd) || ! (fillEnd > 0.0) || length > drumFillLongestState)
        return;

    // The kept hits are sorted by start and new ones come in ascending order, so a position is
    // free when neither its neighbour among the kept hits nor the last new hit is within reach.
    std::vector<DrumHit> added;
    for (std::int64_t s = 0;; ++s)
    {
        const double t = (double) s * stepBeats;
        if (! (t < fillEnd))
            break;
        if (drawUnit (random) >= fillChance)
            continue;
        const auto near = std::lower_bound (hits.begin(), hits.end(), t - drumFillTolerance,
                                            [] (const DrumHit& h, double b) { return h.start < b; });
        const bool taken = (near != hits.end() && std::abs (near->start - t) < drumFillTolerance)
                           || (! added.empty() && std::abs (added.back().start - t) < drumFillTolerance);
        if (! taken)
            added.push_back ({ t, std::min ((float) (0.5 + 0.5 * drawUnit (random)), 1.0f) });
    }
    hits.insert (hits.end(), added.begin(), added.end());
}

void DrumRandomiser::varyLane (std::vector<DrumHit>& hits, std::mt19937& random)
{
    for (auto& h : hits)
    {
        if (drawUnit (random) >= varyChance)
            continue;
        const float v = h.velocity + (float) ((drawUnit (random) - 0.5) * 0.3);
        h.velocity = std::clamp (v, 0.3f, 1.0f);
    }
}

void DrumRandomiser::vary (RhythmState& state, double stepBeats, std::mt19937& random)
{
    for (auto& lane : state.lanes)
    {
        thinLane (lane.hits, random);
        fillLane (lane.hits, state.length, stepBeats, random);
        varyLane (lane.hits, random);
        std::stable_sort (lane.hits.begin(), lane.hits.end(), [] (const DrumHit& a, const DrumHit& b) { return a.start < b.start; });
    }
}

} // namespace orvel
