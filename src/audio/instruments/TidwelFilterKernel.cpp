#include "audio/instruments/TidwelFilterKernel.h"

namespace orvel
{

namespace
{
/** Left and right side by side: one instruction does both channels. */
using Doubles2 = double __attribute__ ((vector_size (16)));
} // namespace

void TidwelFilterKernel::run (State& left, State& right, double a1, double a2, double a3, double k, int type,
                              const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                              int numSamples) noexcept
{
    // The next states: s1' = (2 a1 - 1) s1 - 2 a2 s2 + 2 a2 x and s2' = 2 a2 s1 + (1 - 2 a3) s2 + 2 a3 x.
    const double m11 = 2.0 * a1 - 1.0, m12 = -2.0 * a2, n1 = 2.0 * a2;
    const double m21 = 2.0 * a2, m22 = 1.0 - 2.0 * a3, n2 = 2.0 * a3;

    // The output row y = c1 s1 + c2 s2 + c0 x of the chosen response.
    double c1, c2, c0;
    if (type == 1)
    {
        c1 = a2;
        c2 = 1.0 - a3;
        c0 = a3;
    }
    else if (type == 2)
    {
        c1 = -(k * a1 + a2);
        c2 = k * a2 - 1.0 + a3;
        c0 = 1.0 - k * a2 - a3;
    }
    else
    {
        c1 = a1;
        c2 = -a2;
        c0 = a2;
    }

    Doubles2 s1 { left.s1, right.s1 }, s2 { left.s2, right.s2 };
    for (int i = 0; i < numSamples; ++i)
    {
        const Doubles2 x { (double) inLeft[i], (double) inRight[i] };
        const Doubles2 y = c1 * s1 + c2 * s2 + c0 * x;
        const Doubles2 next1 = m11 * s1 + (m12 * s2 + n1 * x);
        const Doubles2 next2 = m21 * s1 + (m22 * s2 + n2 * x);
        s1 = next1;
        s2 = next2;
        outLeft[i] = (float) y[0];
        outRight[i] = (float) y[1];
    }
    left = { s1[0], s2[0] };
    right = { s1[1], s2[1] };
}

} // namespace orvel
