#pragma once

#include <cmath>

namespace orvel
{

/** A level in decibels as a linear gain. -100 dB and below, and NaN, are silence: the floor every
    gain setting of the program shares. */
inline float gainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

} // namespace orvel
