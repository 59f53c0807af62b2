#include "song/automation/DeterministicControlStream.h"

#include "song/model/UpperBoundNear.h"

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

float DeterministicControlStream::valueAtBeat (double beat, size_t& after) const noexcept
{
    if (samples.empty())
        return 0.0f;
    if (! (beat > samples.front().beat))
        return samples.front().value;
    if (beat >= samples.back().beat)
        return samples.back().value;

    const auto holds = [this, beat] (size_t i) { return i >= 1 && i < samples.size() && samples[i - 1].beat <= beat && beat < samples[i].beat; };
    size_t next = after;
    if (! holds (next))
        next = holds (next + 1) ? next + 1
                                : (size_t) (upperBoundNear (samples.begin(), samples.end(), (std::ptrdiff_t) std::min (after, samples.size()), beat,
                                                            [] (double b, const Sample& s) { return b < s.beat; })
                                            - samples.begin());
    after = next;
    const auto& a = samples[next - 1];
    const auto& b = samples[next];
    const double t = (beat - a.beat) / (b.beat - a.beat);
    return (float) (a.value + (b.value - a.value) * t);
}

} // namespace orvel::song
