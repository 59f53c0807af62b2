#pragma once

#include <cmath>

namespace orvel::mastering
{

/** A one-pole smoother: each step moves the current value a fixed fraction of the way to the target. */
struct ParameterSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;

    /** Coefficient for a time constant in seconds at the given rate: 1 - exp(-1 / (t x rate)). */
    void setTimeConstant (double seconds, double sampleRate) noexcept
    {
        coefficient = static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
    }

    float step() noexcept
    {
        current = current + (target - current) * coefficient;
        return current;
    }

    void snapToTarget() noexcept { current = target; }

    /** True when a step leaves the value where it is (at its target, or as close to it as float
        steps get): every further step until the target changes gives the current value. */
    bool isStill() const noexcept { return current + (target - current) * coefficient == current; }

    /** Takes n steps, exactly as n calls of step() do. */
    void advance (int n) noexcept
    {
        for (int i = 0; i < n && ! isStill(); ++i)
            step();
    }

    /** True when the target is off (0 or less) and the value has died away. */
    bool isSettledOff() const noexcept { return target <= 0.0f && current < 1.0e-7f; }
};

} // namespace orvel::mastering
