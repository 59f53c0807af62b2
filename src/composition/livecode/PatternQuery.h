#pragma once

#include "composition/livecode/PatternNode.h"
#include "composition/livecode/QueryWorkspace.h"

#include <cstdint>
#include <vector>

namespace orvel::mininotation
{

/** One query never yields more events than this: nested repetitions multiply (three nested "*64"
    make 262144 steps a cycle), and a query runs on the clock thread. Events past the cap are dropped
    and the query reports that it overflowed. */
inline constexpr int maxEventsPerQuery = 1024;

/** One query visits at most this many nodes, so factors and step counts near the literal limit
    cannot make a query spin; reaching it counts as an overflow too. */
inline constexpr int maxNodeVisitsPerQuery = 1 << 17;

/** A Euclidean rhythm has at most this many steps. */
inline constexpr int maxEuclidSteps = 4096;

/** The seeded hash behind every random choice; x is a beat position times 10000, truncated. */
uint32_t patternHash (uint32_t seed, int64_t x) noexcept;

/** patternHash mod 10000 as a fraction 0..0.9999. */
float patternRandom (uint32_t seed, int64_t x) noexcept;

/** A beat position as the hash's x: 10000 times the position, truncated toward zero, saturated. */
int64_t patternHashPosition (double beats) noexcept;

/** The recursive core of a query, with the budget that bounds it. Every step appends to the list
    it is given the events of its node that begin in [spanFrom, spanTo), with times relative to the
    start of the queried cycle. One object serves one query; it reads the tree without changing it,
    and keeps its intermediate results in the workspace, which allocates nothing when it was sized
    for the tree. */
class PatternQuery
{
public:
    using Events = std::vector<PatternEvent>;

    explicit PatternQuery (QueryWorkspace& room) noexcept : workspace (room) {}

    void queryPattern (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                       double start, double duration, double spanFrom, double spanTo);

    /** True once the query dropped events or nodes because it reached a cap. */
    bool overflowed() const noexcept { return overflow; }

private:
    void queryScaled (const PatternNode& child, double g, int64_t cycle, uint32_t seed, Events& out,
                      double start, double duration, double spanFrom, double spanTo);
    void queryWeightedSequence (const PatternNodeList& children, int64_t cycle, uint32_t seed, Events& out,
                                double start, double duration, double spanFrom, double spanTo);
    void queryWeightedAlternate (const PatternNode& node, double g, int64_t cycle, uint32_t seed, Events& out,
                                 double start, double duration, double spanFrom, double spanTo);
    double stepWeight (const PatternNode& child, int64_t cycle, uint32_t seed, double start, double duration);
    void queryEuclid (const PatternNode& child, int pulses, int steps, int rotation, int64_t cycle, uint32_t seed,
                      Events& out, double start, double duration, double spanFrom, double spanTo);
    void queryPolymeter (const PatternNode& node, int64_t n, int64_t cycle, uint32_t seed, Events& out,
                         double start, double duration, double spanFrom, double spanTo);
    void queryPatternedFast (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                             double start, double duration, double spanFrom, double spanTo);
    void queryPatternedSlow (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                             double start, double duration, double spanFrom, double spanTo);
    void queryPatternedEuclid (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                               double start, double duration, double spanFrom, double spanTo);
    void queryPatternedPolymeter (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                  double start, double duration, double spanFrom, double spanTo);

    /** Cuts the slot at every change of the operand patterns (null operands use the fallback value)
        and calls play (from, to, values) for each segment in order, clipped to the span; segments
        without a value for every operand are left out. At most three operands. */
    template <typename PlaySegment>
    void forEachOperandSegment (const PatternNode* const* operands, const double* fallbacks, int count,
                                int64_t cycle, uint32_t seed, double start, double duration,
                                double spanFrom, double spanTo, PlaySegment&& play);

    void queryChild (const PatternNode* child, int64_t cycle, uint32_t seed, Events& out,
                     double start, double duration, double spanFrom, double spanTo);
    bool exhausted() const noexcept { return overflow; }
    void appendEvent (Events& out, const PatternEvent& event);

    QueryWorkspace& workspace;
    int visits = 0;
    int depth = 0;
    bool overflow = false;
};

/** The events of cycle cycleIndex that begin in [from, to) (absolute beats), in the tree's order,
    with absolute begins. At most maxEventsPerQuery; overflowed (when given) tells whether a cap cut
    the query short. */
std::vector<PatternEvent> queryEvents (const PatternNode& root, int cycleIndex, double cycleLength,
                                       double from, double to, bool* overflowed = nullptr);

/** queryEvents into a caller's list, which is cleared first. With a list reserved for
    maxEventsPerQuery events and a workspace sized for the tree, the query allocates nothing;
    without a workspace it makes one for the query. */
void queryEvents (const PatternNode& root, int cycleIndex, double cycleLength, double from, double to,
                  std::vector<PatternEvent>& events, bool* overflowed = nullptr,
                  QueryWorkspace* workspace = nullptr);

/** The recursive query on its own, with a fresh budget and a workspace made for it. */
void queryPattern (const PatternNode& node, int64_t cycle, uint32_t seed, std::vector<PatternEvent>& out,
                   double start, double duration, double spanFrom, double spanTo);

/** The tree read as a continuous value (normally 0..1) at an absolute position. */
float valueAt (const PatternNode& root, int cycleIndex, double cycleLength, double position);

/** valueAt with a caller's event list for the query: with a list reserved for maxEventsPerQuery
    events and a workspace sized for the tree, it allocates nothing; without a workspace it makes
    one when it queries. */
float valueAt (const PatternNode& root, int cycleIndex, double cycleLength, double position,
               std::vector<PatternEvent>& scratch, QueryWorkspace* workspace = nullptr);

/** The value 0..1 of a signal shape (0 sine, 1 saw, 2 square, 3 tri, 4 rand, 5 perlin) at a phase. */
float signalValue (unsigned int shape, uint32_t seed, double phase);

} // namespace orvel::mininotation
