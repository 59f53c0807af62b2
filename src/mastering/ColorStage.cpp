#include "mastering/ColorStage.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

ColorStage::ColorStage() = default;
ColorStage::~ColorStage() = default;

void ColorStage::prepare (double, int oversamplingFactor, int maximumBlockSize)
{
    blockSize = std::max (1, maximumBlockSize);
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, oversamplingFactor == 8 ? 3 : 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (blockSize));
    latency = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));
    for (auto& delay : dryDelays)
        delay.prepare (latency);
}

void ColorStage::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
    for (auto& delay : dryDelays)
        delay.clear();
}

void ColorStage::process (float* left, float* right, int numSamples, Controls controls) noexcept
{
    const int n = std::min (numSamples, blockSize);
    for (int i = 0; i < n; ++i)
    {
        left[i] = dryDelays[0].process (left[i]);
        right[i] = dryDelays[1].process (right[i]);
        controls.drive.step();
        controls.mix.step();
        controls.clipDrive.step();
        controls.clipOn.step();
        controls.enable.step();
    }
}

} // namespace orvel::mastering
