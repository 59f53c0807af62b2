#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::mastering
{

/** The gain computer of the maximizer: the minimum of the requested gains over a sliding window,
    an instant attack with a one-pole release, and a moving average that turns each drop into a
    linear ramp of N samples. Allocation-free after prepare().

    The window minimum runs over segments of the window's length (van Herk, Gil and Werman): the
    window of a sample spans the end of the previous segment and the start of the current one, so
    it is the smaller of the previous segment's minimum from the window's start on and the current
    segment's minimum so far, a few branch-free steps per sample. The release, "take a lower gain at
    once, else move a fixed share of the way up to it", is the smaller of the window minimum and the
    released gain moved that share: one multiply-add and one minimum per sample.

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

    /** processBlock of two limiters with averages of one length (the two channels of a stage),
        their releases in one loop so that their chains overlap. */
    static void processPair (LookaheadLimiter& first, LookaheadLimiter& second, const float* firstRequests,
                             const float* secondRequests, float* firstGains, float* secondGains, int n) noexcept;

private:
    /** The window minimum of each of n requests, into gains. */
    void windowMinima (const float* requests, float* gains, int n) noexcept;
    /** Turns n window minima in gains into the gains to apply: release, then moving average. */
    void releaseAndAverage (float* gains, int n) noexcept;
    static void releasePair (LookaheadLimiter& first, LookaheadLimiter& second, float* firstGains, float* secondGains, int n) noexcept;

    int window = 0;
    // The requests of the segment under way, how many it holds, and the suffix minima of the
    // segment before it (its minimum from each position to its end; +infinity before the first).
    std::vector<float> segment, previousSuffix;
    int filled = 0;
    float prefix = 1.0f;

    double released = 1.0;
    double releaseCoefficient = 0.0;

    std::vector<double> ring { 1.0 };
    double sum = 1.0;
    size_t position = 0;
};

} // namespace orvel::mastering
