#pragma once

#include "composition/clock/RandomDraws.h"
#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** Random values from the source's own generator: sample and hold (a new value per cycle of the
    transport beat), smooth (glides towards a target drawn per cycle) or noise (a draw at every
    advance, smoothed in wall-clock time). A reseed makes the values depend on the seed alone. */
class RandomSource : public ModSource
{
public:
    enum Mode
    {
        sampleAndHold = 0,
        smoothMode,
        noise
    };

    static constexpr float minRate = 0.25f, maxRate = 16.0f;

    RandomSource();

    float getValue() const override { return value; }
    void advance (double deltaSeconds) override;
    void reset() override;
    void setSeed (std::uint64_t seed) override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override;
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Takes phase and cycle from a transport position at the stored rate; draws nothing. */
    void syncToTransport (double newBeat, double newTempo);

    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    void setMode (int newMode) noexcept { mode.store (newMode, std::memory_order_relaxed); }
    /** Cycles per beat. */
    float getRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    void setRate (float cyclesPerBeat) noexcept;
    float getSmoothness() const noexcept { return smoothness.load (std::memory_order_relaxed); }
    void setSmoothness (float amount) noexcept;

    float getTarget() const noexcept { return target; }
    double getPhase() const noexcept { return phase; }
    std::int64_t getLastCycle() const noexcept { return lastCycle; }

private:
    float draw() noexcept { return drawBipolarUniform (rng); }

    std::atomic<int> mode { sampleAndHold };
    std::atomic<float> rate { 1.0f };
    std::atomic<float> smoothness { 0.0f };
    float rateOffset = 0.0f, smoothnessOffset = 0.0f;
    float value = 0.0f;
    float target = 0.0f;
    double phase = 0.0;
    std::int64_t lastCycle = 0;
    NodeRng rng;
};

} // namespace orvel
