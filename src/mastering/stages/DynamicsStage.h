#pragma once

#include "mastering/MasteringModuleStage.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/stages/BandCompressor.h"
#include "mastering/stages/CrossfadingCrossover.h"

#include <array>

namespace orvel::mastering
{

/** Module 3 of the mastering chain: the broadband glue compressor, then, while multiband dynamics
    is on, four band compressors on the bands of a crossover network per channel. Switching multiband
    crossfades between the glue output and the sum of the compressed bands by the chain's multiband
    smoother; with it settled off the networks do not run. */
class DynamicsStage final : public MasteringModuleStage
{
public:
    /** The multiband smoother is the chain engine's (target 1 while multiband is on); the stage steps it. */
    explicit DynamicsStage (ParameterSmoother& multibandSmoother) noexcept : multiband (multibandSmoother) {}

    void prepare (double sampleRate, int maximumBlockSize) override;
    void applySettings (const MasteringState& state, bool firstApplication) noexcept override;
    void reset() noexcept override;
    float processSample (float& left, float& right) noexcept override;
    void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept override;
    void readMeters (MeterSnapshot& snapshot, float scale) const noexcept override;

private:
    /** Processes n <= BandCompressor::maximumRun samples: the glue over the run, then the crossover
        and the band compressors over the samples that need them; writes each sample's gain change. */
    void processRun (float* left, float* right, int n, float* changes) noexcept;

    ParameterSmoother& multiband;
    double rate = 48000.0;
    BandCompressor glue;
    std::array<BandCompressor, numDynamicsBands> bands;
    std::array<CrossfadingCrossover, 2> crossovers;
    std::array<float, 3> crossoverHz { 0.0f, 0.0f, 0.0f };
};

} // namespace orvel::mastering
