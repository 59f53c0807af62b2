#pragma once

#include "mastering/MasteringModuleStage.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/stages/CrossfadingCrossover.h"

#include <array>

namespace orvel::mastering
{

/** Module 5 of the mastering chain, multiband stereo width: each channel is split into four bands
    by a crossover network, and each band's side component is scaled by its width. The band sum is
    an allpass-filtered copy of the input, so the chain's Imager-active smoother crossfades the stage
    out when every width returns to 1. */
class ImagerStage final : public MasteringModuleStage
{
public:
    /** The width smoothers (one per band) and the Imager-active smoother are the chain engine's; the
        stage steps them. */
    ImagerStage (std::array<ParameterSmoother*, 4> widthSmoothers, ParameterSmoother& activeSmoother) noexcept
        : widths (widthSmoothers), active (activeSmoother)
    {
    }

    void prepare (double sampleRate, int maximumBlockSize) override;
    void applySettings (const MasteringState& state, bool firstApplication) noexcept override;
    void reset() noexcept override;
    float processSample (float& left, float& right) noexcept override;
    void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept override;
    void readMeters (MeterSnapshot&, float) const noexcept override {}

private:
    /** Sums the four bands of one sample, each with its side scaled by its width (the bands at
        leftBands[k x stride] and rightBands[k x stride]), and mixes the sum in by the active value. */
    void widenBands (float& left, float& right, const float* leftBands, const float* rightBands, int stride) noexcept;

    std::array<ParameterSmoother*, 4> widths;
    ParameterSmoother& active;
    double rate = 48000.0;
    std::array<CrossfadingCrossover, 2> crossovers;
    std::array<float, 3> crossoverHz { 0.0f, 0.0f, 0.0f };
};

} // namespace orvel::mastering
