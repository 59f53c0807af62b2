#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::mastering
{

/** The gain computer of the maximizer: the minimum of the requested gains over a sliding window
    (monotonic queue), an instant attack with a one-pole release, and a moving average that turns
    each drop into a linear ramp of N samples. O(1) amortised per sample, allocation-free after
    prepare().

    The release coefficient, the released gain and the average are kept in double precision: with
    long releases at high rates the coefficient lies within a few 1e-7 of 1, where single precision
    rounds the step towards unity to nothing and the gain would stay reduced for good. */
class LookaheadLimiter
{
public:
    /** Sizes the window (W >= 0 previous requests besides the current one) and the average length
        (N >= 1), then resets. May allocate. */
    void prepare (int windowLength, int averageLength);

    void setReleaseCoefficient (double coefficient) noexcept { releaseCoefficient = coefficient; }
    double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    int getWindowLength() const noexcept { return window; }
    int getAverageLength() const noexcept { return static_cast<int> (ring.size()); }

    /** Empties the queue, sets the released gain to 1 and refills the average with 1. */
    void reset() noexcept;

    /** Turns a requested gain (0..1) into the gain to apply. */
    float process (float request) noexcept;

    /** Turns n requested gains into the gains to apply, exactly as n calls of process() would. */
    void processBlock (const float* requests, float* gains, int n) noexcept;

private:
    struct Entry
    {
        float gain = 1.0f;
        std::uint64_t index = 0;
    };

    int window = 0;
    std::vector<Entry> queue;
    size_t front = 0, count = 0;
    std::uint64_t runningIndex = 0;

    double released = 1.0;
    double releaseCoefficient = 0.0;

    std::vector<double> ring { 1.0 };
    double sum = 1.0;
    size_t position = 0;
};

} // namespace orvel::mastering
