#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MeterSnapshot.h"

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

    /** Writes the stage's meter values into the snapshot, each multiplied by scale (its enable value
        times the chain mix). */
    virtual void readMeters (MeterSnapshot& snapshot, float scale) const noexcept = 0;
};

} // namespace orvel::mastering
