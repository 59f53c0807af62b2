/*
 * Converts between decibels and fader position along a natural exponential curve; the negated
 * comparisons also send NaN to silence.
 */
#include "engine/plugins/VolumeFaderLaw.h"

#include <cmath>

namespace orvel::engine
{

float decibelsToVolumeFaderPosition (float dB) noexcept
{
    if (! (dB > -100.0f))
        return 0.0f;
    return std::exp ((dB - 6.0f) / 20.0f);
}

float volumeFaderPositionToDB (float position) noexcept
{
    if (! (position > 0.0f))
        return -100.0f;
    return 20.0f * std::log (position) + 6.0f;
}

} // namespace orvel::engine
