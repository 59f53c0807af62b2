/*
 * Exercises a single-writer, single-reader exchange: the writer fills writeSlot() and calls
 * publish(), the reader calls take() and then looks at readSlot(). One test walks through that
 * order on one thread, the other runs the two sides on separate threads. Records may be skipped
 * when the writer is faster, but what arrives must be whole, in order, and end with the last one
 * published.
 */
#include "mastering/ThreeSlotExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace orvel::mastering::threeSlotExchangeTest
{
namespace
{
TEST (ThreeSlotExchange, ReaderSeesOnlyTheLatestPublishedRecordOnce)
{
    ThreeSlotExchange<int> exchange (-1);
    EXPECT_FALSE (exchange.take());
    EXPECT_EQ (exchange.readSlot(), -1);

    exchange.writeSlot() = 1;
    exchange.publish();
    exchange.writeSlot() = 2;
    exchange.publish();
    EXPECT_TRUE (exchange.take());
    EXPECT_EQ (exchange.readSlot(), 2);
    EXPECT_FALSE (exchange.take());
    EXPECT_EQ (exchange.readSlot(), 2);

    for (int i = 3; i < 10; ++i)
    {
        exchange.writeSlot() = i;
        exchange.publish();
        ASSERT_TRUE (exchange.take());
        ASSERT_EQ (exchange.readSlot(), i);
    }
}

TEST (ThreeSlotExchange, WholeRecordsCrossThreadsUntorn)
{
    struct Record
    {
        std::array<std::uint64_t, 64> values {};
    };
    ThreeSlotExchange<Record> exchange;
    constexpr std::uint64_t count = 20000;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (std::uint64_t n = 1; n <= count; ++n)
        {
            exchange.writeSlot().values.fill (n);
            exchange.publish();
        }
        done.store (true);
    });

    std::uint64_t last = 0;
    bool torn = false, backwards = false;
    for (;;)
    {
        // Read before take(): the writer sets the flag after its last publish, so an empty take
        // after seeing it means nothing is left. Read afterwards, a record published between the
        // two would be missed.
        const bool finished = done.load();
        if (! exchange.take())
        {
            if (finished)
                break;
            continue;
        }
        const auto& r = exchange.readSlot();
        for (auto v : r.values)
            torn |= v != r.values[0];
        backwards |= r.values[0] < last;
        last = r.values[0];
    }
    writer.join();
    EXPECT_FALSE (torn);
    EXPECT_FALSE (backwards);
    EXPECT_EQ (exchange.readSlot().values[0], count);
}

} // namespace
} // namespace orvel::mastering::threeSlotExchangeTest
