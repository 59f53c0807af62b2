/*
 * Handles the set-up and settling of a coefficient fade, while the per-sample fade itself runs in
 * process() in the header, which consumes the pending set left here.
 */
#include "mastering/stages/CrossfadingBiquad.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void CrossfadingBiquad::prepare (double sampleRate) noexcept
{
    length = std::max (1, static_cast<int> (std::ceil (0.02 * sampleRate)));
    remaining = 0;
    pendingFlag = false;
}

void CrossfadingBiquad::setCoefficients (const Biquad::Coefficients& coefficients, bool firstApplication) noexcept
{
    if (firstApplication)
    {
        active.coefficients = second.coefficients = coefficients;
        pendingFlag = false;
        remaining = 0;
        return;
    }
    pending = coefficients;
    pendingFlag = true;
}

void CrossfadingBiquad::reset() noexcept
{
    // The pending set is newer than the target of a running fade, so it wins when both exist.
    if (pendingFlag)
        active.coefficients = pending;
    else if (remaining > 0)
        active.coefficients = second.coefficients;
    active.clearState();
    second = active;
    pendingFlag = false;
    remaining = 0;
}

} // namespace orvel::mastering
