/*
 * Checks a list that keeps objects alive for a delay after they are handed in, using objects that
 * record their own destruction. The tests pass in their own clock values in milliseconds, so none
 * of them has to sleep. The log or counter is declared before the list, because objects still held
 * when the list goes write to it from their destructors.
 */
#include "engine/RetiredObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retiredObjectsTest
{

using orvel::engine::RetiredObjects;
using orvel::engine::retireDelayMs;

/** Writes its name into a shared log when deleted. */
struct Logged
{
    Logged (std::vector<std::string>& logToUse, std::string nameToUse) : log (logToUse), name (std::move (nameToUse)) {}
    ~Logged() { log.push_back (name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST (RetiredObjects, AnObjectIsKeptUntilTheDelayHasPassed)
{
    struct Case
    {
        double releasedAfterMs;
        bool deleted;
    };
    // The limit is inclusive: an object added at 1000 is still held at 1000 + retireDelayMs -
    // 0.001 and is deleted at exactly 1000 + retireDelayMs.
    const Case cases[] = { { 0.0, false }, { retireDelayMs - 0.001, false }, { retireDelayMs, true }, { 10 * retireDelayMs, true } };

    for (const auto& c : cases)
    {
        std::vector<std::string> log;
        RetiredObjects<Logged> retired;
        retired.add (std::make_unique<Logged> (log, "a"), 1000.0);
        retired.release (false, 1000.0 + c.releasedAfterMs);
        EXPECT_EQ (log.size(), c.deleted ? 1u : 0u) << c.releasedAfterMs;
        EXPECT_EQ (retired.isEmpty(), c.deleted) << c.releasedAfterMs;
    }
}

TEST (RetiredObjects, ReleasingAllDeletesOldestFirstAndRetireFreesTheExpiredBeforeKeeping)
{
    std::vector<std::string> log;
    RetiredObjects<Logged> retired;
    retired.add (std::make_unique<Logged> (log, "first"), 0.0);
    // A null pointer is dropped on entry, so the size below is 2 and not 3.
    retired.add (nullptr, 1.0);
    retired.add (std::make_unique<Logged> (log, "second"), 2.0);
    EXPECT_EQ (retired.size(), 2);

    // At 501 ms only the first has waited long enough; the new one is kept.
    retired.retire (std::make_unique<Logged> (log, "third"), 501.0);
    EXPECT_EQ (log, (std::vector<std::string> { "first" }));
    EXPECT_EQ (retired.size(), 2);

    // Passing true ignores the delay: "third" goes after only 1 ms.
    retired.release (true, 502.0);
    EXPECT_EQ (log, (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_TRUE (retired.isEmpty());
}

/** Retires another object into the same list while it is being deleted. */
struct RetiresOnDeletion
{
    RetiresOnDeletion (RetiredObjects<RetiresOnDeletion>* listToUse, int& deletionsToCount)
        : list (listToUse), deletions (deletionsToCount) {}

    ~RetiresOnDeletion()
    {
        ++deletions;
        if (list != nullptr)
            list->add (std::make_unique<RetiresOnDeletion> (nullptr, deletions), 0.0);
    }

    RetiredObjects<RetiresOnDeletion>* list;
    int& deletions;
};

TEST (RetiredObjects, ADestructorMayRetireIntoTheSameList)
{
    int deletions = 0;
    RetiredObjects<RetiresOnDeletion> retired;
    retired.add (std::make_unique<RetiresOnDeletion> (&retired, deletions), 0.0);

    // The destructor adds a new object while release() is still running. That object must survive
    // the call, so one release frees only what the list held when it began.
    retired.release (true, 0.0);
    EXPECT_EQ (deletions, 1);
    EXPECT_EQ (retired.size(), 1);

    // The replacement was built with a null list, so its destructor adds nothing and the list ends
    // empty.
    retired.release (true, 0.0);
    EXPECT_EQ (deletions, 2);
    EXPECT_TRUE (retired.isEmpty());
}

} // namespace retiredObjectsTest
