#pragma once

#include "mastering/stages/Biquad.h"

namespace orvel::mastering
{

/** A biquad whose coefficient changes fade in linearly over 20 ms: a new design waits as the pending
    set (only the latest is kept) and, when no fade runs, a second section with the new coefficients
    and the active section's states runs beside it while the output moves from one to the other. */
class CrossfadingBiquad
{
public:
    /** Sets the fade length, max(1, ceil(0.02 x rate)) samples. Drops any fade or pending set. */
    void prepare (double sampleRate) noexcept;

    /** A first application installs the coefficients at once; later ones wait as the pending set
        until no fade runs. */
    void setCoefficients (const Biquad::Coefficients& coefficients, bool firstApplication) noexcept;

    /** Commits a pending or running change to the active section and zeroes the states. */
    void reset() noexcept;

    double process (double x) noexcept
    {
        if (remaining == 0 && pendingFlag)
        {
            second.coefficients = pending;
            second.s1 = active.s1;
            second.s2 = active.s2;
            remaining = length;
            pendingFlag = false;
        }

        const double y1 = active.process (x);
        if (remaining == 0)
            return y1;

        const double y2 = second.process (x);
        const double w = 1.0 - static_cast<double> (remaining - 1) / static_cast<double> (length);
        if (--remaining == 0)
            active = second;
        return y1 + (y2 - y1) * w;
    }

    bool isFading() const noexcept { return remaining > 0; }
    /** Neither fading nor waiting to: process() is then the active section's own. */
    bool isSteady() const noexcept { return remaining == 0 && ! pendingFlag; }
    /** The active section, whose states a block kernel may run while the filter is steady. */
    Biquad& getActiveSection() noexcept { return active; }
    bool hasPendingChange() const noexcept { return pendingFlag; }
    int getFadeLength() const noexcept { return length; }
    const Biquad::Coefficients& getActiveCoefficients() const noexcept { return active.coefficients; }

private:
    Biquad active, second;
    Biquad::Coefficients pending;
    bool pendingFlag = false;
    int length = 960;
    int remaining = 0;
};

} // namespace orvel::mastering
