#pragma once

#include "mastering/MasteringState.h"
#include "mastering/ParameterSmoother.h"
#include "mastering/SampleDelayLine.h"
#include "mastering/dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** Module 4 of the mastering chain: oversampled tanh saturation, normalised to unit small-signal
    gain at every drive and mixed with the unsaturated signal, then an optional hard clip at minus the
    clip drive in dBFS. It runs on its own oversampler and keeps a dry path delayed by that
    oversampler's latency, so the module adds the same delay whether it is on or off, and fades
    between the two by its enable smoother. Settled off, it plays the dry path bit-exactly. */
class ColorStage
{
public:
    /** The smoothers the chain engine owns and this stage steps once per sample. */
    struct Controls
    {
        ParameterSmoother& drive;
        ParameterSmoother& mix;
        ParameterSmoother& clipDrive;
        ParameterSmoother& clipOn;
        ParameterSmoother& enable;
    };

    /** The smoothers' values of each base-rate sample of a block. */
    struct BlockControls
    {
        float* drive;
        float* mix;
        float* clipDrive;
        float* clipOn;
    };

    ColorStage();
    ~ColorStage();

    /** Builds the oversampler (factor 4 or 8) and the dry path. May allocate. */
    void prepare (double sampleRate, int oversamplingFactor, int maximumBlockSize);
    void reset() noexcept;

    /** Processes n <= block size samples of the wet buffer in place. */
    void process (float* left, float* right, int numSamples, Controls controls) noexcept;

    int getLatencySamples() const noexcept { return latency; }

private:
    int blockSize = 512;
    int factor = 4;
    int latency = 0;
    std::unique_ptr<HalfBandOversampler> oversampler;
    std::array<SampleDelayLine, 2> dryDelays;
    std::array<std::vector<float>, 2> dry;
    std::array<std::vector<float>, 4> controlValues;
    void (*saturate) (float* const*, const BlockControls&, int) noexcept = nullptr;
};

} // namespace orvel::mastering
