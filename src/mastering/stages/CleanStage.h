#pragma once

#include "mastering/MasteringModuleStage.h"
#include "mastering/stages/CrossfadingBiquad.h"

#include <array>

namespace orvel::mastering
{

/** Module 1 of the mastering chain, a resonance suppressor: eight band-pass detectors spread
    logarithmically over the Clean range measure each band against its neighbours, and a band that
    stands out by more than 5 dB is cut by subtracting part of its own band-pass signal. */
class CleanStage final : public MasteringModuleStage
{
public:
    static constexpr int numBands = 8;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void applySettings (const MasteringState& state, bool firstApplication) noexcept override;
    void reset() noexcept override;
    float processSample (float& left, float& right) noexcept override;
    void processBlock (float* left, float* right, int numSamples, ParameterSmoother& enable, float& reduction) noexcept override;
    void readMeters (MeterSnapshot& snapshot, float scale) const noexcept override;

    /** The centre of band i for a range, before the 10 Hz .. 0.45 x rate design clamp. */
    static float bandFrequency (float low, float high, int band) noexcept;

private:
    /** The block path: n <= maximumRun samples, crossfaded with the input by the enable smoother. */
    template <typename Kernel>
    void processRun (float* left, float* right, int n, ParameterSmoother& enable, float& reduction) noexcept;

    struct Band
    {
        std::array<CrossfadingBiquad, 2> filters; // left, right
        float envelope = 0.0f;                    // power
        float cutDb = 0.0f;
    };

    double rate = 48000.0;
    float attack = 0.0f, release = 0.0f, cutCoefficient = 1.0f;
    float amount = 0.0f, maxCut = 0.0f;
    float lowHz = 0.0f, highHz = 0.0f;
    std::array<Band, numBands> bands {};
};

} // namespace orvel::mastering
