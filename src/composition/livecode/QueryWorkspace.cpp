/*
 * Works out how much scratch room one query of a pattern tree can need, reserves it, and lends it
 * out during the query. sizeFor gets the needs from NeedsCounter, which adds what ownNeeds reports
 * for a node to the largest needs found below it. Lists, numbers and rhythm steps are three
 * separate stacks, each a vector plus a count of what is taken. Returning only lowers the count,
 * so room has to come back in the reverse order of taking, and sizeFor may run only while all
 * three counts are zero.
 */
#include "composition/livecode/QueryWorkspace.h"

#include "composition/livecode/PatternQuery.h"

#include <algorithm>
#include <unordered_map>

namespace orvel::mininotation
{

namespace
{

/** Break points of patterned operands: both ends of the slot and two per operand event. */
constexpr int64_t breakPointsFor (int64_t operands) noexcept
{
    return 2 + 2 * operands * (int64_t) maxEventsPerQuery;
}

/** Euclidean rhythms keep their steps while their child plays, and three working rows while they are made. */
constexpr int64_t euclidRhythmSteps (int64_t steps) noexcept
{
    return 4 * std::clamp (steps, (int64_t) 0, (int64_t) maxEuclidSteps);
}

bool hasWeightedStep (const PatternNode& node) noexcept
{
    return std::any_of (node.children.begin(), node.children.end(),
                        [] (const PatternNode::Ptr& child) { return child != nullptr && child->kind == Weight; });
}

/** What a query asks for at one node, besides what the nodes it reaches ask for. */
QueryWorkspace::Needs ownNeeds (const PatternNode& node) noexcept
{
    QueryWorkspace::Needs needs;
    const auto patterned = node.patternArg1 != nullptr || node.patternArg2 != nullptr || node.patternArg3 != nullptr;
    switch (node.kind)
    {
        case Rev:
        case DegradeBy:
            needs.lists = 1;
            break;
        case Struct:
            needs.lists = 2;
            break;
        case Sequence:
        case Subsequence:
        case Alternate:
            // One weighted child is enough to claim a number for every child: three children with
            // one Weight among them ask for one list and three numbers.
            if (hasWeightedStep (node))
            {
                needs.lists = 1;
                needs.numbers = (int64_t) node.children.size();
            }
            break;
        case Fast:
        case Slow:
        case Polymeter:
            if (node.patternArg1 != nullptr)
            {
                needs.lists = 1;
                needs.numbers = breakPointsFor (1);
            }
            break;
        case Euclid:
            if (patterned)
            {
                needs.lists = 3;
                needs.numbers = breakPointsFor (3);
                // Operands get their values only when the pattern plays, so node.steps cannot be
                // relied on here and the largest rhythm is reserved.
                needs.rhythmSteps = euclidRhythmSteps (maxEuclidSteps);
            }
            else
                needs.rhythmSteps = euclidRhythmSteps (node.steps);
            break;
        case Every:
        case SometimesBy:
        case WhenMod:
            // A node made without its transformed child has it made when it plays, wrapped in one
            // node that may reverse or filter it.
            if (node.children.size() == 1 && node.transformation.isNotEmpty())
                needs.lists = 1;
            break;
        default:
            break;
    }
    return needs;
}

class NeedsCounter
{
public:
    QueryWorkspace::Needs count (const PatternNode* node)
    {
        if (node == nullptr)
            return {};
        // A node reached from several parents is counted once. Its result is stored only after its
        // children are done, so the tree must hold no cycle.
        if (const auto known = counted.find (node); known != counted.end())
            return known->second;

        QueryWorkspace::Needs deepest;
        const auto reach = [this, &deepest] (const PatternNode* next)
        {
            const auto needs = count (next);
            // Siblings reuse the same room, hence the maximum and not the sum. Each field is
            // raised on its own: one child needing 2 lists and no numbers and another needing 1
            // list and 10 numbers give 2 lists and 10 numbers, enough for either.
            deepest.lists = std::max (deepest.lists, needs.lists);
            deepest.numbers = std::max (deepest.numbers, needs.numbers);
            deepest.rhythmSteps = std::max (deepest.rhythmSteps, needs.rhythmSteps);
        };
        for (const auto& child : node->children)
            reach (child.get());
        reach (node->patternArg1.get());
        reach (node->patternArg2.get());
        reach (node->patternArg3.get());

        // Sums saturate at the caps' range long before they could overflow.
        const auto own = ownNeeds (*node);
        const QueryWorkspace::Needs result { std::min (own.lists + deepest.lists, (int64_t) 1 << 40),
                                             std::min (own.numbers + deepest.numbers, (int64_t) 1 << 40),
                                             std::min (own.rhythmSteps + deepest.rhythmSteps, (int64_t) 1 << 40) };
        counted.emplace (node, result);
        return result;
    }

private:
    std::unordered_map<const PatternNode*, QueryWorkspace::Needs> counted;
};

} // namespace

QueryWorkspace::Needs QueryWorkspace::needsOf (const PatternNode* root)
{
    return NeedsCounter().count (root);
}

void QueryWorkspace::sizeFor (const PatternNode* root)
{
    jassert (listsTaken == 0 && numbersTaken == 0 && rhythmTaken == 0);
    const auto needs = needsOf (root);
    // Judged on the uncapped needs: a tree that needs 49 lists gets 48 and leaves covers false.
    covers = needs.lists <= maxLists && needs.numbers <= maxNumbers && needs.rhythmSteps <= maxRhythmSteps;

    lists.resize ((size_t) std::min (needs.lists, maxLists));
    for (auto& list : lists)
        list.reserve ((size_t) maxEventsPerQuery);
    numbers.resize ((size_t) std::min (needs.numbers, maxNumbers));
    rhythm.resize ((size_t) std::min (needs.rhythmSteps, maxRhythmSteps));
}

void QueryWorkspace::ranOut() const noexcept
{
    // Room sized for the tree never runs out; a tree past the caps may.
    jassert (! covers);
}

std::vector<PatternEvent>* QueryWorkspace::takeEvents() noexcept
{
    if (listsTaken >= lists.size())
    {
        ranOut();
        return nullptr;
    }
    auto& list = lists[listsTaken++];
    // Clearing keeps the capacity reserved by sizeFor, so adding up to maxEventsPerQuery events
    // does not allocate.
    list.clear();
    return &list;
}

void QueryWorkspace::returnEvents() noexcept
{
    jassert (listsTaken > 0);
    --listsTaken;
}

double* QueryWorkspace::takeNumbers (size_t count) noexcept
{
    // A request for nothing gets a pointer that is not null, so null means only that the room ran
    // out.
    static double none = 0.0;
    if (count == 0)
        return &none;
    // Compared with the room left, since adding count to numbersTaken could wrap. With 10 numbers
    // and 7 taken, a request for 4 fails and takes nothing, so there is nothing to give back.
    if (count > numbers.size() - numbersTaken)
    {
        ranOut();
        return nullptr;
    }
    auto* taken = numbers.data() + numbersTaken;
    numbersTaken += count;
    return taken;
}

void QueryWorkspace::returnNumbers (size_t count) noexcept
{
    jassert (count <= numbersTaken);
    numbersTaken -= count;
}

char* QueryWorkspace::takeRhythm (size_t count) noexcept
{
    static char none = 0;
    if (count == 0)
        return &none;
    if (count > rhythm.size() - rhythmTaken)
    {
        ranOut();
        return nullptr;
    }
    // The steps still hold what an earlier user left in them, so the caller has to write them
    // before reading.
    auto* taken = rhythm.data() + rhythmTaken;
    rhythmTaken += count;
    return taken;
}

void QueryWorkspace::returnRhythm (size_t count) noexcept
{
    jassert (count <= rhythmTaken);
    rhythmTaken -= count;
}

} // namespace orvel::mininotation
