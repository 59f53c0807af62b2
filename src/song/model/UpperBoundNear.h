#pragma once

#include <algorithm>
#include <cstddef>

namespace orvel::song
{

/** std::upper_bound (the first element the value is less than) on a sorted range, started from a
    position near the answer: a window grows from the hint in doubling steps until it holds the
    answer, which is then searched inside it. A hint outside the range starts from its end. A
    short move thus costs a few comparisons on neighbouring elements; a long one about twice a
    plain search. Allocates nothing. */
template <typename Iterator, typename Value, typename Less>
Iterator upperBoundNear (Iterator first, Iterator last, std::ptrdiff_t hint, const Value& value, Less less)
{
    const std::ptrdiff_t size = last - first;
    const Iterator start = first + std::clamp<std::ptrdiff_t> (hint, 0, size);
    Iterator lo = first, hi = last;
    std::ptrdiff_t step = 1;
    if (start == last || less (value, *start))
    {
        // The answer is at or before the start.
        hi = start;
        while (hi > first)
        {
            const Iterator probe = hi - first > step ? hi - step : first;
            if (! less (value, *probe))
            {
                lo = probe + 1;
                break;
            }
            hi = probe;
            step *= 2;
        }
    }
    else
    {
        // The answer is after the start.
        lo = start + 1;
        Iterator probe = lo;
        while (probe < last && ! less (value, *probe))
        {
            lo = probe + 1;
            probe = last - lo > step ? lo + step : last;
            step *= 2;
        }
        hi = probe;
    }
    return std::upper_bound (lo, hi, value, less);
}

/** The index upperBoundNear finds, for a reader that moves on a little at a time and sometimes
    jumps: the hint and the index after it are tried first (no search when the value has stayed or
    moved into the next element); after a jump the range is searched outwards from estimate(), an
    index near the answer worked out from the value (for instance where it would lie were the
    elements spread evenly), so that a good estimate makes a jump cost about as much as a step.
    Any estimate gives the same answer. Allocates nothing. */
template <typename Iterator, typename Value, typename Less, typename Estimate>
std::size_t upperBoundIndexNear (Iterator first, Iterator last, std::size_t hint, const Value& value, Less less, Estimate estimate)
{
    const auto size = (std::size_t) (last - first);
    const auto isAnswer = [&] (std::size_t k)
    { return k <= size && (k == 0 || ! less (value, first[(std::ptrdiff_t) k - 1])) && (k == size || less (value, first[(std::ptrdiff_t) k])); };
    if (isAnswer (hint))
        return hint;
    if (hint < size && isAnswer (hint + 1))
        return hint + 1;
    const std::size_t start = std::min<std::size_t> (estimate(), size);
    return (std::size_t) (upperBoundNear (first, last, (std::ptrdiff_t) start, value, less) - first);
}

/** upperBoundIndexNear searching outwards from the hint itself after a jump. */
template <typename Iterator, typename Value, typename Less>
std::size_t upperBoundIndexNear (Iterator first, Iterator last, std::size_t hint, const Value& value, Less less)
{
    return upperBoundIndexNear (first, last, hint, value, less, [hint] { return hint; });
}

/** The upper bound index of a value among n sorted positions running from front to back were
    they spread evenly: an estimate for upperBoundIndexNear. The hint when the positions give no
    finite answer. */
inline std::size_t evenlySpreadUpperBound (double value, double front, double back, std::size_t n, std::size_t hint) noexcept
{
    const double index = 1.0 + (value - front) / (back - front) * (double) (n - 1);
    if (n < 2 || ! (index >= 0.0) || ! (index < (double) n + 1.0))
        return std::min (hint, n);
    return (std::size_t) index;
}

} // namespace orvel::song
