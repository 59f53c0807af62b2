#pragma once

#include "composition/clock/RandomDraws.h"
#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** A low-frequency oscillator with six waveforms (sine, triangle, square, saw up, saw down,
    sample and hold), running freely in hertz or following the transport at a note division.
    Sample and hold draws from the source's own generator, so a reseed repeats it. */
class LFOSource : public ModSource
{
public:
    enum Waveform
    {
        sine = 0,
        triangle,
        square,
        sawUp,
        sawDown,
        sampleAndHold
    };

    static constexpr float minFrequency = 0.01f, maxFrequency = 40.0f;
    static constexpr int numNoteDivisions = 12;

    /** Beats per cycle of a note division ("1/1" = 4 down to "1/32" = 0.125); 1 outside 0..11. */
    static double noteDivisionBeats (int index) noexcept;
    /** The twelve division names in index order. */
    static juce::StringArray getNoteDivisionNames();

    LFOSource();

    float getValue() const override;
    float getValueAtRate (float rateMultiplier) const override;
    void advance (double deltaSeconds) override;
    void reset() override;
    void setSeed (std::uint64_t seed) override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override;
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Repositions a synced LFO on the transport (free-running ones keep their phase). */
    void syncToTransport (double newBeat, double newTempo);

    // Settings; the setters ignore values that are not finite.
    float getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    void setFrequency (float hertz) noexcept;
    int getWaveform() const noexcept { return waveform.load (std::memory_order_relaxed); }
    void setWaveform (int newWaveform) noexcept { waveform.store (newWaveform, std::memory_order_relaxed); }
    float getPhaseOffset() const noexcept { return phaseOffset.load (std::memory_order_relaxed); }
    void setPhaseOffset (float cycles) noexcept;
    bool isUnipolar() const noexcept { return unipolar.load (std::memory_order_relaxed); }
    void setUnipolar (bool shouldBeUnipolar) noexcept { unipolar.store (shouldBeUnipolar, std::memory_order_relaxed); }
    int getSyncMode() const noexcept { return syncMode.load (std::memory_order_relaxed); }
    void setSyncMode (int mode) noexcept { syncMode.store (mode, std::memory_order_relaxed); }
    int getNoteDivision() const noexcept { return noteDivision.load (std::memory_order_relaxed); }
    void setNoteDivision (int index) noexcept { noteDivision.store (index, std::memory_order_relaxed); }

    // Running state, for the panel and tests.
    double getPhase() const noexcept { return phase; }
    double getLastCycle() const noexcept { return lastCycle; }
    float getHeldValue() const noexcept { return heldValue; }
    float getFrequencyOffset() const noexcept { return frequencyOffset; }

private:
    float shapeAt (double p) const noexcept;
    bool isSynced() const noexcept { return getSyncMode() == 1; }

    std::atomic<float> frequency { 1.0f };
    float frequencyOffset = 0.0f;
    std::atomic<int> waveform { sine };
    std::atomic<float> phaseOffset { 0.0f };
    std::atomic<bool> unipolar { false };
    std::atomic<int> syncMode { 0 };
    std::atomic<int> noteDivision { 3 };
    double phase = 0.0;
    double lastCycle = 0.0;
    float heldValue = 0.0f;
    NodeRng rng;
};

} // namespace orvel
