#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace orvel::engine
{

/** A reader of audio that came from outside the program, which plays only what is safe to play:
    its length is the frames the file really holds (a file cut short reads at the length that is
    there, never padded with silence up to what its header declares), and every sample that is
    not a number or lies beyond maxSampleLevel is repaired: silence for one that is not finite,
    the level itself (with its sign) for one beyond it. Repairs are counted, so that whoever read
    the file can say once that it was damaged. */
class CheckedAudioReader final : public juce::AudioFormatReader
{
public:
    /** The loudest sample an outside file may hold: +12 dBFS. Anything beyond is damage. */
    static constexpr float maxSampleLevel = 4.0f;

    /** Without `repair` the samples are read as they are (the length is still what is there). */
    CheckedAudioReader (std::unique_ptr<juce::AudioFormatReader> source, juce::int64 framesPresent,
                        juce::int64 framesDeclared, bool repair = true);
    ~CheckedAudioReader() override;

    /** The frames the file's header declares (at least the length). */
    juce::int64 getDeclaredLength() const noexcept { return declaredLength; }
    /** The file holds fewer frames than its header declares. */
    bool isCutShort() const noexcept { return lengthInSamples < declaredLength; }

    /** Samples repaired by the reads so far. */
    juce::uint64 getRepairedSamples() const noexcept { return repairedSamples.load (std::memory_order_relaxed); }
    /** Frames of the reads so far in which at least one sample was repaired. */
    juce::uint64 getDamagedFrames() const noexcept { return damagedFrames.load (std::memory_order_relaxed); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Repairs the samples in place as the reader does; returns how many it changed. */
    static int repair (float* samples, int numSamples) noexcept;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    const juce::int64 declaredLength;
    const bool repairs;
    std::atomic<juce::uint64> repairedSamples { 0 }, damagedFrames { 0 };
};

} // namespace orvel::engine
