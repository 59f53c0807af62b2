/*
 * Turns a pattern tree into timed events for a window of one cycle. queryPattern dispatches on the
 * node kind and hands each child a slot (start and duration), a cycle number and a span; nodes
 * outside the span are pruned, and Note and Signal append the events. The free functions shift
 * times between absolute beats and the cycle's own zero and set up the workspace that lends
 * scratch lists in stack order. All branches of a query share its visit budget, depth counter and
 * overflow flag. Random choices are hashes of seed and position, so repeated queries agree.
 */
#include "composition/livecode/PatternQuery.h"

#include "composition/livecode/MiniNotationNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orvel::mininotation
{

namespace
{

/** Nodes nest at most this deep in one query (transformations add levels above the parser's limit). */
constexpr int maxPatternQueryDepth = 256;

constexpr int64_t queryInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t queryInt64Min = std::numeric_limits<int64_t>::min();

/** Truncation toward zero that saturates at the 64-bit range; NaN gives 0. */
int64_t queryToInt64 (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    // The limit lies just below 2^63 (about 9.223e18), so the cast at the end only sees values it
    // can represent. Infinities are caught here too.
    if (value >= 9.2e18)
        return queryInt64Max;
    if (value <= -9.2e18)
        return queryInt64Min;
    return (int64_t) value;
}

/** The nearest whole number, halves away from zero, saturated to the 64-bit range. */
int64_t queryNearest (double value) noexcept
{
    return queryToInt64 (std::round (value));
}

int64_t queryMultiply (int64_t a, int64_t b) noexcept
{
    int64_t result = 0;
    // An overflow means that neither factor is 0, so the two signs alone tell which end of the
    // range the true product passed.
    if (__builtin_mul_overflow (a, b, &result))
        return (a < 0) != (b < 0) ? queryInt64Min : queryInt64Max;
    return result;
}

int64_t queryAdd (int64_t a, int64_t b) noexcept
{
    int64_t result = 0;
    // A sum can overflow only when both terms have the same sign, so the sign of b is enough to
    // choose the end.
    if (__builtin_add_overflow (a, b, &result))
        return b < 0 ? queryInt64Min : queryInt64Max;
    return result;
}

/** Division rounding toward minus infinity; divisor > 0. */
int64_t queryFloorDiv (int64_t value, int64_t divisor) noexcept
{
    // C++ division rounds toward zero, so a negative value with a remainder needs one less: -7 / 2
    // gives -3 and becomes -4. This keeps cycles before zero in sequence.
    const auto quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

/** The remainder of queryFloorDiv, 0 .. divisor - 1; divisor > 0. */
int64_t queryFloorMod (int64_t value, int64_t divisor) noexcept
{
    // Goes with the floor division: -7 mod 2 starts as -1 and becomes 1, and -4 x 2 + 1 is -7
    // again.
    const auto remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

// Undoes the gate to recover the full step length: a duration of 0.45 at gate 0.9 came from a slot
// of 0.5. A gate of 0 cannot be divided out, so the duration is returned unchanged.
double eventSlot (const PatternEvent& event) noexcept
{
    return event.gate > 0.0f ? event.duration / (double) event.gate : event.duration;
}

bool hasWeightChild (const PatternNode& node) noexcept
{
    return std::any_of (node.children.begin(), node.children.end(),
                        [] (const PatternNode::Ptr& child) { return child != nullptr && child->kind == Weight; });
}

/** The indices i in [0, count) whose sub-slots start + i x width meet [spanFrom, spanTo), widened by
    one on each side so that rounding never loses one (each call still checks its own slot). */
std::pair<int64_t, int64_t> querySlotRange (int64_t count, double start, double width,
                                            double spanFrom, double spanTo) noexcept
{
    // The negated comparison also turns away a NaN width, which a plain width <= 0 would let
    // through.
    if (count <= 0 || ! (width > 0.0))
        return { 0, 0 };
    // For 4 slots of width 0.25 from 0 and the span [0.25, 0.5), this gives 1 and last gives 2;
    // widened, the loop runs over 0, 1 and 2, and queryPattern prunes the outer two. The clamp
    // keeps indices valid for the child list.
    const auto first = queryToInt64 (std::floor ((spanFrom - start) / width)) ;
    const auto last = queryToInt64 (std::ceil ((spanTo - start) / width));
    return { std::clamp (queryAdd (first, -1), (int64_t) 0, count), std::clamp (queryAdd (last, 1), (int64_t) 0, count) };
}

/** Room taken from a workspace, given back when the scope ends (scopes end in the reverse order). */
class TakenEvents
{
public:
    // get() may be null when the workspace lends no list, so callers test it and mark the query as
    // overflowed.
    explicit TakenEvents (QueryWorkspace& room) noexcept : workspace (room), list (room.takeEvents()) {}
    ~TakenEvents()
    {
        if (list != nullptr)
            workspace.returnEvents();
    }
    // A copy would give the same list back twice and upset the workspace's stack order.
    TakenEvents (const TakenEvents&) = delete;
    TakenEvents& operator= (const TakenEvents&) = delete;

    std::vector<PatternEvent>* get() const noexcept { return list; }

private:
    QueryWorkspace& workspace;
    std::vector<PatternEvent>* list;
};

// The take and return methods are template arguments, so one class serves both number and rhythm
// buffers and the pair cannot be mixed up at run time.
template <typename Item, Item* (QueryWorkspace::*take) (size_t) noexcept, void (QueryWorkspace::*giveBack) (size_t) noexcept>
class TakenRoom
{
public:
    // The size is kept because the same count must be handed back on release. Members initialise
    // in declaration order, workspace first.
    TakenRoom (QueryWorkspace& room, size_t count) noexcept
        : workspace (room), size (count), items ((room.*take) (count)) {}
    ~TakenRoom()
    {
        if (items != nullptr)
            (workspace.*giveBack) (size);
    }
    TakenRoom (const TakenRoom&) = delete;
    TakenRoom& operator= (const TakenRoom&) = delete;

    Item* get() const noexcept { return items; }

private:
    QueryWorkspace& workspace;
    size_t size;
    Item* items;
};

using TakenNumbers = TakenRoom<double, &QueryWorkspace::takeNumbers, &QueryWorkspace::returnNumbers>;
using TakenRhythm = TakenRoom<char, &QueryWorkspace::takeRhythm, &QueryWorkspace::returnRhythm>;

/** Writes the Euclidean rhythm of onsets in steps (0 < onsets < steps) into rhythm, using work
    (three rows of steps) for the groups. The groups are always some copies of one row followed by
    copies of another: each round appends the second row to the first and the rows left over of the
    more numerous kind become the second row, until at most one of the second row is left. */
void writeEuclidRhythm (int64_t onsets, int steps, char* rhythm, char* work) noexcept
{
    // Three rows of steps are enough: all groups together hold exactly steps entries, so no joined
    // group can be longer than that.
    char* first = work;
    char* second = work + steps;
    char* spare = work + 2 * steps;
    size_t firstLength = 1, secondLength = 1;
    // Starts with onsets groups of "1" and steps - onsets groups of "0".
    first[0] = 1;
    second[0] = 0;
    auto ones = onsets;
    auto rest = (int64_t) steps - onsets;
    // Traced for 3 in 8: 3 x "1" and 5 x "0" become 3 x "10" and 2 x "0", then 2 x "100" and 1 x
    // "10". One group is left over, so the loop ends and 10010010 is written. The number of groups
    // falls every round, which guarantees the end.
    while (rest > 1)
    {
        // The joined row is built in the spare buffer because either old row may still be needed
        // as the new second row. After that only pointers are swapped.
        std::copy (first, first + firstLength, spare);
        std::copy (second, second + secondLength, spare + firstLength);
        const auto joinedLength = firstLength + secondLength;
        if (ones > rest)
        {
            // The ones without a partner are the second row now.
            std::swap (second, first);
            // Must read firstLength before it is overwritten below; the old first row has just
            // become the second.
            secondLength = firstLength;
            std::swap (first, spare);
        }
        else
            std::swap (first, spare);
        firstLength = joinedLength;
        // As many pairs form as the smaller group count allows, and the surplus of the larger is
        // the new rest: 3 and 5 give 3 pairs and 2 left over.
        const auto k = std::min (ones, rest);
        const auto larger = std::max (ones, rest);
        ones = k;
        rest = larger - k;
    }
    auto* write = rhythm;
    for (int64_t i = 0; i < ones; ++i)
        write = std::copy (first, first + firstLength, write);
    for (int64_t i = 0; i < rest; ++i)
        write = std::copy (second, second + secondLength, write);
}

} // namespace

// Positions are hashed in whole ten-thousandths of a beat, so 0.25 becomes 2500 and two positions
// within the same ten-thousandth get the same draw.
int64_t patternHashPosition (double beats) noexcept
{
    return queryToInt64 (beats * 10000.0);
}

// Unsigned arithmetic wraps by definition, so the result is the same on every platform. Only the
// low 32 bits of x take part. Changing any step here changes every random pattern's outcome.
uint32_t patternHash (uint32_t seed, int64_t x) noexcept
{
    const auto low = (uint32_t) ((uint64_t) x & 0xffffffffu);
    return ((seed << 6) + low + (seed >> 2) + 0x9E3779B9u) ^ seed;
}

// Gives one of 10000 values from 0 to 0.9999. As 1 is never reached, a keep probability of 1
// always keeps and a drop probability of 1 always drops.
float patternRandom (uint32_t seed, int64_t x) noexcept
{
    return (float) (patternHash (seed, x) % 10000u) / 10000.0f;
}

// The limit applies to the list being filled, so a scratch list of Rev or DegradeBy is measured by
// its own length. An event over the limit is left out and the overflow flag records it.
void PatternQuery::appendEvent (Events& out, const PatternEvent& event)
{
    if ((int) out.size() >= maxEventsPerQuery)
    {
        overflow = true;
        return;
    }
    out.push_back (event);
}

// The way from a node to its child, accepting null for an empty step. A child that also passes the
// pruning in queryPattern is charged a second visit there, so the budget is counted in calls
// rather than nodes.
void PatternQuery::queryChild (const PatternNode* child, int64_t cycle, uint32_t seed, Events& out,
                               double start, double duration, double spanFrom, double spanTo)
{
    if (child == nullptr || exhausted())
        return;
    // Loops spend the budget for every step they try, even one that the span prunes at once.
    if (++visits > maxNodeVisitsPerQuery)
    {
        overflow = true;
        return;
    }
    queryPattern (*child, cycle, seed, out, start, duration, spanFrom, spanTo);
}

// The node fills the slot [start, start + duration), and only onsets inside [spanFrom, spanTo) are
// wanted. The slot may begin before the span or before zero, since slowed patterns are placed that
// way. The seed is passed down unchanged, so random draws vary by position within one cycle.
void PatternQuery::queryPattern (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                 double start, double duration, double spanFrom, double spanTo)
{
    // Written so that a NaN anywhere prunes the node as well.
    if (! (spanFrom < start + duration) || ! (spanTo > start) || node.kind < 0 || node.kind > Struct)
        return;
    if (exhausted())
        return;
    if (++visits > maxNodeVisitsPerQuery)
    {
        overflow = true;
        return;
    }
    // A branch at the depth limit gives no events, while its siblings go on as usual.
    if (depth >= maxPatternQueryDepth)
        return;

    // The destructor restores the depth on every way out of the switch, so later siblings start
    // from the right level.
    struct DepthScope
    {
        int& level;
        explicit DepthScope (int& l) : level (l) { ++level; }
        ~DepthScope() { --level; }
    } depthScope { depth };

    const auto& children = node.children;
    const PatternNode* child = children.empty() ? nullptr : children.front().get();

    switch (node.kind)
    {
        case Note:
            // Only the onset counts: a note from 0 to 1 is not sent for the span [0.5, 1).
            // Adjacent spans therefore deliver each note exactly once.
            if (spanFrom <= start && start < spanTo)
            {
                PatternEvent event;
                event.begin = start;
                // The event is shortened by the gate, while its slot can be recovered later with
                // eventSlot: a slot of 0.5 at gate 0.9 sounds for 0.45.
                event.duration = duration * (double) node.gate;
                event.note = node.note;
                event.velocity = node.velocity;
                event.gate = node.gate;
                event.velocitySet = node.velocitySet;
                event.gateSet = node.gateSet;
                event.decimalValue = node.decimalValue;
                event.value = node.value;
                appendEvent (out, event);
            }
            break;

        case Rest:
            break;

        case Sequence:
        case Subsequence:
        {
            if (hasWeightChild (node))
            {
                queryWeightedSequence (children, cycle, seed, out, start, duration, spanFrom, spanTo);
                break;
            }
            const auto n = (int64_t) children.size();
            // With no children this is not a finite width, but the slot range for a count of 0 is
            // empty, so it is never used.
            const auto width = duration / (double) n;
            const auto [first, last] = querySlotRange (n, start, width, spanFrom, spanTo);
            for (auto i = first; i < last && ! exhausted(); ++i)
                queryChild (children[(size_t) i].get(), cycle, seed, out, start + (double) i * width, width,
                            spanFrom, spanTo);
            break;
        }

        case Fast:
            // A patterned factor takes priority over the fixed amount and repeat count.
            if (node.patternArg1 != nullptr)
                queryPatternedFast (node, cycle, seed, out, start, duration, spanFrom, spanTo);
            else if (child != nullptr)
                queryScaled (*child, node.amount > 0.0f ? (double) node.amount : (double) node.repeatCount,
                             cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case Slow:
            if (node.patternArg1 != nullptr)
                queryPatternedSlow (node, cycle, seed, out, start, duration, spanFrom, spanTo);
            else if (child != nullptr)
            {
                const auto m = node.amount > 0.0f ? (double) node.amount : (double) node.repeatCount;
                // The test comes before the reciprocal, so a zero factor gives silence rather than
                // a division by zero.
                if (m > 0.0)
                    queryScaled (*child, 1.0 / m, cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Alternate:
        {
            if (children.empty())
                break;
            if (hasWeightChild (node))
            {
                double total = 0.0;
                // The weights add up to the number of cycles one full pass takes: weights 3 and 1
                // give 4, so the list is played as a weighted sequence at speed 1/4. Plain, null
                // and non-finite entries count as 1.
                for (const auto& c : children)
                    total += (c != nullptr && c->kind == Weight && std::isfinite (c->weight)) ? (double) c->weight : 1.0;
                if (total > 0.0)
                    queryWeightedAlternate (node, 1.0 / total, cycle, seed, out, start, duration, spanFrom, spanTo);
                break;
            }
            const auto n = (int64_t) children.size();
            // Cycle 5 over three children picks child 2 and gives it cycle 1, its own second turn,
            // so an alternation nested inside moves on once per turn and not once per cycle. Floor
            // division keeps this true before cycle 0.
            queryChild (children[(size_t) queryFloorMod (cycle, n)].get(), queryFloorDiv (cycle, n), seed, out,
                        start, duration, spanFrom, spanTo);
            break;
        }

        case Stack:
            for (const auto& layer : children)
            {
                if (exhausted())
                    break;
                queryChild (layer.get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Euclid:
            if (node.patternArg1 != nullptr || node.patternArg2 != nullptr || node.patternArg3 != nullptr)
                queryPatternedEuclid (node, cycle, seed, out, start, duration, spanFrom, spanTo);
            else if (child != nullptr)
                queryEuclid (*child, node.pulses, node.steps, node.rotation, cycle, seed, out, start, duration,
                             spanFrom, spanTo);
            break;

        case Degrade:
            // One draw at the slot's start decides for the whole child. It does not depend on the
            // span, so a cycle queried in small pieces gives the same result as in one.
            if (node.probability > patternRandom (seed, patternHashPosition (start)))
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case RandomChoice:
            if (! children.empty())
            {
                // The draw uses the slot's start, so the same step picks the same child for every
                // span, and repeated steps at other positions can pick differently.
                const auto pick = patternHash (seed, patternHashPosition (start)) % (uint32_t) children.size();
                queryChild (children[pick].get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Weight:
            // Outside a weighted list the weight has no effect and the child fills the whole slot.
            queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case FastBy:
            if (node.amount > 0.0f && child != nullptr)
                queryScaled (*child, (double) node.amount, cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case Rev:
        {
            // The whole slot is reflected and then selected by the span: selecting first would send
            // the last step of the cycle when a short span at its start is queried.
            const TakenEvents inner (workspace);
            if (inner.get() == nullptr)
            {
                overflow = true;
                break;
            }
            queryChild (child, cycle, seed, *inner.get(), start, duration, start, start + duration);
            // Iterates over copies, since each event is moved before it is tested against the
            // span.
            for (auto event : *inner.get())
            {
                // Mirrors the event's slot, not its sounding part: in a slot from 0 to 1, an event
                // at 0 with a step of 0.25 moves to 0.75, and the gap left by the gate stays
                // behind the note. The max stops an event whose slot runs past the end from
                // landing before start.
                event.begin = std::max (start, start + duration - (event.begin - start) - eventSlot (event));
                if (spanFrom <= event.begin && event.begin < spanTo)
                    appendEvent (out, event);
            }
            break;
        }

        case Off:
            queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            // The second copy keeps the full duration and is only shifted, so its slot can run
            // past the end of this one. A non-finite offset leaves just the plain copy.
            if (std::isfinite (node.amount))
                queryChild (child, cycle, seed, out, start + (double) node.amount * duration, duration, spanFrom, spanTo);
            break;

        case DegradeBy:
        {
            const TakenEvents inner (workspace);
            if (inner.get() == nullptr)
            {
                overflow = true;
                break;
            }
            queryChild (child, cycle, seed, *inner.get(), start, duration, spanFrom, spanTo);
            // Unlike Degrade, each event gets its own draw at its own onset, so some notes of the
            // child survive and others do not. An amount of 0 keeps everything, as no draw is
            // below 0.
            for (const auto& event : *inner.get())
                if (patternRandom (seed, patternHashPosition (event.begin)) >= node.amount)
                    appendEvent (out, event);
            break;
        }

        case Every:
            if (node.repeatCount <= 0)
                break;
            // With a period of 3 the transformed form plays in cycles 0, 3 and 6, and the plain
            // child in the others.
            if (queryFloorMod (cycle, node.repeatCount) != 0 || node.transformation.isEmpty())
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            else
            {
                // The result may be a wrapper built just now, and queryChild takes a bare pointer,
                // so this local must keep ownership until the call returns.
                const auto transformed = transformedChild (node);
                queryChild (transformed.get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Signal:
            if (spanFrom <= start && start < spanTo)
            {
                // The sample is taken once, at the step's start, with that start measured in slot
                // lengths as the phase. The test avoids dividing by a zero duration.
                const auto v = signalValue ((unsigned int) node.shape, seed, duration > 0.0 ? start / duration : 0.0);
                PatternEvent event;
                event.begin = start;
                event.duration = 0.9 * duration;
                // The signal is also scaled to a note number: 0.5 gives 63.5 and is cut to 63. The
                // clamp holds the MIDI range.
                event.note = std::clamp (truncateToInt (127.0 * (double) v), 0, 127);
                event.velocity = v;
                event.gate = 0.9f;
                event.velocitySet = false;
                event.gateSet = false;
                event.decimalValue = v;
                event.value = v;
                appendEvent (out, event);
            }
            break;

        case Polymeter:
            if (node.patternArg1 != nullptr)
                queryPatternedPolymeter (node, cycle, seed, out, start, duration, spanFrom, spanTo);
            else
            {
                // Without an explicit count the first layer sets the number of steps. A null first
                // layer gives 0, for which queryPolymeter plays nothing.
                const auto n = node.stepsPerCycle > 0 ? (int64_t) node.stepsPerCycle
                                                      : (child != nullptr ? (int64_t) child->children.size() : 0);
                queryPolymeter (node, n, cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case SometimesBy:
            // The position is fixed at 0, so the draw depends on the seed alone: with a fresh seed
            // for each cycle, the whole cycle is either transformed or plain.
            if (node.probability > patternRandom (seed, 0) && node.transformation.isNotEmpty())
            {
                const auto transformed = transformedChild (node);
                queryChild (transformed.get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            else
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case WhenMod:
            if (node.modulus <= 0)
                break;
            // With modulus 4 and threshold 3, cycles 3, 7 and 11 are transformed. A threshold of 0
            // or less transforms every cycle, given a transformation text.
            if (queryFloorMod (cycle, node.modulus) < node.threshold || node.transformation.isEmpty())
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            else
            {
                const auto transformed = transformedChild (node);
                queryChild (transformed.get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Struct:
        {
            if (children.size() < 2)
                break;
            const TakenEvents maskList (workspace);
            if (maskList.get() == nullptr)
            {
                overflow = true;
                break;
            }
            const auto& mask = *maskList.get();
            // Mask and values are queried over the whole slot, not the span, because they are
            // paired by index; a shorter query would shift the pairs.
            queryChild (children[0].get(), cycle, seed, *maskList.get(), start, duration, start, start + duration);
            const TakenEvents valueList (workspace);
            if (valueList.get() == nullptr)
            {
                overflow = true;
                break;
            }
            const auto& values = *valueList.get();
            queryChild (children[1].get(), cycle, seed, *valueList.get(), start, duration, start, start + duration);
            // Events pair up in the order they were appended, and the surplus of the longer list
            // is dropped. A mask event with note 0 silences its partner; otherwise the value plays
            // at its own time, not the mask's.
            const auto count = std::min (mask.size(), values.size());
            for (size_t i = 0; i < count; ++i)
                if (mask[i].note > 0 && spanFrom <= values[i].begin && values[i].begin < spanTo)
                    appendEvent (out, values[i]);
            break;
        }

        default:
            break;
    }
}

// Plays the child at speed g within the slot, so one cycle of the child lasts duration / g. Whole
// factors and whole reciprocals have branches of their own, where slot positions come from
// integers; other factors use the general form at the end. A zero, negative or non-finite speed
// plays nothing.
void PatternQuery::queryScaled (const PatternNode& child, double g, int64_t cycle, uint32_t seed, Events& out,
                                double start, double duration, double spanFrom, double spanTo)
{
    if (! (duration > 0.0) || ! (g > 0.0) || ! std::isfinite (g))
        return;

    if (g >= 1.0 && std::abs (g - std::round (g)) < 1e-9)
    {
        // The tolerance above lets a factor such as 3.0000000001 count as 3. For k = 4 in cycle 5,
        // the slot holds child cycles 20 to 23, each a quarter wide, so the numbering runs on
        // without a gap into cycle 6.
        const auto k = queryNearest (g);
        const auto width = duration / (double) k;
        const auto [first, last] = querySlotRange (k, start, width, spanFrom, spanTo);
        for (auto i = first; i < last && ! exhausted(); ++i)
            queryChild (&child, queryAdd (queryMultiply (cycle, k), i), seed, out, start + (double) i * width, width,
                        spanFrom, spanTo);
        return;
    }

    // From here on the child's slot can reach beyond this one on either side, so the span is cut
    // to the slot first; otherwise events of neighbouring cycles would leak in.
    const auto a = std::max (spanFrom, start);
    const auto b = std::min (start + duration, spanTo);
    if (! (a < b))
        return;

    const auto inverse = 1.0 / g;
    if (g < 1.0 && std::abs (inverse - std::round (inverse)) < 1e-9)
    {
        // Slowing by 4 in cycle 6 gives q = 1 and offset = 2: child cycle 1 is laid out four slots
        // long, starting two slots before this one, and the clipped span shows its third quarter.
        const auto k = queryNearest (inverse);
        const auto q = queryFloorDiv (cycle, k);
        const auto offset = (double) queryAdd (cycle, -queryMultiply (k, q));
        queryChild (&child, q, seed, out, start - offset * duration, (double) k * duration, a, b);
        return;
    }

    const auto c = (double) cycle;
    // Converts the clipped span into child cycles. With g = 1.5, cycle 1 and a slot from 0 to 1,
    // first is 1 and last is 3: child cycles 1 and 2 start at -0.333 and 0.333, each 0.667 long,
    // and the first is only partly visible.
    const auto first = queryToInt64 (std::floor (((a - start) / duration + c) * g));
    const auto last = queryToInt64 (std::ceil (((b - start) / duration + c) * g));
    for (auto i = first; i < last && ! exhausted(); ++i)
        queryChild (&child, i, seed, out, ((double) i / g - c) * duration + start, duration / g, a, b);
}

// Gives the relative length of one step. A step that is not a Weight counts 1, and so does a
// weight that cannot be read.
double PatternQuery::stepWeight (const PatternNode& child, int64_t cycle, uint32_t seed, double start, double duration)
{
    if (child.kind != Weight)
        return 1.0;
    // A fixed weight is used as stored; only a patterned one passes through the clamp at the end.
    if (child.patternArg1 == nullptr)
        return std::isfinite (child.weight) ? (double) child.weight : 1.0;

    const TakenEvents list (workspace);
    if (list.get() == nullptr)
    {
        overflow = true;
        return 1.0;
    }
    // The operand is read over the whole slot whatever the span, since a weight that changed with
    // the span would move every later step.
    queryChild (child.patternArg1.get(), cycle, seed, *list.get(), start, duration, start, start + duration);
    const PatternEvent* earliest = nullptr;
    // The earliest onset decides, because a list need not be in time order (a Stack appends layer
    // after layer). On a tie the first one found stays.
    for (const auto& event : *list.get())
        if (earliest == nullptr || event.begin < earliest->begin)
            earliest = &event;
    if (earliest == nullptr || std::isnan (earliest->value))
        return 1.0;
    // The lower limit keeps a step from a pattern of zeros or negative numbers at a positive
    // width.
    return std::clamp (earliest->value, 0.1, 64.0);
}

void PatternQuery::queryWeightedSequence (const PatternNodeList& children, int64_t cycle, uint32_t seed, Events& out,
                                          double start, double duration, double spanFrom, double spanTo)
{
    // Weights are stored because no step can be placed until the total of all of them is known,
    // and evaluating a patterned weight twice would cost a second query.
    const TakenNumbers weightRoom (workspace, children.size());
    auto* weights = weightRoom.get();
    if (weights == nullptr)
    {
        overflow = true;
        return;
    }
    double total = 0.0;
    for (size_t i = 0; i < children.size(); ++i)
    {
        const auto w = children[i] != nullptr ? stepWeight (*children[i], cycle, seed, start, duration) : 1.0;
        weights[i] = w;
        total += w;
    }

    double position = 0.0;
    for (size_t i = 0; i < children.size() && ! exhausted(); ++i)
    {
        // Weights 3 and 1 give 0.75 and 0.25 of the slot. When the total is not positive the
        // weights are used undivided, which avoids a division by zero.
        const auto fraction = total > 0.0 ? weights[i] / total : weights[i];
        const PatternNode* child = children[i].get();
        // The weight has already been used, so the wrapper is skipped and its child queried
        // directly. A Weight without children is passed on as it is.
        if (child != nullptr && child->kind == Weight && ! child->children.empty())
            child = child->children.front().get();
        queryChild (child, cycle, seed, out, start + position * duration, fraction * duration, spanFrom, spanTo);
        // The position advances past null steps too, so an empty step still takes up its time.
        position += fraction;
    }
}

// Uses the same three cases as queryScaled, but what it scales is the child list laid out as one
// weighted sequence, which has no node of its own to pass there. The caller gives g as 1 / the
// total weight.
void PatternQuery::queryWeightedAlternate (const PatternNode& node, double g, int64_t cycle, uint32_t seed,
                                           Events& out, double start, double duration, double spanFrom, double spanTo)
{
    if (! (duration > 0.0) || ! (g > 0.0) || ! std::isfinite (g))
        return;

    if (g >= 1.0 && std::abs (g - std::round (g)) < 1e-9)
    {
        // Reached when the weights add up to 1 or less: a total of 0.5 gives g = 2, two whole
        // passes per cycle.
        const auto k = queryNearest (g);
        const auto width = duration / (double) k;
        const auto [first, last] = querySlotRange (k, start, width, spanFrom, spanTo);
        for (auto i = first; i < last && ! exhausted(); ++i)
            queryWeightedSequence (node.children, queryAdd (queryMultiply (cycle, k), i), seed, out,
                                   start + (double) i * width, width, spanFrom, spanTo);
        return;
    }

    const auto a = std::max (spanFrom, start);
    const auto b = std::min (start + duration, spanTo);
    if (! (a < b))
        return;

    const auto inverse = 1.0 / g;
    if (g < 1.0 && std::abs (inverse - std::round (inverse)) < 1e-9)
    {
        // Weights 3 and 1 in cycle 5 give k = 4, q = 1 and offset = 1: the list spans four slots
        // and began one slot ago, so the first child is in the second of its three cycles.
        const auto k = queryNearest (inverse);
        const auto q = queryFloorDiv (cycle, k);
        const auto offset = (double) queryAdd (cycle, -queryMultiply (k, q));
        queryWeightedSequence (node.children, q, seed, out, start - offset * duration, (double) k * duration, a, b);
        return;
    }

    const auto c = (double) cycle;
    // Weights 1.5 and 1 give g = 0.4. In cycle 2 with a slot from 0 to 1, passes 0 and 1 both
    // show: pass 0 began at -2 and ends at 0.5, where pass 1 takes over.
    const auto first = queryToInt64 (std::floor (((a - start) / duration + c) * g));
    const auto last = queryToInt64 (std::ceil (((b - start) / duration + c) * g));
    for (auto i = first; i < last && ! exhausted(); ++i)
    {
        // queryWeightedSequence does not charge for itself, so each pass is counted here to keep a
        // long loop within the budget.
        if (++visits > maxNodeVisitsPerQuery)
        {
            overflow = true;
            return;
        }
        queryWeightedSequence (node.children, i, seed, out, ((double) i / g - c) * duration + start, duration / g, a, b);
    }
}

// Lays the rhythm over the slot and plays the child in each step that is on, with the same cycle
// number every time. It is called with fixed operands or, by queryPatternedEuclid, once per
// operand segment with a narrower span.
void PatternQuery::queryEuclid (const PatternNode& child, int pulses, int steps, int rotation, int64_t cycle,
                                uint32_t seed, Events& out, double start, double duration, double spanFrom,
                                double spanTo)
{
    if (steps <= 0 || pulses == 0)
        return;
    // The cap must come before the room is taken, as the buffer's size depends on it.
    steps = std::min (steps, maxEuclidSteps);

    // The rhythm's steps, then three working rows while it is made.
    const TakenRhythm room (workspace, 4 * (size_t) steps);
    auto* rhythm = room.get();
    if (rhythm == nullptr)
    {
        overflow = true;
        return;
    }
    // Widened to 64 bits before abs, since the smallest int has no positive counterpart in int.
    // More pulses than steps fill every step.
    const auto onsets = std::min ((int64_t) steps, std::abs ((int64_t) pulses));
    // writeEuclidRhythm needs at least one 0 to share out, so a full rhythm is written directly.
    if (onsets < steps)
        writeEuclidRhythm (onsets, steps, rhythm, rhythm + steps);
    else
        std::fill (rhythm, rhythm + steps, (char) 1);

    // Negative pulses swap hits and rests: -3 in 8 turns 10010010 into 01101101.
    if (pulses < 0)
        for (int i = 0; i < steps; ++i)
            rhythm[i] = rhythm[i] != 0 ? 0 : 1;

    // Adding steps before the second remainder makes a negative rotation valid: -1 in 8 becomes 7.
    // Step i reads entry i + shift, so a rotation of 1 turns 10010010 into 00100101, one step
    // earlier.
    const auto shift = rotation != 0 ? ((rotation % steps) + steps) % steps : 0;
    const auto width = duration / (double) steps;
    for (int i = 0; i < steps && ! exhausted(); ++i)
        if (rhythm[(i + shift) % steps] != 0)
            queryChild (&child, cycle, seed, out, start + (double) i * width, width, spanFrom, spanTo);
}

// All layers share n steps per cycle, and each walks its own list without restarting at the cycle,
// so layers of different lengths drift against each other.
void PatternQuery::queryPolymeter (const PatternNode& node, int64_t n, int64_t cycle, uint32_t seed, Events& out,
                                   double start, double duration, double spanFrom, double spanTo)
{
    if (n <= 0)
        return;
    const auto width = duration / (double) n;
    const auto [first, last] = querySlotRange (n, start, width, spanFrom, spanTo);
    for (auto i = first; i < last && ! exhausted(); ++i)
    {
        // Counts steps from cycle 0 onward. With n = 4, cycle 1 and i = 2 this is step 6, which
        // for a layer of 3 is its step 0 in its own cycle 2.
        const auto global = queryAdd (queryMultiply (cycle, n), i);
        for (const auto& layer : node.children)
        {
            // An empty layer must be skipped before the remainder below, which would otherwise
            // divide by zero.
            if (layer == nullptr || layer->children.empty() || exhausted())
                continue;
            const auto m = (int64_t) layer->children.size();
            queryChild (layer->children[(size_t) queryFloorMod (global, m)].get(), queryFloorDiv (global, m), seed,
                        out, start + (double) i * width, width, spanFrom, spanTo);
        }
    }
}

// Cuts the slot wherever an operand's value may change and calls play once per piece with the
// values in force there. Operands that are null use their fallback. The callers pass the piece on
// as a span while keeping the full slot, so the child is seen through a window and does not
// restart in each piece.
template <typename PlaySegment>
void PatternQuery::forEachOperandSegment (const PatternNode* const* operands, const double* fallbacks, int count,
                                          int64_t cycle, uint32_t seed, double start, double duration,
                                          double spanFrom, double spanTo, PlaySegment&& play)
{
    constexpr int maxOperands = 3;
    jassert (count <= maxOperands);
    count = std::min (count, maxOperands);

    const auto end = start + duration;
    // Lists are taken only for operands that exist, hence the optionals. Array elements are
    // destroyed last to first, which is the order in which the workspace needs its lists back.
    std::optional<TakenEvents> operandLists[maxOperands];
    size_t breakPoints = 2;
    for (int o = 0; o < count; ++o)
    {
        if (operands[o] == nullptr)
            continue;
        auto* events = operandLists[o].emplace (workspace).get();
        if (events == nullptr)
        {
            overflow = true;
            return;
        }
        // Queried over the whole slot so that the cuts do not depend on the span.
        queryChild (operands[o], cycle, seed, *events, start, duration, start, end);
        // Each event adds its start and its end to the slot's own two ends, so the buffer taken
        // below has exactly the needed size.
        breakPoints += 2 * events->size();
    }

    const TakenNumbers breakPointRoom (workspace, breakPoints);
    auto* breakpoints = breakPointRoom.get();
    if (breakpoints == nullptr)
    {
        overflow = true;
        return;
    }
    size_t written = 0;
    breakpoints[written++] = start;
    breakpoints[written++] = end;
    for (int o = 0; o < count; ++o)
        if (operandLists[o].has_value())
            for (const auto& event : *operandLists[o]->get())
            {
                // Cuts outside the slot are pulled onto its ends, where they make empty pieces
                // that are skipped later.
                breakpoints[written++] = std::clamp (event.begin, start, end);
                breakpoints[written++] = std::clamp (event.begin + eventSlot (event), start, end);
            }
    // Sorting lets neighbouring entries bound one piece each, within which no operand starts or
    // stops.
    std::sort (breakpoints, breakpoints + written);

    for (size_t i = 0; i + 1 < written; ++i)
    {
        const auto p = breakpoints[i];
        const auto q = breakpoints[i + 1];
        // Drops pieces made by equal or nearly equal cuts, such as one event ending where the next
        // starts. The negation also skips NaN.
        if (! (q - p >= 1e-9))
            continue;

        double values[maxOperands] {};
        bool covered = true;
        for (int o = 0; o < count && covered; ++o)
        {
            if (operands[o] == nullptr)
            {
                values[o] = fallbacks[o];
                continue;
            }
            // The search does not stop at the first match, so with overlapping events the last one
            // in the list decides. The small margins let an event that starts at p count despite
            // rounding, and shut out one that ends there.
            const PatternEvent* cover = nullptr;
            for (const auto& event : *operandLists[o]->get())
                if (event.begin <= p + 1e-9 && p < event.begin + eventSlot (event) - 1e-9)
                    cover = &event;
            // A rest in an operand leaves its piece uncovered, and nothing plays there.
            if (cover == nullptr)
                covered = false;
            else
                values[o] = cover->value;
        }
        const auto from = std::max (p, spanFrom);
        const auto to = std::min (q, spanTo);
        if (covered && from < to)
            play (from, to, values);
    }
}

// With the factor pattern "2 4" in a slot from 0 to 1, the first half shows the child at double
// speed and the second half shows it at four times the speed, both laid out from the slot's start.
void PatternQuery::queryPatternedFast (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                       double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    forEachOperandSegment (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo,
                           [&] (double from, double to, const double* values)
                           {
                               const auto v = values[0];
                               // A factor of 0 or less is silent. The clamp to 1/64..64 limits how
                               // many child cycles one slot can hold.
                               if (v > 0.0)
                                   queryScaled (*node.children.front(), std::clamp (v, 1.0 / 64.0, 64.0), cycle, seed,
                                                out, start, duration, from, to);
                           });
}

void PatternQuery::queryPatternedSlow (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                       double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    forEachOperandSegment (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo,
                           [&] (double from, double to, const double* values)
                           {
                               // The clamp acts on the factor before the reciprocal, so the
                               // resulting speed also stays within 1/64..64.
                               const auto v = values[0];
                               if (v > 0.0)
                                   queryScaled (*node.children.front(), 1.0 / std::clamp (v, 1.0 / 64.0, 64.0), cycle,
                                                seed, out, start, duration, from, to);
                           });
}

void PatternQuery::queryPatternedEuclid (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                         double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get(), node.patternArg2.get(), node.patternArg3.get() };
    // An operand without a pattern keeps the node's fixed number, so pulses can vary while steps
    // and rotation stand still.
    const double fallbacks[] { (double) node.pulses, (double) node.steps, (double) node.rotation };
    forEachOperandSegment (operands, fallbacks, 3, cycle, seed, start, duration, spanFrom, spanTo,
                           [&] (double from, double to, const double* values)
                           {
                               // Rounded to the nearest whole number, halves away from zero: 2.5
                               // pulses become 3 and -2.5 become -3, which keeps the complement
                               // form.
                               const auto pulses = saturateToInt (queryNearest (values[0]));
                               // A negative step count becomes 0, for which queryEuclid plays
                               // nothing.
                               const auto steps = (int) std::clamp (queryNearest (values[1]), (int64_t) 0,
                                                                    (int64_t) maxEuclidSteps);
                               const auto rotation = saturateToInt (queryNearest (values[2]));
                               queryEuclid (*node.children.front(), pulses, steps, rotation, cycle, seed, out, start,
                                            duration, from, to);
                           });
}

void PatternQuery::queryPatternedPolymeter (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                            double start, double duration, double spanFrom, double spanTo)
{
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    forEachOperandSegment (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo,
                           [&] (double from, double to, const double* values)
                           {
                               // The patterned count is rounded; below 1 the piece is silent and
                               // above 128 it is held there. Layers advance by cycle times this
                               // count, so a new count also changes where each layer stands.
                               const auto u = queryNearest (values[0]);
                               if (u >= 1)
                                   queryPolymeter (node, std::min (u, (int64_t) 128), cycle, seed, out, start, duration,
                                                   from, to);
                           });
}

std::vector<PatternEvent> queryEvents (const PatternNode& root, int cycleIndex, double cycleLength, double from,
                                       double to, bool* overflowed)
{
    std::vector<PatternEvent> events;
    queryEvents (root, cycleIndex, cycleLength, from, to, events, overflowed);
    return events;
}

// Fills events with one cycle's onsets in absolute beats. The list is cleared but not released, so
// a caller that queries repeatedly can reuse its capacity.
void queryEvents (const PatternNode& root, int cycleIndex, double cycleLength, double from, double to,
                  std::vector<PatternEvent>& events, bool* overflowed, QueryWorkspace* workspace)
{
    events.clear();
    if (overflowed != nullptr)
        *overflowed = false;
    // A length that is zero, negative or not finite leaves an empty result with the overflow flag
    // already reset.
    if (! (cycleLength > 0.0) || ! std::isfinite (cycleLength))
        return;

    // A workspace is built here only when the caller brings none. It is declared before the query,
    // which refers to it and so must be destroyed first.
    std::optional<QueryWorkspace> ownRoom;
    if (workspace == nullptr)
        workspace = &ownRoom.emplace (&root);

    // The tree is queried as if the cycle began at 0: cycle 3 of length 4 has an offset of 12, so
    // a span from 13 is asked as 1 and an event found at 1 is returned at 13. Random draws thus
    // see the position within the cycle, and the seed tells cycles apart.
    const auto offset = (double) cycleIndex * cycleLength;
    PatternQuery query (*workspace);
    query.queryPattern (root, cycleIndex, (uint32_t) cycleIndex, events, 0.0, cycleLength, from - offset, to - offset);
    for (auto& event : events)
        event.begin += offset;
    if (overflowed != nullptr)
        *overflowed = query.overflowed();
}

// Appends to out without clearing it, and takes and returns times in the caller's own coordinates.
// Whether a limit was hit is not reported.
void queryPattern (const PatternNode& node, int64_t cycle, uint32_t seed, std::vector<PatternEvent>& out,
                   double start, double duration, double spanFrom, double spanTo)
{
    QueryWorkspace room (&node);
    PatternQuery query (room);
    query.queryPattern (node, cycle, seed, out, start, duration, spanFrom, spanTo);
}

float signalValue (unsigned int shape, uint32_t seed, double phase)
{
    // Keeps the fractional part, so the shape repeats every whole phase and -0.25 reads as 0.75. A
    // non-finite phase reads as 0.
    const auto f = std::isfinite (phase) ? phase - std::floor (phase) : 0.0;
    switch (shape)
    {
        case 0: return (float) std::sin (2.0 * juce::MathConstants<double>::pi * f) * 0.5f + 0.5f;
        case 1: return (float) f;
        case 2: return f < 0.5 ? 1.0f : 0.0f;
        case 3: return (float) (f < 0.5 ? 2.0 * f : 2.0 - 2.0 * f);
        // Holds one random value for each sixteenth of the phase: 0.3 falls in step 4, whose start
        // 0.25 gives the hash position 2500.
        case 4: return patternRandom (seed, (int64_t) (std::floor (16.0 * f) * 0.0625 * 10000.0));
        case 5:
        {
            // Random points lie at every eighth of the phase, and the curve between two is eased
            // so that it is flat at both. At 0.3, j is 2 and u is 0.4, which mixes in 0.352 of the
            // way from lo to hi.
            const auto j = std::floor (8.0 * f);
            const auto u = (float) (8.0 * f - j);
            const auto lo = patternRandom (seed, (int64_t) (10000.0 * j));
            const auto hi = patternRandom (seed, (int64_t) (10000.0 * (j + 1.0)));
            return lo + (hi - lo) * u * u * (3.0f - 2.0f * u);
        }
        default: return 0.0f;
    }
}

float valueAt (const PatternNode& root, int cycleIndex, double cycleLength, double position)
{
    std::vector<PatternEvent> events;
    return valueAt (root, cycleIndex, cycleLength, position, events);
}

// Reads a single value at a position. Slow, FastBy, plain sequences and signals are followed
// arithmetically, which keeps a signal continuous instead of sampled once per step; the first node
// of another kind is queried for events and ends the loop.
float valueAt (const PatternNode& root, int cycleIndex, double cycleLength, double position,
               std::vector<PatternEvent>& events, QueryWorkspace* workspace)
{
    const PatternNode* node = &root;
    auto length = cycleLength;
    auto x = position;

    // Every pass descends one level, so the tree's depth bounds the loop; the count is a second guard.
    for (int pass = 0; pass <= maxPatternQueryDepth; ++pass)
    {
        if (! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (x))
            return 0.0f;

        const PatternNode* child = node->children.empty() ? nullptr : node->children.front().get();
        if (node->kind == Slow && child != nullptr)
        {
            const auto f = node->amount > 0.0f ? (double) node->amount : (double) node->repeatCount;
            if (f > 0.0)
            {
                // Slowing stretches the cycle and leaves x alone, so a signal below at factor 4
                // advances at a quarter of the speed.
                length *= f;
                node = child;
                continue;
            }
        }
        else if (node->kind == FastBy && child != nullptr && node->amount > 0.0f)
        {
            // The shorter cycle may end before x; the fmod taken further down wraps the position
            // into it.
            length /= (double) node->amount;
            node = child;
            continue;
        }
        else if (node->kind == Signal)
            return signalValue ((unsigned int) node->shape, (uint32_t) cycleIndex, std::fmod (x, length) / length);
        else if ((node->kind == Sequence || node->kind == Subsequence) && ! node->children.empty()
                 && std::all_of (node->children.begin(), node->children.end(),
                                 [] (const PatternNode::Ptr& c) { return c != nullptr; }))
        {
            const auto k = (int) node->children.size();
            const auto p = std::fmod (x, length);
            // The position in units of steps: with 4 steps, length 1 and x = 0.6 this is 2.4, so
            // step 2 is entered with x = 0.1 and length 0.25.
            const auto scaled = (p / length) * (double) k;
            // The clamp holds a negative position at the first step and a value rounded up to k at
            // the last, so the index is always valid.
            const auto i = std::clamp (truncateToInt (scaled), 0, k - 1);
            x = (length / (double) k) * (scaled - (double) i);
            length /= (double) k;
            node = node->children[(size_t) i].get();
            continue;
        }

        // This pass always returns, so the list is cleared and the workspace set up at most once
        // per call.
        events.clear();
        std::optional<QueryWorkspace> ownRoom;
        if (workspace == nullptr)
            workspace = &ownRoom.emplace (&root);
        PatternQuery query (*workspace);
        // Queries one whole cycle of the node reached, starting at 0, because the nearest onset
        // may lie on either side of the position.
        query.queryPattern (*node, cycleIndex, (uint32_t) cycleIndex, events, 0.0, length, 0.0, length);
        if (events.empty())
            return 0.0f;
        const auto p = std::fmod (x, length);
        // Distance is measured to onsets, not to sounding ranges, so a late position can pick the
        // next event. On a tie the earlier entry in the list stays.
        const PatternEvent* nearest = &events.front();
        for (const auto& event : events)
            if (std::abs (event.begin - p) < std::abs (nearest->begin - p))
                nearest = &event;
        // Ordinary notes carry a decimal value of 0 and are scaled by their number instead: note
        // 64 gives about 0.504.
        if (std::abs (nearest->decimalValue) < 1e-7f)
            return (float) nearest->note / 127.0f;
        return nearest->decimalValue;
    }
    return 0.0f;
}

} // namespace orvel::mininotation
