#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace orvel::mastering
{

/** A reader for an audio file whose header declares more frames than the file holds. The
    framework reads the missing part as silence; this reader keeps the declared length but fails
    every read that reaches past the frames actually present, so a cut-off take is reported
    instead of measured or delivered with a silent tail. */
class TruncatedTakeReader final : public juce::AudioFormatReader
{
public:
    TruncatedTakeReader (std::unique_ptr<juce::AudioFormatReader> source, std::int64_t framesPresent);

    /** The frames the file really holds (less than `lengthInSamples`). */
    std::int64_t getFramesPresent() const noexcept { return framesPresent; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** For an uncompressed file (WAV or AIFF) the frames present in the file, from the size of
        its data; the declared length for any other format or when it cannot be told. */
    static std::int64_t framesPresentInFile (const juce::File& file, juce::AudioFormatManager& formats,
                                             const juce::AudioFormatReader& reader);

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::int64_t framesPresent;
};

} // namespace orvel::mastering
