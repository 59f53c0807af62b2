#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/ParameterSmoother.h"

#include <algorithm>

namespace orvel::mastering
{

/** One per-sample module of the mastering chain (EQ, Clean, Bass, Dynamics, Imager). The chain
    engine runs it inside its module processing, which crossfades the stage's output with its input
    by the module's enable smoother. A module without a stage passes its input unchanged. */
class MasteringModuleStage
{
public:
    virtual ~MasteringModuleStage() = default;

    /** Sizes the stage and sets its fixed coefficients. May allocate; never called while processing. */
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** Takes new settings (already sanitised). A first application installs coefficients at once;
        later ones go through the stage's own crossfade. Allocation-free. */
    virtual void applySettings (const MasteringState& state, bool firstApplication) noexcept = 0;

    /** Clears every filter state and envelope and commits pending coefficient changes. */
    virtual void reset() noexcept = 0;

    /** Processes one stereo sample in place; returns the stage's gain change in dB (0 or negative). */
    virtual float processSample (float& left, float& right) noexcept = 0;

    /** Processes n samples in place, each crossfaded with its input by the module's enable smoother
        (stepped once per sample); lowers `reduction` to the smallest enable-weighted gain change. */
    virtual void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept = 0;

    /** Writes the stage's meter values into the snapshot, each multiplied by scale (its enable value
        times the chain mix). */
    virtual void readMeters (MeterSnapshot& snapshot, float scale) const noexcept = 0;
};

/** The block loop every stage shares; called with the concrete (final) stage so that its
    processSample is called directly and can be inlined. */
template <typename Stage>
void processStageBlock (Stage& stage, float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = right[i];
        float processedLeft = l, processedRight = r;
        const float change = stage.processSample (processedLeft, processedRight);
        const float e = enable.step();
        left[i] = l + (processedLeft - l) * e;
        right[i] = r + (processedRight - r) * e;
        reduction = std::min (reduction, e * change);
    }
}

} // namespace orvel::mastering
