#pragma once

#include "composition/livecode/PatternNode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::mininotation
{

/** The room a query of one tree needs for its intermediate results: event lists (a reversed or
    filtered child, the operands of a patterned step), numbers (step weights, the break points of
    patterned operands) and Euclidean rhythms. It is sized for a tree when the tree is made, off the
    clock thread, so querying that tree never allocates. Room is taken and given back in stack order
    by the query; a query that finds no room left drops what needed it and reports an overflow.

    One workspace serves one query at a time. */
class QueryWorkspace
{
public:
    /** At most this many event lists, numbers and rhythm steps are reserved, however deep a tree nests
        its steps (each list holds maxEventsPerQuery events); a tree that would need more is
        queried with what is reserved. */
    static constexpr int64_t maxLists = 48;
    static constexpr int64_t maxNumbers = 1 << 18;
    static constexpr int64_t maxRhythmSteps = 1 << 18;

    QueryWorkspace() = default;
    /** A workspace sized for the tree; allocates. */
    explicit QueryWorkspace (const PatternNode* root) { sizeFor (root); }

    /** Reserves the room a query of the tree needs, or the caps where it needs more. Allocates, so
        never while a query uses the workspace. */
    void sizeFor (const PatternNode* root);

    /** True when the room reserved covers everything a query of the sized tree can ask for. */
    bool coversTree() const noexcept { return covers; }

    //==============================================================================
    // Used by a query; none of these allocates.

    /** An empty list with room for maxEventsPerQuery events, or null when every list is taken. */
    std::vector<PatternEvent>* takeEvents() noexcept;
    void returnEvents() noexcept;

    /** count numbers, or null when they do not fit. */
    double* takeNumbers (size_t count) noexcept;
    void returnNumbers (size_t count) noexcept;

    /** count rhythm steps, or null when they do not fit. */
    char* takeRhythm (size_t count) noexcept;
    void returnRhythm (size_t count) noexcept;

    /** Room a query of a tree asks for at most (a sum along the deepest path, so never less). */
    struct Needs
    {
        int64_t lists = 0, numbers = 0, rhythmSteps = 0;
    };
    static Needs needsOf (const PatternNode* root);

private:
    void ranOut() const noexcept;

    std::vector<std::vector<PatternEvent>> lists;
    size_t listsTaken = 0;
    std::vector<double> numbers;
    size_t numbersTaken = 0;
    std::vector<char> rhythm;
    size_t rhythmTaken = 0;
    bool covers = true;
};

} // namespace orvel::mininotation
