#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvel::engine
{

/** Reads MP3 files through libmpg123, in 32-bit float, gapless. Only a stream that begins with
    an ID3 tag or an MPEG frame header is tried. Its length is the one a full scan of the frames
    finds, so a file cut short reads at the length that is really there. A decoding error ends
    a read: the rest of that read is silent and the read answers false. Writing is not offered. */
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    /** The frames an MP3 reader's Info or Xing tag declares, or its own length when the file
        has no such tag (or the reader is not one of this format's). */
    static juce::int64 getDeclaredLength (const juce::AudioFormatReader&);
};

} // namespace orvel::engine
