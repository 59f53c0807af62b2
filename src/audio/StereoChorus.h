#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace orvel
{

/** The stereo chorus of the built-in synthesizers: two 4096-sample delay lines read 400 ± 300 x
    depth samples behind the write index, the right line a quarter LFO cycle after the left. The
    delay does not scale with the sample rate. Depth is limited to 0..1 and mix to 0..1 so the
    read position always stays inside the line. Silence in, once the lines hold only silence, skips
    the lines (the output is silence either way). Audio thread; never allocates. */
class StereoChorus
{
public:
    static constexpr int lineSize = 4096;

    void prepare (double sampleRate) noexcept;

    /** Processes channels 0 and 1 in place; does nothing with fewer than two channels. */
    void process (juce::AudioBuffer<float>&, int startSample, int numSamples, float speed, float depth, float mix) noexcept;

private:
    std::array<float, lineSize> left {}, right {};
    int writeIndex = 0;
    int silentRun = lineSize; // silent samples written in a row: a whole line of them means idle
    double phase = 0.0;
    double sampleRate = 44100.0;
};

} // namespace orvel
