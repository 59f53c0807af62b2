/*
 * Turns a stream of requested gains into a smoothed gain that anticipates peaks. Each request
 * passes through a sliding minimum, then a release that falls at once and rises slowly, then a
 * moving average. prepare sizes the buffers and must come before process.
 */
#include "mastering/LookaheadLimiter.h"

#include <algorithm>

namespace orvel::mastering
{

void LookaheadLimiter::prepare (int windowLength, int averageLength)
{
    window = std::max (windowLength, 0);
    queue.assign (static_cast<size_t> (window) + 2, Entry {});
    ring.assign (static_cast<size_t> (std::max (averageLength, 1)), 1.0);
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    front = count = 0;
    runningIndex = 0;
    released = 1.0;
    std::fill (ring.begin(), ring.end(), 1.0);
    sum = static_cast<double> (ring.size());
    position = 0;
}

float LookaheadLimiter::process (float request) noexcept
{
    const size_t capacity = queue.size();
    const auto windowSize = static_cast<std::uint64_t> (window);

    // The window holds the current request and the W before it.
    while (count > 0 && queue[front].index + windowSize < runningIndex)
    {
        front = front + 1 == capacity ? 0 : front + 1;
        --count;
    }
    // Earlier entries with an equal or higher gain can no longer be the minimum. Gains thus rise
    // from front to back: after 0.5 and 0.8, a request of 0.7 drops the 0.8, and the front stays
    // the minimum.
    while (count > 0)
    {
        size_t back = front + count - 1; // front and count are below capacity: one wrap at most
        if (back >= capacity)
            back -= capacity;
        if (queue[back].gain < request)
            break;
        --count;
    }
    size_t slot = front + count;
    if (slot >= capacity)
        slot -= capacity;
    queue[slot] = { request, runningIndex };
    ++count;
    ++runningIndex;

    double m = queue[front].gain;
    if (m >= released)
        m = m + (released - m) * releaseCoefficient;
    released = m;

    // The running sum swaps the oldest value for the new one.
    sum += m - ring[position];
    ring[position] = m;
    if (++position == ring.size())
        position = 0;

    return std::clamp (static_cast<float> (sum / static_cast<double> (ring.size())), 0.0f, 1.0f);
}

} // namespace orvel::mastering
