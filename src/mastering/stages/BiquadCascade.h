#pragma once

#include "mastering/stages/Biquad.h"

namespace orvel::mastering
{

/** Runs up to eight stereo filter sections in series over a block in one pass: every sample goes
    through all of them before the next one starts, so the sections' recursions overlap instead of
    each waiting for its own previous sample, and the two components of a section share every
    instruction. The sample stays double precision from the first section to the last.

    A section filters its two components (left and right, or mid and side) with the same
    coefficients and mixes its result with its input by a fixed share. Allocation-free. */
class BiquadCascade
{
public:
    static constexpr int maxSections = 8;

    struct Section
    {
        Biquad::Coefficients coefficients;
        Biquad* first = nullptr;  // the state of the first component (left, or mid)
        Biquad* second = nullptr; // the state of the second component (right, or side)
        int channel = 0;          // 0 stereo, 1 mid, 2 side
        float mix = 1.0f;         // the share of the filtered signal
    };

    /** Processes n samples in place through count (1..maxSections) sections in order. */
    static void process (const Section* sections, int count, float* left, float* right, int n) noexcept;
};

} // namespace orvel::mastering
