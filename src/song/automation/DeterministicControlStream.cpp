/*
 * Reads a rendered stream at any beat by finding the two samples around it and interpolating, with
 * a caller-held index that makes the next nearby lookup short.
 */
#include "song/automation/DeterministicControlStream.h"

#include "song/model/UpperBoundNear.h"

#include <algorithm>

namespace orvel::song
{

float DeterministicControlStream::valueAtBeat (double beat) const noexcept
{
    size_t after = 0;
    return valueAtBeat (beat, after);
}

float DeterministicControlStream::valueAtBeat (double beat, size_t& after) const noexcept
{
    if (samples.empty())
        return 0.0f;
    // Negated so that a NaN beat also lands here and never reaches the search.
    if (! (beat > samples.front().beat))
        return samples.front().value;
    if (beat >= samples.back().beat)
        return samples.back().value;

    const size_t hint = after;
    after = upperBoundIndexNear (samples.begin(), samples.end(), hint, beat, [] (double b, const Sample& s) { return b < s.beat; },
                                 [&] { return evenlySpreadUpperBound (beat, samples.front().beat, samples.back().beat, samples.size(), hint); });
    // The beat now lies strictly between the first and last samples, so after is at least 1 and
    // below the size, and increasing beats keep the divisor positive.
    const auto& a = samples[after - 1];
    const auto& b = samples[after];
    const double t = (beat - a.beat) / (b.beat - a.beat);
    return (float) (a.value + (b.value - a.value) * t);
}

} // namespace orvel::song
