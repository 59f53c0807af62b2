#pragma once

#include <vector>

namespace orvel::engine
{

/** Orders a render plan's tracks so that every track runs after the tracks it depends on:
    the tracks feeding it, sending to a bus it returns, keying one of its plug-ins, or running
    the rack its split instances read. A loop (possible in a saved file) is broken by dropping
    the edge that closes it; that connection then carries silence. Message thread. */
class RenderOrder
{
public:
    enum class EdgeKind
    {
        output,    // track output into another track
        auxBus,    // aux send into an aux return of the same bus
        sidechain, // sidechain source into the keyed track
        rack       // a rack's feeding instance into its other instances
    };

    struct Edge
    {
        int from = 0, to = 0;
        EdgeKind kind = EdgeKind::output;
        bool dropped = false;
    };

    explicit RenderOrder (int numTracks);

    /** Adds a dependency of track `to` on track `from`; edges of a track to itself and
        repeats are ignored. */
    void addEdge (int from, int to, EdgeKind);

    /** Computes the order: tracks in edit order as soon as everything they depend on is
        placed. At a loop, the waiting track with the fewest waiting inputs (the first in
        edit order at a tie) loses its earliest added edge from another waiting track, and
        the search goes on. */
    void solve();

    const std::vector<int>& getOrder() const noexcept { return order; }
    const std::vector<Edge>& getEdges() const noexcept { return edges; }
    int getNumDroppedEdges() const noexcept { return numDropped; }
    bool isDropped (int from, int to, EdgeKind) const noexcept;

private:
    int numTracks = 0;
    std::vector<Edge> edges;
    std::vector<int> order;
    int numDropped = 0;
};

} // namespace orvel::engine
