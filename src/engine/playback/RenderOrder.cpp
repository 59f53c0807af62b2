/*
 * Sorts tracks by counting, for each one, the inputs that are not yet placed. Edges are added
 * first, then solve() places tracks whose count is 0 and lowers the counts of those they feed,
 * pass after pass. Calling solve() again starts afresh from the same edges.
 */
#include "engine/playback/RenderOrder.h"

#include <algorithm>

namespace orvel::engine
{

RenderOrder::RenderOrder (int n) : numTracks (std::max (0, n)) {}

void RenderOrder::addEdge (int from, int to, EdgeKind kind)
{
    if (from == to || from < 0 || to < 0 || from >= numTracks || to >= numTracks)
        return;
    for (const auto& e : edges)
        if (e.from == from && e.to == to && e.kind == kind)
            return;
    edges.push_back ({ from, to, kind, false });
}

bool RenderOrder::isDropped (int from, int to, EdgeKind kind) const noexcept
{
    for (const auto& e : edges)
        if (e.from == from && e.to == to && e.kind == kind)
            return e.dropped;
    return false;
}

void RenderOrder::solve()
{
    order.clear();
    numDropped = 0;
    for (auto& e : edges)
        e.dropped = false;

    std::vector<int> pending ((size_t) numTracks, 0);
    // Two kinds of edge between the same tracks count twice here and are taken off twice below.
    for (const auto& e : edges)
        ++pending[(size_t) e.to];

    std::vector<bool> placed ((size_t) numTracks, false);
    while ((int) order.size() < numTracks)
    {
        bool progress = false;
        // A track freed during a pass can still be placed in it if it comes later. With three
        // tracks and the edge 2 to 0, the first pass places 1 and 2, the second 0.
        for (int i = 0; i < numTracks; ++i)
        {
            if (placed[(size_t) i] || pending[(size_t) i] > 0)
                continue;
            placed[(size_t) i] = true;
            order.push_back (i);
            for (const auto& e : edges)
                if (e.from == i && ! e.dropped)
                    --pending[(size_t) e.to];
            progress = true;
        }
        if (progress)
            continue;

        // Only loops are left: the waiting track with the fewest waiting inputs (the first in
        // edit order at a tie) loses its earliest added edge from another waiting track.
        int chosen = -1;
        for (int i = 0; i < numTracks; ++i)
            if (! placed[(size_t) i] && (chosen < 0 || pending[(size_t) i] < pending[(size_t) chosen]))
                chosen = i;
        // A waiting track's count comes only from unplaced tracks, so an edge is found and each
        // round brings the search closer to its end. With edges 0 to 1 and 1 to 0, track 0 wins
        // the tie, loses the edge from 1, and the order is 0, 1.
        for (auto& e : edges)
        {
            if (e.to == chosen && ! e.dropped && ! placed[(size_t) e.from])
            {
                e.dropped = true;
                --pending[(size_t) chosen];
                ++numDropped;
                break;
            }
        }
    }
}

} // namespace orvel::engine
