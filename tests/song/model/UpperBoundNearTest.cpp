// The search started near its answer finds what std::upper_bound finds, from any hint and any
// estimate, on ranges with repeated values, for values before, between, on and after the
// elements; the even-spread estimate lands on the answer or beside it on evenly spread elements.

#include "song/model/UpperBoundNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

TEST (UpperBoundNear, TheIndexFromAnyHintAndAnyEstimateIsWhatAPlainSearchFinds)
{
    const std::vector<double> range = { 0.0, 1.0, 1.0, 1.0, 2.0, 3.5, 3.5, 7.0, 8.0, 9.0, 9.0, 10.0 };
    const auto less = [] (double v, double e) { return v < e; };
    const auto size = range.size();
    for (double value = -1.0; value <= 11.0; value += 0.25)
    {
        const auto expected = (size_t) (std::upper_bound (range.begin(), range.end(), value, less) - range.begin());
        for (size_t hint = 0; hint <= size + 2; ++hint)
            for (size_t estimate = 0; estimate <= size + 2; ++estimate)
                EXPECT_EQ (orvel::song::upperBoundIndexNear (range.begin(), range.end(), hint, value, less, [estimate] { return estimate; }), expected)
                    << "value " << value << ", hint " << hint << ", estimate " << estimate;
    }
}

TEST (UpperBoundNear, TheEvenSpreadEstimateLandsBesideTheAnswerOnEvenlySpreadElements)
{
    std::vector<double> range;
    for (int i = 0; i < 500; ++i)
        range.push_back (0.25 + i * 0.016);
    const auto less = [] (double v, double e) { return v < e; };
    for (double value = range.front(); value < range.back(); value += 0.0037)
    {
        const auto expected = (size_t) (std::upper_bound (range.begin(), range.end(), value, less) - range.begin());
        const auto estimate = orvel::song::evenlySpreadUpperBound (value, range.front(), range.back(), range.size(), 0);
        EXPECT_LE (estimate > expected ? estimate - expected : expected - estimate, 1u) << value;
    }

    // Positions that give no finite answer leave the hint, within the range.
    const struct
    {
        double value, front, back;
        size_t n, hint, expected;
    } degenerate[] = {
        { 1.0, 2.0, 2.0, 10, 4, 4 },                             // all at one position
        { std::nan (""), 0.0, 1.0, 10, 3, 3 },                   // not a number
        { 1.0, -std::numeric_limits<double>::infinity(), 0.0, 10, 12, 10 }, // hint past the end
        { 5.0, 0.0, 1.0, 1, 7, 1 },                              // a single element
    };
    for (const auto& d : degenerate)
        EXPECT_EQ (orvel::song::evenlySpreadUpperBound (d.value, d.front, d.back, d.n, d.hint), d.expected) << d.value << " " << d.n;
}

} // namespace upperBoundNearTest
