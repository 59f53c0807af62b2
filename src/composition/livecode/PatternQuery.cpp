#include "composition/livecode/PatternQuery.h"

#include "composition/livecode/MiniNotationNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    if (__builtin_mul_overflow (a, b, &result))
        return (a < 0) != (b < 0) ? queryInt64Min : queryInt64Max;
    return result;
}

int64_t queryAdd (int64_t a, int64_t b) noexcept
{
    int64_t result = 0;
    if (__builtin_add_overflow (a, b, &result))
        return b < 0 ? queryInt64Min : queryInt64Max;
    return result;
}

/** Division rounding toward minus infinity; divisor > 0. */
int64_t queryFloorDiv (int64_t value, int64_t divisor) noexcept
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

/** The remainder of queryFloorDiv, 0 .. divisor - 1; divisor > 0. */
int64_t queryFloorMod (int64_t value, int64_t divisor) noexcept
{
    const auto remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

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
    if (count <= 0 || ! (width > 0.0))
        return { 0, 0 };
    const auto first = queryToInt64 (std::floor ((spanFrom - start) / width)) ;
    const auto last = queryToInt64 (std::ceil ((spanTo - start) / width));
    return { std::clamp (queryAdd (first, -1), (int64_t) 0, count), std::clamp (queryAdd (last, 1), (int64_t) 0, count) };
}

} // namespace

int64_t patternHashPosition (double beats) noexcept
{
    return queryToInt64 (beats * 10000.0);
}

uint32_t patternHash (uint32_t seed, int64_t x) noexcept
{
    const auto low = (uint32_t) ((uint64_t) x & 0xffffffffu);
    return ((seed << 6) + low + (seed >> 2) + 0x9E3779B9u) ^ seed;
}

float patternRandom (uint32_t seed, int64_t x) noexcept
{
    return (float) (patternHash (seed, x) % 10000u) / 10000.0f;
}

void PatternQuery::appendEvent (Events& out, const PatternEvent& event)
{
    if ((int) out.size() >= maxEventsPerQuery)
    {
        overflow = true;
        return;
    }
    out.push_back (event);
}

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
    if (depth >= maxPatternQueryDepth)
        return;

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
            if (spanFrom <= start && start < spanTo)
            {
                PatternEvent event;
                event.begin = start;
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
            const auto width = duration / (double) n;
            const auto [first, last] = querySlotRange (n, start, width, spanFrom, spanTo);
            for (auto i = first; i < last && ! exhausted(); ++i)
                queryChild (children[(size_t) i].get(), cycle, seed, out, start + (double) i * width, width,
                            spanFrom, spanTo);
            break;
        }

        case Fast:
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
                for (const auto& c : children)
                    total += (c != nullptr && c->kind == Weight && std::isfinite (c->weight)) ? (double) c->weight : 1.0;
                if (total > 0.0)
                    queryWeightedAlternate (node, 1.0 / total, cycle, seed, out, start, duration, spanFrom, spanTo);
                break;
            }
            const auto n = (int64_t) children.size();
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
            if (node.probability > patternRandom (seed, patternHashPosition (start)))
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            break;

        case RandomChoice:
            if (! children.empty())
            {
                const auto pick = patternHash (seed, patternHashPosition (start)) % (uint32_t) children.size();
                queryChild (children[pick].get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Weight:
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
            Events inner;
            queryChild (child, cycle, seed, inner, start, duration, start, start + duration);
            for (auto event : inner)
            {
                event.begin = std::max (start, start + duration - (event.begin - start) - eventSlot (event));
                if (spanFrom <= event.begin && event.begin < spanTo)
                    appendEvent (out, event);
            }
            break;
        }

        case Off:
            queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            if (std::isfinite (node.amount))
                queryChild (child, cycle, seed, out, start + (double) node.amount * duration, duration, spanFrom, spanTo);
            break;

        case DegradeBy:
        {
            Events inner;
            queryChild (child, cycle, seed, inner, start, duration, spanFrom, spanTo);
            for (const auto& event : inner)
                if (patternRandom (seed, patternHashPosition (event.begin)) >= node.amount)
                    appendEvent (out, event);
            break;
        }

        case Every:
            if (node.repeatCount <= 0)
                break;
            if (queryFloorMod (cycle, node.repeatCount) != 0 || node.transformation.isEmpty())
                queryChild (child, cycle, seed, out, start, duration, spanFrom, spanTo);
            else
            {
                const auto transformed = transformedChild (node);
                queryChild (transformed.get(), cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case Signal:
            if (spanFrom <= start && start < spanTo)
            {
                const auto v = signalValue ((unsigned int) node.shape, seed, duration > 0.0 ? start / duration : 0.0);
                PatternEvent event;
                event.begin = start;
                event.duration = 0.9 * duration;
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
                const auto n = node.stepsPerCycle > 0 ? (int64_t) node.stepsPerCycle
                                                      : (child != nullptr ? (int64_t) child->children.size() : 0);
                queryPolymeter (node, n, cycle, seed, out, start, duration, spanFrom, spanTo);
            }
            break;

        case SometimesBy:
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
            Events mask, values;
            queryChild (children[0].get(), cycle, seed, mask, start, duration, start, start + duration);
            queryChild (children[1].get(), cycle, seed, values, start, duration, start, start + duration);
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

void PatternQuery::queryScaled (const PatternNode& child, double g, int64_t cycle, uint32_t seed, Events& out,
                                double start, double duration, double spanFrom, double spanTo)
{
    if (! (duration > 0.0) || ! (g > 0.0) || ! std::isfinite (g))
        return;

    if (g >= 1.0 && std::abs (g - std::round (g)) < 1e-9)
    {
        const auto k = queryNearest (g);
        const auto width = duration / (double) k;
        const auto [first, last] = querySlotRange (k, start, width, spanFrom, spanTo);
        for (auto i = first; i < last && ! exhausted(); ++i)
            queryChild (&child, queryAdd (queryMultiply (cycle, k), i), seed, out, start + (double) i * width, width,
                        spanFrom, spanTo);
        return;
    }

    const auto a = std::max (spanFrom, start);
    const auto b = std::min (start + duration, spanTo);
    if (! (a < b))
        return;

    const auto inverse = 1.0 / g;
    if (g < 1.0 && std::abs (inverse - std::round (inverse)) < 1e-9)
    {
        const auto k = queryNearest (inverse);
        const auto q = queryFloorDiv (cycle, k);
        const auto offset = (double) queryAdd (cycle, -queryMultiply (k, q));
        queryChild (&child, q, seed, out, start - offset * duration, (double) k * duration, a, b);
        return;
    }

    const auto c = (double) cycle;
    const auto first = queryToInt64 (std::floor (((a - start) / duration + c) * g));
    const auto last = queryToInt64 (std::ceil (((b - start) / duration + c) * g));
    for (auto i = first; i < last && ! exhausted(); ++i)
        queryChild (&child, i, seed, out, ((double) i / g - c) * duration + start, duration / g, a, b);
}

double PatternQuery::stepWeight (const PatternNode& child, int64_t cycle, uint32_t seed, double start, double duration)
{
    if (child.kind != Weight)
        return 1.0;
    if (child.patternArg1 == nullptr)
        return std::isfinite (child.weight) ? (double) child.weight : 1.0;

    Events events;
    queryChild (child.patternArg1.get(), cycle, seed, events, start, duration, start, start + duration);
    const PatternEvent* earliest = nullptr;
    for (const auto& event : events)
        if (earliest == nullptr || event.begin < earliest->begin)
            earliest = &event;
    if (earliest == nullptr || std::isnan (earliest->value))
        return 1.0;
    return std::clamp (earliest->value, 0.1, 64.0);
}

void PatternQuery::queryWeightedSequence (const PatternNodeList& children, int64_t cycle, uint32_t seed, Events& out,
                                          double start, double duration, double spanFrom, double spanTo)
{
    std::vector<double> weights;
    weights.reserve (children.size());
    double total = 0.0;
    for (const auto& child : children)
    {
        const auto w = child != nullptr ? stepWeight (*child, cycle, seed, start, duration) : 1.0;
        weights.push_back (w);
        total += w;
    }

    double position = 0.0;
    for (size_t i = 0; i < children.size() && ! exhausted(); ++i)
    {
        const auto fraction = total > 0.0 ? weights[i] / total : weights[i];
        const PatternNode* child = children[i].get();
        if (child != nullptr && child->kind == Weight && ! child->children.empty())
            child = child->children.front().get();
        queryChild (child, cycle, seed, out, start + position * duration, fraction * duration, spanFrom, spanTo);
        position += fraction;
    }
}

void PatternQuery::queryWeightedAlternate (const PatternNode& node, double g, int64_t cycle, uint32_t seed,
                                           Events& out, double start, double duration, double spanFrom, double spanTo)
{
    if (! (duration > 0.0) || ! (g > 0.0) || ! std::isfinite (g))
        return;

    if (g >= 1.0 && std::abs (g - std::round (g)) < 1e-9)
    {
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
        const auto k = queryNearest (inverse);
        const auto q = queryFloorDiv (cycle, k);
        const auto offset = (double) queryAdd (cycle, -queryMultiply (k, q));
        queryWeightedSequence (node.children, q, seed, out, start - offset * duration, (double) k * duration, a, b);
        return;
    }

    const auto c = (double) cycle;
    const auto first = queryToInt64 (std::floor (((a - start) / duration + c) * g));
    const auto last = queryToInt64 (std::ceil (((b - start) / duration + c) * g));
    for (auto i = first; i < last && ! exhausted(); ++i)
    {
        if (++visits > maxNodeVisitsPerQuery)
        {
            overflow = true;
            return;
        }
        queryWeightedSequence (node.children, i, seed, out, ((double) i / g - c) * duration + start, duration / g, a, b);
    }
}

void PatternQuery::queryEuclid (const PatternNode& child, int pulses, int steps, int rotation, int64_t cycle,
                                uint32_t seed, Events& out, double start, double duration, double spanFrom,
                                double spanTo)
{
    if (steps <= 0 || pulses == 0)
        return;
    steps = std::min (steps, 4096);

    const auto onsets = std::min ((int64_t) steps, std::abs ((int64_t) pulses));
    std::vector<char> rhythm;
    rhythm.reserve ((size_t) steps);
    if (onsets < steps)
    {
        std::vector<std::vector<char>> groups ((size_t) steps);
        for (int i = 0; i < steps; ++i)
            groups[(size_t) i].push_back (i < onsets ? 1 : 0);
        auto ones = onsets;
        auto rest = (int64_t) steps - onsets;
        while (rest > 1)
        {
            const auto k = std::min (ones, rest);
            for (int64_t j = 0; j < k; ++j)
            {
                const auto& tail = groups[groups.size() - 1 - (size_t) j];
                auto& head = groups[(size_t) j];
                head.insert (head.end(), tail.begin(), tail.end());
            }
            groups.resize (groups.size() - (size_t) k);
            const auto larger = std::max (ones, rest);
            ones = k;
            rest = larger - k;
        }
        for (const auto& group : groups)
            rhythm.insert (rhythm.end(), group.begin(), group.end());
    }
    else
        rhythm.assign ((size_t) steps, 1);

    if (pulses < 0)
        for (auto& position : rhythm)
            position = position != 0 ? 0 : 1;

    const auto shift = rotation != 0 ? ((rotation % steps) + steps) % steps : 0;
    const auto width = duration / (double) steps;
    for (int i = 0; i < steps && ! exhausted(); ++i)
        if (rhythm[(size_t) ((i + shift) % steps)] != 0)
            queryChild (&child, cycle, seed, out, start + (double) i * width, width, spanFrom, spanTo);
}

void PatternQuery::queryPolymeter (const PatternNode& node, int64_t n, int64_t cycle, uint32_t seed, Events& out,
                                   double start, double duration, double spanFrom, double spanTo)
{
    if (n <= 0)
        return;
    const auto width = duration / (double) n;
    const auto [first, last] = querySlotRange (n, start, width, spanFrom, spanTo);
    for (auto i = first; i < last && ! exhausted(); ++i)
    {
        const auto global = queryAdd (queryMultiply (cycle, n), i);
        for (const auto& layer : node.children)
        {
            if (layer == nullptr || layer->children.empty() || exhausted())
                continue;
            const auto m = (int64_t) layer->children.size();
            queryChild (layer->children[(size_t) queryFloorMod (global, m)].get(), queryFloorDiv (global, m), seed,
                        out, start + (double) i * width, width, spanFrom, spanTo);
        }
    }
}

std::vector<PatternQuery::Segment> PatternQuery::operandSegments (const PatternNode* const* operands,
                                                                  const double* fallbacks, int count, int64_t cycle,
                                                                  uint32_t seed, double start, double duration,
                                                                  double spanFrom, double spanTo)
{
    const auto end = start + duration;
    std::vector<Events> operandEvents ((size_t) count);
    std::vector<double> breakpoints { start, end };
    for (int o = 0; o < count; ++o)
    {
        if (operands[o] == nullptr)
            continue;
        queryChild (operands[o], cycle, seed, operandEvents[(size_t) o], start, duration, start, end);
        for (const auto& event : operandEvents[(size_t) o])
        {
            breakpoints.push_back (std::clamp (event.begin, start, end));
            breakpoints.push_back (std::clamp (event.begin + eventSlot (event), start, end));
        }
    }
    std::sort (breakpoints.begin(), breakpoints.end());

    std::vector<Segment> segments;
    for (size_t i = 0; i + 1 < breakpoints.size(); ++i)
    {
        const auto p = breakpoints[i];
        const auto q = breakpoints[i + 1];
        if (! (q - p >= 1e-9))
            continue;

        Segment segment { std::max (p, spanFrom), std::min (q, spanTo), {} };
        bool covered = true;
        for (int o = 0; o < count && covered; ++o)
        {
            if (operands[o] == nullptr)
            {
                segment.values.push_back (fallbacks[o]);
                continue;
            }
            const PatternEvent* cover = nullptr;
            for (const auto& event : operandEvents[(size_t) o])
                if (event.begin <= p + 1e-9 && p < event.begin + eventSlot (event) - 1e-9)
                    cover = &event;
            if (cover == nullptr)
                covered = false;
            else
                segment.values.push_back (cover->value);
        }
        if (covered && segment.from < segment.to)
            segments.push_back (std::move (segment));
    }
    return segments;
}

void PatternQuery::queryPatternedFast (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                       double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    for (const auto& segment : operandSegments (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo))
    {
        const auto v = segment.values[0];
        if (v > 0.0)
            queryScaled (*node.children.front(), std::clamp (v, 1.0 / 64.0, 64.0), cycle, seed, out, start, duration,
                         segment.from, segment.to);
    }
}

void PatternQuery::queryPatternedSlow (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                       double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    for (const auto& segment : operandSegments (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo))
    {
        const auto v = segment.values[0];
        if (v > 0.0)
            queryScaled (*node.children.front(), 1.0 / std::clamp (v, 1.0 / 64.0, 64.0), cycle, seed, out, start,
                         duration, segment.from, segment.to);
    }
}

void PatternQuery::queryPatternedEuclid (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                         double start, double duration, double spanFrom, double spanTo)
{
    if (node.children.empty() || node.children.front() == nullptr)
        return;
    const PatternNode* operands[] { node.patternArg1.get(), node.patternArg2.get(), node.patternArg3.get() };
    const double fallbacks[] { (double) node.pulses, (double) node.steps, (double) node.rotation };
    for (const auto& segment : operandSegments (operands, fallbacks, 3, cycle, seed, start, duration, spanFrom, spanTo))
    {
        const auto pulses = saturateToInt (queryNearest (segment.values[0]));
        const auto steps = (int) std::clamp (queryNearest (segment.values[1]), (int64_t) 0, (int64_t) 4096);
        const auto rotation = saturateToInt (queryNearest (segment.values[2]));
        queryEuclid (*node.children.front(), pulses, steps, rotation, cycle, seed, out, start, duration,
                     segment.from, segment.to);
    }
}

void PatternQuery::queryPatternedPolymeter (const PatternNode& node, int64_t cycle, uint32_t seed, Events& out,
                                            double start, double duration, double spanFrom, double spanTo)
{
    const PatternNode* operands[] { node.patternArg1.get() };
    const double fallbacks[] { 0.0 };
    for (const auto& segment : operandSegments (operands, fallbacks, 1, cycle, seed, start, duration, spanFrom, spanTo))
    {
        const auto u = queryNearest (segment.values[0]);
        if (u < 1)
            continue;
        queryPolymeter (node, std::min (u, (int64_t) 128), cycle, seed, out, start, duration, segment.from, segment.to);
    }
}

std::vector<PatternEvent> queryEvents (const PatternNode& root, int cycleIndex, double cycleLength, double from,
                                       double to, bool* overflowed)
{
    std::vector<PatternEvent> events;
    queryEvents (root, cycleIndex, cycleLength, from, to, events, overflowed);
    return events;
}

void queryEvents (const PatternNode& root, int cycleIndex, double cycleLength, double from, double to,
                  std::vector<PatternEvent>& events, bool* overflowed)
{
    events.clear();
    if (overflowed != nullptr)
        *overflowed = false;
    if (! (cycleLength > 0.0) || ! std::isfinite (cycleLength))
        return;

    const auto offset = (double) cycleIndex * cycleLength;
    PatternQuery query;
    query.queryPattern (root, cycleIndex, (uint32_t) cycleIndex, events, 0.0, cycleLength, from - offset, to - offset);
    for (auto& event : events)
        event.begin += offset;
    if (overflowed != nullptr)
        *overflowed = query.overflowed();
}

void queryPattern (const PatternNode& node, int64_t cycle, uint32_t seed, std::vector<PatternEvent>& out,
                   double start, double duration, double spanFrom, double spanTo)
{
    PatternQuery query;
    query.queryPattern (node, cycle, seed, out, start, duration, spanFrom, spanTo);
}

float signalValue (unsigned int shape, uint32_t seed, double phase)
{
    const auto f = std::isfinite (phase) ? phase - std::floor (phase) : 0.0;
    switch (shape)
    {
        case 0: return (float) std::sin (2.0 * juce::MathConstants<double>::pi * f) * 0.5f + 0.5f;
        case 1: return (float) f;
        case 2: return f < 0.5 ? 1.0f : 0.0f;
        case 3: return (float) (f < 0.5 ? 2.0 * f : 2.0 - 2.0 * f);
        case 4: return patternRandom (seed, (int64_t) (std::floor (16.0 * f) * 0.0625 * 10000.0));
        case 5:
        {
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

float valueAt (const PatternNode& root, int cycleIndex, double cycleLength, double position,
               std::vector<PatternEvent>& events)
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
                length *= f;
                node = child;
                continue;
            }
        }
        else if (node->kind == FastBy && child != nullptr && node->amount > 0.0f)
        {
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
            const auto scaled = (p / length) * (double) k;
            const auto i = std::clamp (truncateToInt (scaled), 0, k - 1);
            x = (length / (double) k) * (scaled - (double) i);
            length /= (double) k;
            node = node->children[(size_t) i].get();
            continue;
        }

        events.clear();
        PatternQuery query;
        query.queryPattern (*node, cycleIndex, (uint32_t) cycleIndex, events, 0.0, length, 0.0, length);
        if (events.empty())
            return 0.0f;
        const auto p = std::fmod (x, length);
        const PatternEvent* nearest = &events.front();
        for (const auto& event : events)
            if (std::abs (event.begin - p) < std::abs (nearest->begin - p))
                nearest = &event;
        if (std::abs (nearest->decimalValue) < 1e-7f)
            return (float) nearest->note / 127.0f;
        return nearest->decimalValue;
    }
    return 0.0f;
}

} // namespace orvel::mininotation
