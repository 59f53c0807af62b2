/*
 * Delays two channels through separate ring lines and blends the delayed signal back in, with a
 * single LFO moving both read points. prepare sets the rate and empties the lines, so it has to
 * run before process works at a new sample rate. process stores the dry input in the lines before
 * overwriting the buffer, so nothing is fed back, and it carries the write index and LFO phase
 * from block to block.
 */
#include "audio/StereoChorus.h"

#include <cmath>

namespace orvel
{

void StereoChorus::prepare (double rate) noexcept
{
    left.fill (0.0f);
    right.fill (0.0f);
    writeIndex = 0;
    // The lines were just zeroed, so a full silent run already holds and silent input can be
    // skipped at once.
    silentRun = lineSize;
    phase = 0.0;
    sampleRate = rate > 0.0 ? rate : 44100.0;
}

namespace
{
float readLine (const std::array<float, StereoChorus::lineSize>& line, double position) noexcept
{
    const double base = std::floor (position);
    const float frac = (float) (position - base);
    // Non-negative modulo, so no position can read outside the line.
    const int i0 = (((int) base % StereoChorus::lineSize) + StereoChorus::lineSize) % StereoChorus::lineSize;
    const int i1 = (i0 + 1) % StereoChorus::lineSize;
    return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * frac;
}

// The comparison is exact: a tiny decaying tail or a NaN counts as sound.
bool isSilent (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}
} // namespace

void StereoChorus::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float speed, float depth,
                            float mix) noexcept
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    depth = std::isfinite (depth) ? juce::jlimit (0.0f, 1.0f, depth) : 0.0f;
    mix = std::isfinite (mix) ? juce::jlimit (0.0f, 1.0f, mix) : 0.0f;
    // Limited to half a cycle per sample, so a single subtraction is enough to wrap the phase.
    const double increment = std::isfinite (speed) ? juce::jlimit (0.0, 0.5, (double) speed / sampleRate) : 0.0;

    auto* l = buffer.getWritePointer (0, startSample);
    auto* r = buffer.getWritePointer (1, startSample);

    // Silence in, with lines that hold only silence: the output is silence too. Only the clocks
    // move (the LFO step by step, so its phase stays exactly that of the full path).
    if (isSilent (l, numSamples) && isSilent (r, numSamples))
    {
        if (silentRun >= lineSize)
        {
            writeIndex = (writeIndex + numSamples) % lineSize;
            for (int i = 0; i < numSamples; ++i)
            {
                phase += increment;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
            return;
        }
        silentRun += numSamples;
    }
    else
    {
        silentRun = 0;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[(size_t) writeIndex] = l[i];
        right[(size_t) writeIndex] = r[i];

        const double s = std::sin (juce::MathConstants<double>::twoPi * phase);
        const double c = std::cos (juce::MathConstants<double>::twoPi * phase);
        // At depth 1 the delay swings between 100 and 700 samples. With writeIndex 0 and a delay
        // of 400 the position is -400, which wraps to 3696.
        double posL = writeIndex - (400.0 + 300.0 * depth * s);
        double posR = writeIndex - (400.0 + 300.0 * depth * c);
        if (posL < 0.0)
            posL += lineSize;
        if (posR < 0.0)
            posR += lineSize;

        l[i] = l[i] * (1.0f - mix) + readLine (left, posL) * mix;
        r[i] = r[i] * (1.0f - mix) + readLine (right, posR) * mix;

        writeIndex = (writeIndex + 1) % lineSize;
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    }
}

} // namespace orvel
