// The search started near its answer finds what std::upper_bound finds, from any hint, on ranges
// with repeated values, for values before, between, on and after the elements.

#include "song/model/UpperBoundNear.h"

#include <gtest/gtest.h>

#include <vector>

namespace upperBoundNearTest
{

TEST (UpperBoundNear, FromEveryHintItFindsWhatAPlainSearchFinds)
{
    const std::vector<std::vector<double>> ranges = {
        {},
        { 1.0 },
        { 0.0, 1.0, 1.0, 1.0, 2.0, 3.5, 3.5, 7.0, 8.0, 9.0, 9.0, 10.0 },
        { 2.0, 2.0, 2.0, 2.0 },
    };
    const auto less = [] (double v, double e) { return v < e; };
    for (const auto& range : ranges)
    {
        const auto size = (std::ptrdiff_t) range.size();
        for (double value = -1.0; value <= 11.0; value += 0.25)
            for (std::ptrdiff_t hint = -3; hint <= size + 3; ++hint)
            {
                const auto expected = std::upper_bound (range.begin(), range.end(), value, less) - range.begin();
                EXPECT_EQ (orvel::song::upperBoundNear (range.begin(), range.end(), hint, value, less) - range.begin(), expected)
                    << "size " << size << ", value " << value << ", hint " << hint;
            }
    }
}

} // namespace upperBoundNearTest
