/*
 * Adds tanh saturation and a hard clip to a stereo signal at four or eight times the sample rate.
 * The input also goes through a delay as long as the oversampler's latency, and the enable ramp
 * fades between this dry copy and the processed one, so the two stay aligned. prepare must run
 * first; without it process leaves the audio untouched.
 */
#include "mastering/ColorStage.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

ColorStage::ColorStage() = default;
ColorStage::~ColorStage() = default;

void ColorStage::prepare (double, int oversamplingFactor, int maximumBlockSize)
{
    // process handles at most this many samples per call, so callers must keep their blocks within
    // the prepared maximum.
    blockSize = std::max (1, maximumBlockSize);
    factor = oversamplingFactor == 8 ? 8 : 4;
    // The second argument is a number of doubling stages: 2 gives 4x and 3 gives 8x.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, factor == 8 ? 3 : 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (blockSize));
    latency = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));
    for (auto& delay : dryDelays)
        delay.prepare (latency);
    for (auto& buffer : dry)
        buffer.assign ((size_t) blockSize, 0.0f);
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
    if (oversampler == nullptr || numSamples <= 0)
        return;
    const int n = std::min (numSamples, blockSize);
    float* dryLeft = dry[0].data();
    float* dryRight = dry[1].data();
    for (int i = 0; i < n; ++i)
    {
        dryLeft[i] = dryDelays[0].process (left[i]);
        dryRight[i] = dryDelays[1].process (right[i]);
    }

    // The output stays delayed while the stage is off, so the latency does not jump when it is
    // switched. The other ramps still step once per sample to keep their timing.
    if (controls.enable.isSettledOff())
    {
        std::copy_n (dryLeft, n, left);
        std::copy_n (dryRight, n, right);
        for (int i = 0; i < n; ++i)
        {
            controls.drive.step();
            controls.mix.step();
            controls.clipDrive.step();
            controls.clipOn.step();
        }
        return;
    }

    float* wet[2] = { left, right };
    juce::dsp::AudioBlock<float> block (wet, 2, static_cast<size_t> (n));
    auto up = oversampler->processSamplesUp (block);
    float* upLeft = up.getChannelPointer (0);
    float* upRight = up.getChannelPointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float d = controls.drive.step();
        const float m = controls.mix.step();
        const float c = controls.clipDrive.step();
        const float k = controls.clipOn.step();
        if (m == 0.0f && k == 0.0f)
            continue; // both steps leave the signal as it is

        const float inverseDrive = 1.0f / d, inverseClip = 1.0f / c;
        // One control step covers factor oversampled samples: at 4x, i = 3 covers 12 to 15.
        for (int j = i * factor, end = j + factor; j < end; ++j)
            for (float* channel : { upLeft, upRight })
            {
                // Dividing by the drive keeps the gain near 1 for small signals. With d = 2, x = 1
                // and m = 1, s is about 0.482; c = 4 then limits h to 0.25.
                const float x = channel[j];
                const float s = x + (std::tanh (d * x) * inverseDrive - x) * m;
                const float h = std::clamp (c * s, -1.0f, 1.0f) * inverseClip;
                channel[j] = s + (h - s) * k;
            }
    }

    oversampler->processSamplesDown (block);

    for (int i = 0; i < n; ++i)
    {
        const float e = controls.enable.step();
        left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * e;
        right[i] = dryRight[i] + (right[i] - dryRight[i]) * e;
    }
}

} // namespace orvel::mastering
