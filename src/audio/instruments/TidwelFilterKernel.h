#pragma once

namespace orvel
{

/** The wavetable voice's trapezoidal state-variable filter over a run of samples whose
    coefficients stay the same, both channels at once.

    Per sample the filter is d = x - s2; band = a1 s1 + a2 d; low = s2 + a2 s1 + a3 d;
    s1 = 2 band - s1; s2 = 2 low - s2, with low-pass = low, high-pass = x - k band - low and
    band-pass = band. That is linear in (s1, s2, x), so it runs here as one 2 x 2 state matrix and
    an output row worked out once per run: each new state then waits on one product and two sums
    of the old ones instead of the five dependent steps of the written form, and the two channels
    share every instruction. States and coefficients stay double precision. */
struct TidwelFilterKernel
{
    /** The filter's two states for one channel. */
    struct State
    {
        double s1 = 0.0, s2 = 0.0;
    };

    /** The filter type as the synth numbers it: 1 low-pass, 2 high-pass, 3 band-pass. */
    static void run (State& left, State& right, double a1, double a2, double a3, double k, int type, const float* inLeft,
                     const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;
};

} // namespace orvel
