#include "song/automation/DeterministicControlStream.h"

#include <algorithm>

namespace orvel::song
{

float DeterministicControlStream::valueAtBeat (double beat) const noexcept
{
    if (samples.empty())
        return 0.0f;
    if (! (beat > samples.front().beat))
        return samples.front().value;
    if (beat >= samples.back().beat)
        return samples.back().value;

    const auto after = std::upper_bound (samples.begin(), samples.end(), beat, [] (double b, const Sample& s) { return b < s.beat; });
    const auto& a = *(after - 1);
    const auto& b = *after;
    const double t = (beat - a.beat) / (b.beat - a.beat);
    return (float) (a.value + (b.value - a.value) * t);
}

} // namespace orvel::song
