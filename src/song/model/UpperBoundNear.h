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

/** The index upperBoundNear finds, for a reader that moves on a little at a time: the hint and
    the index after it are tried first (no search when the value has stayed or moved into the
    next element), then the range is searched outwards from the hint. Allocates nothing. */
template <typename Iterator, typename Value, typename Less>
std::size_t upperBoundIndexNear (Iterator first, Iterator last, std::size_t hint, const Value& value, Less less)
{
    const auto size = (std::size_t) (last - first);
    const auto isAnswer = [&] (std::size_t k)
    { return k <= size && (k == 0 || ! less (value, first[(std::ptrdiff_t) k - 1])) && (k == size || less (value, first[(std::ptrdiff_t) k])); };
    if (isAnswer (hint))
        return hint;
    if (hint < size && isAnswer (hint + 1))
        return hint + 1;
    return (std::size_t) (upperBoundNear (first, last, (std::ptrdiff_t) std::min (hint, size), value, less) - first);
}

} // namespace orvel::song
