/*
 * Builds the nodes of a pattern tree and measures finished trees. The makers go through three
 * file-local helpers that set the kind and hand over the children, then write just the fields
 * their kind needs, so the rest keep the struct defaults. applyTransformation wraps an existing
 * subtree in one such node, and transformedChild falls back on it when a node has no ready second
 * child. The two measuring functions walk the shared graph by node address: one remembers an event
 * estimate per node, the other gathers the set of nodes seen.
 */
#include "composition/livecode/PatternNode.h"

#include "composition/livecode/MiniNotationNumbers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace orvel::mininotation
{

namespace
{

PatternNode::Ptr makePatternNode (int kind)
{
    auto node = std::make_shared<PatternNode>();
    node->kind = kind;
    return node;
}

// The child is stored even when it is null, so children then holds one empty entry. Readers must
// test the pointer as well as the size.
PatternNode::Ptr makePatternNodeOver (int kind, PatternNode::Ptr child)
{
    auto node = makePatternNode (kind);
    node->children.push_back (std::move (child));
    return node;
}

PatternNode::Ptr makePatternNodeWith (int kind, PatternNodeList& children)
{
    auto node = makePatternNode (kind);
    node->children = std::move (children);
    // The clear makes the caller's list empty by rule, not by whatever state the move happens to
    // leave, so a parser can go on filling the same list.
    children.clear();
    return node;
}

/** A factor's repeat count: the factor truncated when that is 2 or more, else 1. */
int repeatCountOfFactor (double factor) noexcept
{
    // For example 2.7 gives 2, while 1.9 and 0.5 both give 1.
    const auto whole = truncateToInt (factor);
    return whole >= 2 ? whole : 1;
}

/** Event counts are kept in 64 bits and brought back into the int range after every step. */
int64_t clampEventCount (int64_t count) noexcept
{
    return saturateToInt (count);
}

int64_t multiplyEventCounts (int64_t a, int64_t b) noexcept
{
    // Both factors lie within the int range, so the product fits 64 bits.
    return clampEventCount (clampEventCount (a) * clampEventCount (b));
}

/** Counts events per cycle with each node counted once: a repeated step is several references to
    one node, so a walk of every reference would cost the product of the repeat counts. A node's
    count is its events at multiplier 1; the count of a reference scaled by m is m times that, as
    every count and factor is non-negative and saturates at the int range. */
class EventCounter
{
public:
    // Looks the node up by address first, so a step referenced eight times is walked once and the
    // other seven references cost one lookup each. A null node counts 0.
    int64_t count (const PatternNode* node)
    {
        if (node == nullptr)
            return 0;
        if (const auto known = counted.find (node); known != counted.end())
            return known->second;
        // The recursion may insert into the map and rehash it, so the result is computed first and
        // no iterator is held across the call.
        const auto result = countNode (*node);
        counted.emplace (node, result);
        return result;
    }

private:
    int64_t countNode (const PatternNode& node)
    {
        const auto& children = node.children;
        // Null for an empty list and also for a list whose first entry is null; the wrapper kinds
        // test this one pointer for both cases.
        const auto first = children.empty() ? nullptr : children.front().get();
        const auto sumOfChildren = [this, &children]
        {
            int64_t sum = 0;
            for (const auto& child : children)
                sum = clampEventCount (sum + count (child.get()));
            return sum;
        };

        switch (node.kind)
        {
            case Note:
            case Signal:
                return 1;

            case Sequence:
            case Subsequence:
            case Stack:
            case RandomChoice:
                return sumOfChildren();

            case Fast:
            {
                if (first == nullptr)
                    return 0;
                // A positive amount wins over repeatCount. The integer maker leaves amount at 0
                // and so takes the path below. With rounding, 2.5 counts as 2 and 3.5 as 4; a
                // factor of 0.5 rounds to 0 and is raised to 1.
                if (node.amount > 0.0f)
                {
                    // Halves round to even (the default rounding mode).
                    auto rounded = truncateToInt (std::nearbyint ((double) node.amount));
                    return multiplyEventCounts (rounded < 2 ? 1 : rounded, count (first));
                }
                return multiplyEventCounts (node.repeatCount, count (first));
            }

            case Slow:
            {
                if (first == nullptr)
                    return 0;
                const auto childCount = count (first);
                // Unlike Fast, the factor is truncated here: 2.7 divides by 2. Raising the divisor
                // to at least 1 also rules out a division by zero.
                auto divisor = (int64_t) (node.amount > 0.0f ? truncateToInt ((double) node.amount) : node.repeatCount);
                if (divisor < 2)
                    divisor = 1;
                const auto slowed = childCount / divisor;
                // The estimate is held at 1 or more: 3 events slowed by 4 divide to 0 and count as
                // 1, and so does a child that itself counts 0.
                return slowed < 2 ? 1 : slowed;
            }

            case Alternate:
                if (children.empty())
                    return 0;
                // One child plays per cycle, so the estimate is the whole-number average: children
                // of 1, 2 and 4 events give 7 / 3 = 2.
                return sumOfChildren() / (int64_t) children.size();

            case Euclid:
            {
                if (first == nullptr)
                    return 0;
                int64_t pulses = node.pulses;
                // Negative pulses stand for the complement, which has steps minus that many
                // onsets: -3 in 8 steps counts 5. The floor of 0 covers -10 in 8.
                if (pulses < 0)
                    pulses = std::max<int64_t> (0, pulses + node.steps);
                // Patterned pulses or steps are known only when the operand is queried, so the
                // child is then counted once without a pulse factor.
                if (node.patternArg1 != nullptr || node.patternArg2 != nullptr)
                    return count (first);
                return multiplyEventCounts (pulses, count (first));
            }

            case FastBy:
            {
                if (first == nullptr)
                    return 0;
                const auto factor = truncateToInt ((double) node.amount);
                return multiplyEventCounts (count (first), factor < 2 ? 1 : factor);
            }

            case Off:
                if (first == nullptr)
                    return 0;
                return multiplyEventCounts (2, count (first));

            case Polymeter:
            {
                if (first == nullptr)
                    return 0;
                // Each layer is taken to give one event per step, whatever the step contains:
                // layers of 3 and 2 steps with no explicit step count give 3 x 2 = 6. The layers
                // are not walked.
                const auto stepsPerCycle = node.stepsPerCycle > 0 ? (int64_t) node.stepsPerCycle : (int64_t) first->children.size();
                return multiplyEventCounts (stepsPerCycle, (int64_t) children.size());
            }

            case Struct:
                // The events come from the second child; the first is a mask that only lets them
                // through, so it adds nothing to the count.
                return children.size() < 2 ? 0 : count (children[1].get());

            case Degrade:
            case Weight:
            case Rev:
            case DegradeBy:
            case Every:
            case SometimesBy:
            case WhenMod:
                return count (first);

            case Rest:
            default:
                return 0;
        }
    }

    // Keys are bare addresses, so the tree must stay alive while the counter is in use.
    std::unordered_map<const PatternNode*, int64_t> counted;
};

} // namespace

PatternNode::Ptr createNote (int note, float velocity)
{
    auto node = makePatternNode (Note);
    // The number is stored twice: note is the integer pitch, while value is what a pattern used as
    // an operand reads, as in a patterned Fast factor.
    node->note = note;
    node->velocity = velocity;
    node->value = note;
    return node;
}

PatternNode::Ptr createRest()                                   { return makePatternNode (Rest); }
PatternNode::Ptr createSequence (PatternNodeList& children)     { return makePatternNodeWith (Sequence, children); }
PatternNode::Ptr createSubsequence (PatternNodeList& children)  { return makePatternNodeWith (Subsequence, children); }
PatternNode::Ptr createAlternate (PatternNodeList& children)    { return makePatternNodeWith (Alternate, children); }
PatternNode::Ptr createStack (PatternNodeList& layers)          { return makePatternNodeWith (Stack, layers); }
PatternNode::Ptr createRandomChoice (PatternNodeList& children) { return makePatternNodeWith (RandomChoice, children); }

// Leaves amount at 0, which is how the query and the counter know to use repeatCount instead.
PatternNode::Ptr createFast (PatternNode::Ptr child, int repeatCount)
{
    auto node = makePatternNodeOver (Fast, std::move (child));
    node->repeatCount = repeatCount;
    return node;
}

// Stores the exact factor as well as a whole fallback. A positive factor is used as it is; for 0
// or a negative one readers fall back to repeatCount, which is then 1, so the child plays at its
// own speed.
PatternNode::Ptr createFast (PatternNode::Ptr child, float factor)
{
    auto node = makePatternNodeOver (Fast, std::move (child));
    node->amount = factor;
    node->repeatCount = repeatCountOfFactor (factor);
    return node;
}

PatternNode::Ptr createSlow (PatternNode::Ptr child, int repeatCount)
{
    auto node = makePatternNodeOver (Slow, std::move (child));
    node->repeatCount = repeatCount;
    return node;
}

PatternNode::Ptr createSlow (PatternNode::Ptr child, float factor)
{
    auto node = makePatternNodeOver (Slow, std::move (child));
    node->amount = factor;
    node->repeatCount = repeatCountOfFactor (factor);
    return node;
}

// The numbers are stored as given. Negative pulses, oversized step counts and rotations outside
// the step range are dealt with when the node is queried.
PatternNode::Ptr createEuclid (PatternNode::Ptr child, int pulses, int steps, int rotation)
{
    auto node = makePatternNodeOver (Euclid, std::move (child));
    node->pulses = pulses;
    node->steps = steps;
    node->rotation = rotation;
    return node;
}

PatternNode::Ptr createDegrade (PatternNode::Ptr child, float probability)
{
    auto node = makePatternNodeOver (Degrade, std::move (child));
    node->probability = probability;
    return node;
}

PatternNode::Ptr createWeight (PatternNode::Ptr child, float weight)
{
    auto node = makePatternNodeOver (Weight, std::move (child));
    node->weight = weight;
    return node;
}

PatternNode::Ptr createFastBy (PatternNode::Ptr child, float factor)
{
    auto node = makePatternNodeOver (FastBy, std::move (child));
    node->amount = factor;
    return node;
}

PatternNode::Ptr createRev (PatternNode::Ptr child)
{
    return makePatternNodeOver (Rev, std::move (child));
}

// The offset is a fraction of the node's slot, not a number of beats: 0.25 in a slot of 2 beats
// moves the second copy by half a beat.
PatternNode::Ptr createOff (PatternNode::Ptr child, float offset)
{
    auto node = makePatternNodeOver (Off, std::move (child));
    node->amount = offset;
    return node;
}

// The probability here is the chance of dropping an event, the reverse of createDegrade, where it
// is the chance of keeping the child.
PatternNode::Ptr createDegradeBy (PatternNode::Ptr child, float probability)
{
    auto node = makePatternNodeOver (DegradeBy, std::move (child));
    // A NaN probability fails both comparisons of the clamp; it drops nothing.
    node->amount = std::isnan (probability) ? 0.0f : juce::jlimit (0.0f, 1.0f, probability);
    return node;
}

// Only the text is stored. The transformed form is made by transformedChild when a cycle needs it,
// and the period shares the repeatCount field with Fast and Slow.
PatternNode::Ptr createEvery (PatternNode::Ptr child, int period, const juce::String& transformation)
{
    auto node = makePatternNodeOver (Every, std::move (child));
    node->repeatCount = period;
    node->transformation = transformation;
    return node;
}

PatternNode::Ptr createSignal (int shape)
{
    auto node = makePatternNode (Signal);
    node->shape = shape;
    return node;
}

// Each inner list is emptied by the Sequence that takes it, but stepLists itself keeps its length.
PatternNode::Ptr createPolymeter (std::vector<PatternNodeList>& stepLists, int stepsPerCycle)
{
    auto node = makePatternNode (Polymeter);
    node->stepsPerCycle = stepsPerCycle;
    for (auto& steps : stepLists)
        node->children.push_back (createSequence (steps));
    return node;
}

PatternNode::Ptr createSometimesBy (PatternNode::Ptr child, const juce::String& transformation, float probability)
{
    auto node = makePatternNodeOver (SometimesBy, std::move (child));
    node->probability = probability;
    node->transformation = transformation;
    return node;
}

PatternNode::Ptr createWhenMod (PatternNode::Ptr child, int modulus, int threshold, const juce::String& transformation)
{
    auto node = makePatternNodeOver (WhenMod, std::move (child));
    node->modulus = modulus;
    node->threshold = threshold;
    node->transformation = transformation;
    return node;
}

// The order is a contract: the query reads child 0 as the mask and child 1 as the values.
PatternNode::Ptr createStruct (PatternNode::Ptr mask, PatternNode::Ptr values)
{
    auto node = makePatternNode (Struct);
    node->children.push_back (std::move (mask));
    node->children.push_back (std::move (values));
    return node;
}

PatternNode::Ptr applyTransformation (const juce::String& transformation, PatternNode::Ptr tree)
{
    // Splits at the first space: "fast 2" gives the word "fast" and the argument 2, while "rev"
    // has no space and is the whole word.
    const auto space = transformation.indexOfChar (' ');
    const auto word = space < 0 ? transformation : transformation.substring (0, space);
    const bool hasArgument = space >= 0;
    // Literal texts of any length read within the literal range, never as infinity.
    const auto argument = hasArgument ? limitLiteral (transformation.substring (space + 1).getDoubleValue()) : 0.0;

    if (word == "rev")
        return createRev (std::move (tree));

    // An explicit 0 is kept here, so "degradeBy 0" drops nothing; only a missing argument gives
    // 0.5.
    if (word == "degrade" || word == "degradeBy")
        return createDegradeBy (std::move (tree), hasArgument ? (float) argument : 0.5f);

    // A speed factor must be positive, so a missing, zero or negative argument becomes 2. It is
    // held as a float, which makes createSlow pick the overload that sets amount: "slow 0.5"
    // stores 0.5, not a truncated 0.
    const auto factor = hasArgument && argument > 0.0 ? (float) argument : 2.0f;

    if (word == "fast")
        return createFastBy (std::move (tree), factor);

    if (word == "slow")
        return createSlow (std::move (tree), factor);

    if (word == "off")
        return createOff (std::move (tree), hasArgument ? (float) argument : 0.125f);

    return tree;
}

PatternNode::Ptr transformedChild (const PatternNode& node)
{
    // A second child is taken as the ready-made transformed form, so the text is not read at all.
    if (node.children.size() > 1)
        return node.children[1];
    if (node.children.empty())
        return {};
    // This path builds a new wrapper node on every call, and only the returned pointer keeps it
    // alive. The subtree below it is shared.
    return applyTransformation (node.transformation, node.children.front());
}

int countEventsPerCycle (const PatternNode::Ptr& root)
{
    return saturateToInt (EventCounter().count (root.get()));
}

int64_t countDistinctNodes (const PatternNode::Ptr& root)
{
    std::unordered_set<const PatternNode*> seen;
    // An explicit stack replaces recursion, so a deeply nested tree cannot exhaust the call stack.
    std::vector<const PatternNode*> toVisit { root.get() };
    while (! toVisit.empty())
    {
        const auto* node = toVisit.back();
        toVisit.pop_back();
        // A failed insert means the node was reached before through another reference, so its
        // children are not pushed again: a step repeated three times adds 1.
        if (node == nullptr || ! seen.insert (node).second)
            continue;
        for (const auto& child : node->children)
            toVisit.push_back (child.get());
        for (const auto* operand : { node->patternArg1.get(), node->patternArg2.get(), node->patternArg3.get() })
            toVisit.push_back (operand);
    }
    return (int64_t) seen.size();
}

} // namespace orvel::mininotation
