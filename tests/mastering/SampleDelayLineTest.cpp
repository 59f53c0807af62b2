/*
 * Checks that SampleDelayLine gives the same output in blocks as sample by sample, and that the
 * output is the input shifted by the delay, with zeros first. Both calls keep their history
 * between calls, so the tests feed one continuous stream.
 */
#include "mastering/SampleDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::mastering::sampleDelayLineTest
{
namespace
{
TEST (SampleDelayLine, BlocksOfAnyLengthGiveWhatSingleSamplesGive)
{
    // Delays shorter and longer than the calls, calls that end exactly at, before and across the
    // ring's end, and a pass-through line.
    struct Case
    {
        int delay;
        std::vector<int> calls;
    };
    const Case cases[] = {
        { 0, { 1, 9, 64 } }, { 1, { 1, 2, 17 } }, { 7, { 7, 8, 1, 30, 3 } }, { 48, { 512, 1, 47, 48, 49, 13 } }, { 2305, { 4096, 100, 2305, 1, 9 } },
    };
    for (const auto& c : cases)
    {
        SampleDelayLine blocks, single;
        blocks.prepare (c.delay);
        single.prepare (c.delay);
        // Counting up makes each sample unique, so a misplaced one shows. The longest case reaches
        // 19533, which a float holds exactly.
        int next = 1;
        // Repeating the calls without a new prepare makes them start from different fill states.
        for (int round = 0; round < 3; ++round)
            for (const int length : c.calls)
            {
                std::vector<float> data ((size_t) length);
                for (auto& x : data)
                    x = (float) next++;
                // Has to be copied before processBlock overwrites data in place.
                std::vector<float> expected (data);
                for (auto& x : expected)
                    x = single.process (x);
                blocks.processBlock (data.data(), length);
                ASSERT_EQ (data, expected) << "delay " << c.delay << ", call of " << length;
            }
    }
}

TEST (SampleDelayLine, AFullLineGivesItsInputBackAfterTheDelay)
{
    SampleDelayLine line;
    line.prepare (5);
    std::vector<float> data { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    line.processBlock (data.data(), (int) data.size());
    EXPECT_EQ (data, (std::vector<float> { 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7 }));
}
} // namespace
} // namespace orvel::mastering::sampleDelayLineTest
