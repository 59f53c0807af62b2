/*
 * Runs a stereo block through oversampled tanh saturation and a hard clip, then blends the result
 * with a delayed dry copy. prepare() sizes the buffers and picks one saturation kernel by
 * oversampling factor and processor. process() fills the dry buffers, upsamples, stores one value
 * of each control per base-rate sample, calls the chosen kernel through its pointer, downsamples
 * and fades. It needs prepare() first and returns at once without an oversampler.
 */
#include "mastering/stages/ColorStage.h"

#include "mastering/dsp/VectorTanh.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

namespace
{
/** Saturation and clip of the F oversampled samples of every base-rate sample whose mix or clip is
    on, with that sample's drive, mix, clip drive and clip-on values. */
template <int F>
[[gnu::always_inline]] inline void colorSaturateKernel (float* const* channels, const ColorStage::BlockControls& controls, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float d = controls.drive[i], m = controls.mix[i], c = controls.clipDrive[i], k = controls.clipOn[i];
        if (m == 0.0f && k == 0.0f)
            continue; // both steps leave the signal as it is
        // The reciprocals are taken once per base-rate sample, so neither drive may be zero.
        const float inverseDrive = 1.0f / d, inverseClip = 1.0f / c;
        for (int channel = 0; channel < 2; ++channel)
        {
            // Base-rate sample i owns F consecutive oversampled samples: with F = 4, i = 3 covers
            // 12 to 15.
            float* samples = channels[channel] + i * F;
            for (int q = 0; q < F; ++q)
            {
                const float x = samples[q];
                // Dividing by d undoes the gain for small signals. With d = 2, x = 0.5 and m =
                // 0.5, tanh (1) / 2 is about 0.38 and the result about 0.44.
                const float saturated = x + (vectorTanh (d * x) * inverseDrive - x) * m;
                // The ceiling is 1 / c: with c = 2, a sample of 0.8 becomes 1.6, is limited to 1
                // and returns as 0.5.
                const float clipped = std::min (std::max (c * saturated, -1.0f), 1.0f) * inverseClip;
                samples[q] = saturated + (clipped - saturated) * k;
            }
        }
    }
}

void colorSaturate4 (float* const* channels, const ColorStage::BlockControls& controls, int n) noexcept
{
    colorSaturateKernel<4> (channels, controls, n);
}
void colorSaturate8 (float* const* channels, const ColorStage::BlockControls& controls, int n) noexcept
{
    colorSaturateKernel<8> (channels, controls, n);
}
#if defined(__x86_64__) && defined(__GNUC__)
// Same kernel compiled for AVX2 and FMA; call it only after the processor check, as other
// processors cannot execute it.
[[gnu::target ("avx2,fma")]] void colorSaturate4Wide (float* const* channels, const ColorStage::BlockControls& controls, int n) noexcept
{
    colorSaturateKernel<4> (channels, controls, n);
}
[[gnu::target ("avx2,fma")]] void colorSaturate8Wide (float* const* channels, const ColorStage::BlockControls& controls, int n) noexcept
{
    colorSaturateKernel<8> (channels, controls, n);
}
#endif
} // namespace

ColorStage::ColorStage() = default;
ColorStage::~ColorStage() = default;

void ColorStage::prepare (double, int oversamplingFactor, int maximumBlockSize)
{
    blockSize = std::max (1, maximumBlockSize);
    // Any factor but 8 becomes 4, which matches the two or three doubling stages requested below.
    factor = oversamplingFactor == 8 ? 8 : 4;
    oversampler = std::make_unique<HalfBandOversampler>();
    oversampler->prepare (2, factor == 8 ? 3 : 2, blockSize);
    latency = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));
    for (auto& delay : dryDelays)
        delay.prepare (latency);
    for (auto& buffer : dry)
        buffer.assign ((size_t) blockSize, 0.0f);
    for (auto& values : controlValues)
        values.assign ((size_t) blockSize, 0.0f);

    saturate = factor == 8 ? &colorSaturate8 : &colorSaturate4;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        saturate = factor == 8 ? &colorSaturate8Wide : &colorSaturate4Wide;
#endif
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
    // The dry and control buffers hold blockSize samples, so no more than that are processed.
    const int n = std::min (numSamples, blockSize);
    float* dryLeft = dry[0].data();
    float* dryRight = dry[1].data();
    // The dry copy is taken before left and right are overwritten, and also while the module is
    // off, which keeps the delay lines filled with current input.
    for (int i = 0; i < n; ++i)
    {
        dryLeft[i] = dryDelays[0].process (left[i]);
        dryRight[i] = dryDelays[1].process (right[i]);
    }

    // The four control smoothers still advance n steps here, so they stay in time with the signal
    // although the kernel is skipped.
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

    // The block refers to left and right themselves, so downsampling writes the wet signal back
    // into them.
    float* wet[2] = { left, right };
    juce::dsp::AudioBlock<float> block (wet, 2, static_cast<size_t> (n));
    auto up = oversampler->processSamplesUp (block);

    const BlockControls values { controlValues[0].data(), controlValues[1].data(), controlValues[2].data(),
                                 controlValues[3].data() };
    for (int i = 0; i < n; ++i)
    {
        values.drive[i] = controls.drive.step();
        values.mix[i] = controls.mix.step();
        values.clipDrive[i] = controls.clipDrive.step();
        values.clipOn[i] = controls.clipOn.step();
    }
    float* oversampled[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
    saturate (oversampled, values, n);

    oversampler->processSamplesDown (block);

    for (int i = 0; i < n; ++i)
    {
        const float e = controls.enable.step();
        left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * e;
        right[i] = dryRight[i] + (right[i] - dryRight[i]) * e;
    }
}

} // namespace orvel::mastering
