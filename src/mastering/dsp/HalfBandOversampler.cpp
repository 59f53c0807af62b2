#include "mastering/dsp/HalfBandOversampler.h"

#include "mastering/dsp/VectorLogExp.h"
#include "mastering/dsp/WideInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::mastering
{

namespace
{
using Vectors = juce::FloatVectorOperations;

/** The taps of a half-band filter of length 4m + 3 that touch its even-indexed inputs, by delay:
    tap d weights the input d samples older than the newest of that polyphase branch. */
std::vector<float> halfBandBranchTaps (const juce::dsp::FIR::Coefficients<float>& design, float gain)
{
    const auto length = (int) design.getFilterOrder() + 1;
    const auto* fir = design.getRawCoefficients();
    const int half = length / 2; // 2m + 1, the centre index
    std::vector<float> taps ((size_t) half + 1, 0.0f);
    for (int k = 0; k < half; k += 2)
    {
        taps[(size_t) (k / 2)] += gain * fir[k];
        taps[(size_t) (half - k / 2)] += gain * fir[k];
    }
    return taps;
}

/** out[i] = sum over d of taps[d] * newest[i - d], for i < n. Sixteen outputs at a time keep their
    sums in registers while the taps run; every output sums its taps in the same order. */
[[gnu::always_inline]] inline void convolveBranchKernel (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    constexpr int width = 16;
    int i = 0;
    for (; i + width <= n; i += width)
    {
        float sums[width] = {};
        for (int d = 0; d < span; ++d)
        {
            const float c = taps[d];
            const float* x = newest + i - d;
            for (int j = 0; j < width; ++j)
                sums[j] += c * x[j];
        }
        for (int j = 0; j < width; ++j)
            out[i + j] = sums[j];
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int d = 0; d < span; ++d)
            sum += taps[d] * newest[i - d];
        out[i] = sum;
    }
}

/** The same sums for a branch whose taps are symmetric (taps[d] = taps[span - 1 - d], span even),
    as every half-band branch is: the two samples a tap weights are added first, which halves the
    multiplications. */
[[gnu::always_inline]] inline void convolveSymmetricKernel (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    constexpr int width = 16;
    const int pairs = span / 2;
    int i = 0;
    for (; i + width <= n; i += width)
    {
        float sums[width] = {};
        for (int d = 0; d < pairs; ++d)
        {
            const float c = taps[d];
            const float* x = newest + i - d;
            const float* y = newest + i - (span - 1 - d);
            for (int j = 0; j < width; ++j)
                sums[j] += c * (x[j] + y[j]);
        }
        for (int j = 0; j < width; ++j)
            out[i + j] = sums[j];
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int d = 0; d < pairs; ++d)
            sum += taps[d] * (newest[i - d] + newest[i - (span - 1 - d)]);
        out[i] = sum;
    }
}

void convolveBranchPlain (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    convolveBranchKernel (out, newest, taps, span, n);
}

void convolveSymmetricPlain (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    convolveSymmetricKernel (out, newest, taps, span, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2,fma")]] void convolveBranchWide (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    convolveBranchKernel (out, newest, taps, span, n);
}

[[gnu::target ("avx2,fma")]] void convolveSymmetricWide (float* out, const float* newest, const float* taps, int span, int n) noexcept
{
    convolveSymmetricKernel (out, newest, taps, span, n);
}
#endif

using BranchConvolution = void (*) (float*, const float*, const float*, int, int) noexcept;

bool isSymmetric (const std::vector<float>& taps) noexcept
{
    const size_t span = taps.size();
    if (span % 2 != 0)
        return false;
    for (size_t d = 0; d < span / 2; ++d)
        if (taps[d] != taps[span - 1 - d])
            return false;
    return true;
}

BranchConvolution pickBranchConvolution (bool symmetric) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2AndFma())
        return symmetric ? &convolveSymmetricWide : &convolveBranchWide;
#endif
    return symmetric ? &convolveSymmetricPlain : &convolveBranchPlain;
}


/** out[2i] = even[i], out[2i + 1] = gain x odd[i], four inputs of each at a time. */
void interleave (float* out, const float* even, const float* odd, float gain, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Floats4 e, o;
        __builtin_memcpy (&e, even + i, sizeof (e));
        __builtin_memcpy (&o, odd + i, sizeof (o));
        o *= gain;
        const Floats4 low = __builtin_shuffle (e, o, Ints4 { 0, 4, 1, 5 });
        const Floats4 high = __builtin_shuffle (e, o, Ints4 { 2, 6, 3, 7 });
        __builtin_memcpy (out + 2 * i, &low, sizeof (low));
        __builtin_memcpy (out + 2 * i + 4, &high, sizeof (high));
    }
    for (; i < n; ++i)
    {
        out[2 * i] = even[i];
        out[2 * i + 1] = gain * odd[i];
    }
}

/** even[i] = in[2i], odd[i] = in[2i + 1], four outputs of each at a time. */
void deinterleave (float* even, float* odd, const float* in, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Floats4 a, b;
        __builtin_memcpy (&a, in + 2 * i, sizeof (a));
        __builtin_memcpy (&b, in + 2 * i + 4, sizeof (b));
        const Floats4 e = __builtin_shuffle (a, b, Ints4 { 0, 2, 4, 6 });
        const Floats4 o = __builtin_shuffle (a, b, Ints4 { 1, 3, 5, 7 });
        __builtin_memcpy (even + i, &e, sizeof (e));
        __builtin_memcpy (odd + i, &o, sizeof (o));
    }
    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

/** Keeps the last `keep` samples of a history of `keep + n` samples at its front. */
void keepTail (float* history, int keep, int n) noexcept
{
    std::memmove (history, history + n, sizeof (float) * (size_t) keep);
}
} // namespace

/** One 2x stage: upsampling into its own buffer, downsampling from it. */
class HalfBandOversampler::Stage
{
public:
    Stage (int channels, int maximumInputSamples, float widthUp, float attenuationUp, float widthDown, float attenuationDown)
        : numChannels (channels), maximumInput (maximumInputSamples)
    {
        const auto up = *juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (widthUp, attenuationUp);
        const auto down = *juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (widthDown, attenuationDown);
        orderUp = (int) up.getFilterOrder();
        orderDown = (int) down.getFilterOrder();

        // Upsampling doubles the zero-stuffed input so the passband keeps unit gain.
        upTaps = halfBandBranchTaps (up, 2.0f);
        upCentreDelay = (orderUp / 2 - 1) / 2;
        upCentreGain = 2.0f * up.getRawCoefficients()[orderUp / 2];

        downTaps = halfBandBranchTaps (down, 1.0f);
        downOddDelay = (orderDown / 2) / 2 + 1;
        downCentreGain = down.getRawCoefficients()[orderDown / 2];

        convolveUp = pickBranchConvolution (isSymmetric (upTaps));
        convolveDown = pickBranchConvolution (isSymmetric (downTaps));
        const auto channelCount = (size_t) numChannels;
        upHistory.assign (channelCount, std::vector<float> (upTaps.size() - 1 + (size_t) maximumInput, 0.0f));
        evenHistory.assign (channelCount, std::vector<float> (downTaps.size() - 1 + (size_t) maximumInput, 0.0f));
        oddHistory.assign (channelCount, std::vector<float> ((size_t) downOddDelay + (size_t) maximumInput, 0.0f));
        scratch.assign ((size_t) maximumInput, 0.0f);
        buffer.setSize (numChannels, 2 * maximumInput, false, true, true);
    }

    float getLatency() const noexcept { return 0.5f * (float) (orderUp + orderDown); }

    void reset() noexcept
    {
        for (auto* histories : { &upHistory, &evenHistory, &oddHistory })
            for (auto& history : *histories)
                std::fill (history.begin(), history.end(), 0.0f);
        buffer.clear();
    }

    /** Upsamples n input samples per channel into the stage buffer (2n samples). */
    void up (const juce::dsp::AudioBlock<const float>& input, int n) noexcept
    {
        const int keep = (int) upTaps.size() - 1;
        for (int c = 0; c < numChannels; ++c)
        {
            float* history = upHistory[(size_t) c].data();
            std::copy_n (input.getChannelPointer ((size_t) c), n, history + keep);
            float* even = scratch.data();
            convolveBranch (convolveUp, even, history, upTaps, n);
            float* out = buffer.getWritePointer (c);
            interleave (out, even, history + keep - upCentreDelay, upCentreGain, n);
            keepTail (history, keep, n);
        }
    }

    /** Downsamples the stage buffer (2n samples per channel) into n output samples. */
    void down (juce::dsp::AudioBlock<float>& output, int n) noexcept
    {
        const int keepEven = (int) downTaps.size() - 1;
        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = buffer.getReadPointer (c);
            float* even = evenHistory[(size_t) c].data();
            float* odd = oddHistory[(size_t) c].data();
            deinterleave (even + keepEven, odd + downOddDelay, in, n);
            float* out = output.getChannelPointer ((size_t) c);
            convolveBranch (convolveDown, out, even, downTaps, n);
            Vectors::addWithMultiply (out, odd, downCentreGain, n);
            keepTail (even, keepEven, n);
            keepTail (odd, downOddDelay, n);
        }
    }

    /** out[i] = sum over d of taps[d] * history[span - 1 + i - d], for i < n. */
    static void convolveBranch (BranchConvolution convolve, float* out, const float* history, const std::vector<float>& taps,
                                int n) noexcept
    {
        const int span = (int) taps.size();
        convolve (out, history + span - 1, taps.data(), span, n);
    }

    juce::dsp::AudioBlock<float> getProcessed (int n) noexcept
    {
        return juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) n);
    }

private:
    int numChannels, maximumInput;
    BranchConvolution convolveUp = nullptr, convolveDown = nullptr; // picked once, off the audio thread
    int orderUp = 0, orderDown = 0;
    std::vector<float> upTaps, downTaps;
    int upCentreDelay = 0, downOddDelay = 1;
    float upCentreGain = 1.0f, downCentreGain = 0.5f;
    std::vector<std::vector<float>> upHistory, evenHistory, oddHistory;
    std::vector<float> scratch;
    juce::AudioBuffer<float> buffer;
};

HalfBandOversampler::HalfBandOversampler() = default;
HalfBandOversampler::~HalfBandOversampler() = default;

void HalfBandOversampler::prepare (int numChannels, int numStages, int maximumBlockSize)
{
    numChannels = std::max (1, numChannels);
    numStages = std::clamp (numStages, 1, 3);
    maximumInput = std::max (1, maximumBlockSize);

    // The framework's maximum-quality settings: the first stage twice as steep, every further stage
    // 10 dB less attenuation.
    stages.clear();
    factor = 1;
    float uncompensated = 0.0f;
    for (int s = 0; s < numStages; ++s)
    {
        const float steepness = s == 0 ? 0.5f : 1.0f;
        stages.push_back (std::make_unique<Stage> (numChannels, maximumInput * factor, 0.10f * steepness,
                                                   -90.0f + 10.0f * (float) s, 0.12f * steepness, -75.0f + 10.0f * (float) s));
        factor *= 2;
        uncompensated += stages.back()->getLatency() / (float) factor;
    }

    // Make the latency whole with a Thiran fractional delay after downsampling, never shorter than 0.618.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.setDelay (fractionalDelay);
    reset();
}

void HalfBandOversampler::ThiranDelay::setDelay (float delayInSamples) noexcept
{
    // The framework's split: below 0.618 of a sample the fraction takes one whole sample more.
    whole = (int) std::floor (delayInSamples);
    fraction = delayInSamples - (float) whole;
    if (fraction < 0.618f && whole >= 1)
    {
        ++fraction;
        --whole;
    }
    whole = std::clamp (whole, 0, 1);
    alpha = (1 - fraction) / (1 + fraction);
}

void HalfBandOversampler::ThiranDelay::reset() noexcept
{
    for (auto& channel : inputs)
        channel.fill (0.0f);
    outputs.fill (0.0f);
}

void HalfBandOversampler::ThiranDelay::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int channels = std::min ((int) block.getNumChannels(), 2);
    const int n = (int) block.getNumSamples();
    if (channels == 2 && fraction != 0.0f)
    {
        // Both channels in one loop, so that their recursions overlap; each sample takes the
        // operations of the loop below.
        if (whole == 0)
            processPair<0> (block.getChannelPointer (0), block.getChannelPointer (1), n);
        else
            processPair<1> (block.getChannelPointer (0), block.getChannelPointer (1), n);
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        float* x = block.getChannelPointer ((size_t) c);
        auto& past = inputs[(size_t) c];
        float v = outputs[(size_t) c];
        for (int i = 0; i < n; ++i)
        {
            // value1 = x[n - d], value2 = x[n - d - 1].
            const float now = x[i];
            const float value1 = whole == 0 ? now : past[0];
            const float value2 = whole == 0 ? past[0] : past[1];
            const float y = fraction == 0.0f ? value1 : value2 + alpha * (value1 - v);
            past[1] = past[0];
            past[0] = now;
            v = y;
            x[i] = y;
        }
        outputs[(size_t) c] = v;
    }
}

template <int wholeDelay>
void HalfBandOversampler::ThiranDelay::processPair (float* left, float* right, int n) noexcept
{
    // x[n - 1] and x[n - 2] of each channel, and y[n - 1], in locals for the run.
    float lastLeft = inputs[0][0], olderLeft = inputs[0][1], lastRight = inputs[1][0], olderRight = inputs[1][1];
    float u = outputs[0], v = outputs[1];
    for (int i = 0; i < n; ++i)
    {
        const float nowLeft = left[i], nowRight = right[i];
        const float value1Left = wholeDelay == 0 ? nowLeft : lastLeft;
        const float value2Left = wholeDelay == 0 ? lastLeft : olderLeft;
        const float value1Right = wholeDelay == 0 ? nowRight : lastRight;
        const float value2Right = wholeDelay == 0 ? lastRight : olderRight;
        u = value2Left + alpha * (value1Left - u);
        v = value2Right + alpha * (value1Right - v);
        olderLeft = lastLeft;
        lastLeft = nowLeft;
        olderRight = lastRight;
        lastRight = nowRight;
        left[i] = u;
        right[i] = v;
    }
    inputs[0][0] = lastLeft;
    inputs[0][1] = olderLeft;
    inputs[1][0] = lastRight;
    inputs[1][1] = olderRight;
    outputs[0] = u;
    outputs[1] = v;
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage->reset();
    delay.reset();
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    if (stages.empty())
        return {};
    int n = std::min ((int) input.getNumSamples(), maximumInput);
    stages.front()->up (input.getSubBlock (0, (size_t) n), n);
    for (size_t s = 1; s < stages.size(); ++s)
    {
        const auto previous = stages[s - 1]->getProcessed (2 * n);
        n *= 2;
        stages[s]->up (previous, n);
    }
    return stages.back()->getProcessed (2 * n);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    if (stages.empty())
        return;
    const int n = std::min ((int) output.getNumSamples(), maximumInput);
    for (size_t s = stages.size() - 1; s > 0; --s)
    {
        const int stageInput = n << (int) s; // samples at this stage's lower rate
        auto target = stages[s - 1]->getProcessed (stageInput);
        stages[s]->down (target, stageInput);
    }
    auto first = output.getSubBlock (0, (size_t) n);
    stages.front()->down (first, n);

    if (fractionalDelay > 0.0f)
        delay.process (first);
}

} // namespace orvel::mastering
