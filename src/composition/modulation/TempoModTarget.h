#pragma once

#include "composition/modulation/ModTarget.h"

namespace orvel
{

/** The project tempo as a modulation target ("global:tempo", 20..300 BPM, default 120). A drift
    range narrows it: the full positive swing of a depth-1 route then reaches the range's top and
    the full negative swing its bottom, wherever the base lies. The owner validates the range;
    a pair with low not below high means no range. */
class TempoModTarget : public ModTarget
{
public:
    struct Range
    {
        float low = 0.0f;
        float high = 0.0f;

        bool isSet() const noexcept { return low < high; }
        bool operator== (const Range& other) const noexcept { return low == other.low && high == other.high; }
    };

    static constexpr float lowestTempo = 20.0f, highestTempo = 300.0f, defaultTempo = 120.0f;

    TempoModTarget();

    /** A drift range around a tempo: the tempo (120 when not finite) held to 21..299, plus and
        minus a sixth of it (at least 1, rounded), kept within 20..300. 120 gives 100..140. */
    static Range proposeDriftRange (double tempo) noexcept;
    /** The range when both ends are finite and 20 <= low < high <= 999, else no range. */
    static Range validDriftRange (double low, double high) noexcept;

    float getMinimum() const noexcept override;
    float getMaximum() const noexcept override;
    float scaleModulation (float amount) const noexcept override;

    /** Written on the message thread, read by the evaluating thread. */
    void setDriftRange (Range range) noexcept { driftRange.store (range, std::memory_order_relaxed); }
    Range getDriftRange() const noexcept { return driftRange.load (std::memory_order_relaxed); }

private:
    std::atomic<Range> driftRange { Range {} };
};

} // namespace orvel
