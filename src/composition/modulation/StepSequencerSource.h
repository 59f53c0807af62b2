#pragma once

#include "composition/modulation/ModSource.h"

#include <array>
#include <atomic>

namespace orvel
{

/** Steps through 1..256 values, a number of steps per beat (a free rate or a note division),
    with optional linear gliding from each step to the next. Its position follows the transport
    beat, so it restarts with the transport and stays in step with it.

    The steps live in a fixed array of 256, so resizing never allocates; the count changes under
    the matrix lock, single step values are written in place. */
class StepSequencerSource : public ModSource
{
public:
    static constexpr int maxSteps = 256;
    static constexpr float minRate = 0.25f, maxRate = 16.0f;

    /** The count is clamped to 1..256; every step is 0. */
    explicit StepSequencerSource (int numSteps);

    float getValue() const override;
    float getValueAtRate (float rateMultiplier) const override;
    void advance (double deltaSeconds) override;
    void reset() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override;
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Recomputes the current step and its phase from a transport position. */
    void syncToTransport (double newBeat, double newTempo);

    int getNumSteps() const noexcept { return numSteps.load (std::memory_order_relaxed); }
    /** Clamps to 1..256; new steps are 0, kept ones keep their values; a current step that falls
        outside restarts at 0. Takes the matrix lock when there is one. */
    void setNumSteps (int newNumSteps);
    /** Stores the value clamped to -1..1 for an index inside the list; otherwise nothing. */
    void setStepValue (int index, float value) noexcept;
    /** The value of a step, or 0 outside the list. */
    float getStepValue (int index) const noexcept;

    float getRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    void setRate (float stepsPerBeat) noexcept;
    bool isSmooth() const noexcept { return smooth.load (std::memory_order_relaxed); }
    void setSmooth (bool shouldGlide) noexcept { smooth.store (shouldGlide, std::memory_order_relaxed); }
    int getSyncMode() const noexcept { return syncMode.load (std::memory_order_relaxed); }
    void setSyncMode (int mode) noexcept { syncMode.store (mode, std::memory_order_relaxed); }
    int getNoteDivision() const noexcept { return noteDivision.load (std::memory_order_relaxed); }
    void setNoteDivision (int index) noexcept { noteDivision.store (index, std::memory_order_relaxed); }

    /** Steps per beat: the division's when locked, else the modulated rate clamped to 0.25..16. */
    double getStepsPerBeat() const noexcept;
    int getCurrentStep() const noexcept { return currentStep.load (std::memory_order_relaxed); }
    double getStepPhase() const noexcept { return stepPhase; }

    /** The saved "steps" text: every value in order, joined by ",". */
    juce::String getStepsText() const;

private:
    void resizeSteps (int newNumSteps) noexcept;
    void positionAt (double transportBeat) noexcept;
    float stepAt (int index) const noexcept { return steps[(size_t) index].load (std::memory_order_relaxed); }
    float glide (int index, double fraction) const noexcept;

    std::array<std::atomic<float>, maxSteps> steps {};
    std::atomic<int> numSteps { 1 };
    std::atomic<float> rate { 1.0f };
    float rateOffset = 0.0f;
    std::atomic<bool> smooth { false };
    std::atomic<int> syncMode { 0 };
    std::atomic<int> noteDivision { 9 };
    std::atomic<int> currentStep { 0 };
    double stepPhase = 0.0;
};

} // namespace orvel
