/*
 * Fades one channel's crossover from one design to the next by running two networks side by side.
 * setFrequencies() leaves a design pending, process() starts the fade at the next sample where
 * none runs, and processStereo() takes the joint fast path only while both channels are steady.
 */
#include "mastering/stages/CrossfadingCrossover.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

void CrossfadingCrossover::prepare (double sampleRate) noexcept
{
    length = std::max (1, static_cast<int> (std::ceil (0.02 * sampleRate)));
    remaining = 0;
    pendingFlag = false;
}

void CrossfadingCrossover::setFrequencies (const std::array<float, 3>& frequencies, double sampleRate, bool first) noexcept
{
    pending.design (frequencies, sampleRate);
    if (first)
    {
        active.takeCoefficients (pending);
        second.takeCoefficients (pending);
        pendingFlag = false;
        remaining = 0;
        return;
    }
    pendingFlag = true;
}

void CrossfadingCrossover::reset() noexcept
{
    // Without a pending design, a running fade jumps to its target, so the last requested
    // frequencies survive a reset.
    if (pendingFlag)
        active.takeCoefficients (pending);
    else if (remaining > 0)
        active.takeCoefficients (second);
    active.clearState();
    second = active;
    pendingFlag = false;
    remaining = 0;
}

CrossoverNetwork::Bands CrossfadingCrossover::process (float x) noexcept
{
    if (remaining == 0 && pendingFlag)
    {
        // Copying the whole active network gives the second one its current filter states, so it
        // does not start from silence.
        second = active;
        second.takeCoefficients (pending);
        remaining = length;
        pendingFlag = false;
    }

    auto a = active.process (x);
    if (remaining == 0)
        return a;

    const auto b = second.process (x);
    // With length 960 the weight rises from 1/960 to exactly 1 on the last sample, so handing over
    // to the second network makes no step.
    const float w = 1.0f - static_cast<float> (remaining - 1) / static_cast<float> (length);
    for (size_t k = 0; k < a.size(); ++k)
        a[k] += (b[k] - a[k]) * w;
    if (--remaining == 0)
        active = second;
    return a;
}

void CrossfadingCrossover::processStereo (CrossfadingCrossover& left, CrossfadingCrossover& right, const float* inLeft,
                                          const float* inRight, int n, float* const* bandsLeft, float* const* bandsRight) noexcept
{
    // One channel that fades or waits is enough to send both through the per-sample path, where
    // each can start and finish its own fade.
    const auto steady = [] (const CrossfadingCrossover& c) { return c.remaining == 0 && ! c.pendingFlag; };
    if (steady (left) && steady (right))
    {
        CrossoverNetwork::processStereo (left.active, right.active, inLeft, inRight, n, bandsLeft, bandsRight);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto l = left.process (inLeft[i]);
        const auto r = right.process (inRight[i]);
        for (size_t k = 0; k < l.size(); ++k)
        {
            bandsLeft[k][i] = l[k];
            bandsRight[k][i] = r[k];
        }
    }
}

} // namespace orvel::mastering
