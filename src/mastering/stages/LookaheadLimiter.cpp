#include "mastering/stages/LookaheadLimiter.h"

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
    float gain = 1.0f;
    processBlock (&request, &gain, 1);
    return gain;
}

void LookaheadLimiter::processBlock (const float* requests, float* gains, int n) noexcept
{
    // The state lives in locals for the run: the queue's stores cannot then force the compiler to
    // reload the members after every sample.
    Entry* entries = queue.data();
    const size_t capacity = queue.size();
    const auto windowSize = static_cast<std::uint64_t> (window);
    size_t first = front, entryCount = count;
    std::uint64_t index = runningIndex;
    double releasedGain = released, total = sum;
    const double coefficient = releaseCoefficient;
    double* average = ring.data();
    const size_t averageLength = ring.size();
    const double averageScale = static_cast<double> (averageLength);
    size_t slotInAverage = position;

    for (int i = 0; i < n; ++i)
    {
        const float request = requests[i];

        // The window holds the current request and the W before it.
        while (entryCount > 0 && entries[first].index + windowSize < index)
        {
            first = first + 1 == capacity ? 0 : first + 1;
            --entryCount;
        }
        while (entryCount > 0)
        {
            size_t back = first + entryCount - 1; // first and entryCount are below capacity: one wrap at most
            if (back >= capacity)
                back -= capacity;
            if (entries[back].gain < request)
                break;
            --entryCount;
        }
        size_t slot = first + entryCount;
        if (slot >= capacity)
            slot -= capacity;
        entries[slot] = { request, index };
        ++entryCount;
        ++index;

        double m = entries[first].gain;
        if (m >= releasedGain)
            m = m + (releasedGain - m) * coefficient;
        releasedGain = m;

        total += m - average[slotInAverage];
        average[slotInAverage] = m;
        if (++slotInAverage == averageLength)
            slotInAverage = 0;

        gains[i] = std::clamp (static_cast<float> (total / averageScale), 0.0f, 1.0f);
    }

    front = first;
    count = entryCount;
    runningIndex = index;
    released = releasedGain;
    sum = total;
    position = slotInAverage;
}

} // namespace orvel::mastering
