#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace orvel
{
namespace engine
{
class AudioTrack;
class Edit;
} // namespace engine

class SpectrumCapturePlugin;

/** The spectrum of one mixer channel: 1024-point blocks, weighted by a normalised Hann window,
    summed into 96 logarithmic bands from 40 Hz to 18 kHz. Each band holds a level and a peak,
    0..1 for -90..0 dB; a louder block lifts them at once, a quieter one lets the level fall by
    0.7 and the peak by 0.98 per block. Message thread. */
class SpectrumAnalysis
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int blockSize = 1 << fftOrder;
    static constexpr int numBands = 96;
    static constexpr float lowestHz = 40.0f;
    /** The highest band ends at 40 Hz x 450 = 18 kHz. */
    static constexpr float bandSpan = 450.0f;
    static constexpr float floorDb = -90.0f;
    /** A channel whose levels all stay at or below this shows no activity. */
    static constexpr float activityThreshold = 0.001f;

    using Bands = std::array<float, numBands>;

    SpectrumAnalysis();

    /** Analyses blockSize samples taken at the sample rate into the levels and peaks. */
    void analyseBlock (const float* samples, double sampleRate);
    /** Levels, peaks and the work buffer back to 0. */
    void clear();

    const Bands& getLevels() const noexcept { return levels; }
    const Bands& getPeaks() const noexcept { return peaks; }
    bool isActive() const noexcept;

    /** The lower edge of band i in Hz (i = numBands gives the top edge). */
    static float bandEdgeHz (int band) noexcept;
    /** The first and one-past-last FFT bins a band averages, for a bin width in Hz. */
    static std::pair<int, int> bandBins (int band, double binWidth) noexcept;
    /** Mean bin magnitude (already divided by blockSize / 2) as 0..1 on the -90..0 dB scale. */
    static float magnitudeToValue (float meanMagnitude) noexcept;

    /** Reads, while the capture holds at least a block, a block of both channels, mixes it to
        mono and analyses it. Returns the number of blocks analysed. */
    int feedFrom (SpectrumCapturePlugin& capture, double sampleRate);

    /** The capture plug-in on a track: the first one there, else a new one inserted at
        (count - 1), or at 0 on a track with fewer than two plug-ins. Null when none can be made. */
    static SpectrumCapturePlugin* ensureCapture (engine::Edit& edit, engine::AudioTrack& track);

private:
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) blockSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * blockSize> work {};
    juce::AudioBuffer<float> scratch { 2, blockSize };
    Bands levels {}, peaks {};
};

} // namespace orvel
