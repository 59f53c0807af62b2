#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace orvel::engine
{

class Edit;

/** The edit's tempo and time signature: one tempo point at beat 0 for now. Bound to the
    "TEMPOSEQUENCE" tree; conversions read atomics and are safe on any thread. */
class TempoSequence : private juce::ValueTree::Listener
{
public:
    static constexpr double minBpm = 20.0, maxBpm = 999.0, defaultBpm = 120.0;

    TempoSequence (Edit&, const juce::ValueTree& state);
    ~TempoSequence() override;

    juce::ValueTree state;

    int getNumTempos() const noexcept { return 1; }
    double getStartBpm() const noexcept { return bpmLive.load (std::memory_order_relaxed); }
    /** Clamped to 20..999 BPM; not finite leaves the tempo unchanged (false). */
    bool setStartBpm (double bpm);
    /** 1 step, 0 linear ramp towards the next point. */
    float getStartCurve() const;

    int getTimeSigNumerator() const noexcept { return numeratorLive.load(); }
    int getTimeSigDenominator() const noexcept { return denominatorLive.load(); }
    /** Numerator 1..32, denominator a power of two up to 32; false otherwise. */
    bool setTimeSignature (int numerator, int denominator);

    double toTime (double beats) const noexcept { return beats * 60.0 / getStartBpm(); }
    double toBeats (double seconds) const noexcept { return seconds * getStartBpm() / 60.0; }
    double getBpmAt (double /*seconds*/) const noexcept { return getStartBpm(); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void readFromState();

    Edit& edit;
    juce::ValueTree tempoPoint, timeSig;
    std::atomic<double> bpmLive { defaultBpm };
    std::atomic<int> numeratorLive { 4 }, denominatorLive { 4 };

    JUCE_DECLARE_NON_COPYABLE (TempoSequence)
};

} // namespace orvel::engine
