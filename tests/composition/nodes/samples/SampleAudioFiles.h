#pragma once

// Audio files for the sample-node tests, written with the framework's writers (WAV, AIFF, FLAC,
// Ogg) and with LAME (MP3).

#include <juce_audio_formats/juce_audio_formats.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvel::test
{

/** A sine of the given frequency and level on every channel. */
inline juce::AudioBuffer<float> sineBuffer (int channels, int numSamples, double rate, double hz = 440.0,
                                            float level = 0.5f)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = (float) (level * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

/** Writes the buffer with one of the framework's formats ("wav", "aiff", "flac", "ogg"). */
inline bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                            int bits = 16)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aiff" || ext == ".aif")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    if (format == nullptr)
        return false;

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto* stream = new juce::FileOutputStream (file);
    if (! stream->openedOk())
    {
        delete stream;
        return false;
    }
    const int quality = ext == ".ogg" ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), ext == ".ogg" ? 32 : bits, {}, quality));
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Encodes one or two channels as MP3 at 128 kbit/s with LAME, its Info tag in the first frame. */
inline bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, int rate)
{
    lame_global_flags* lame = lame_init();
    if (lame == nullptr)
        return false;
    const int channels = juce::jmin (2, audio.getNumChannels());
    lame_set_num_channels (lame, channels);
    lame_set_in_samplerate (lame, rate);
    lame_set_out_samplerate (lame, rate);
    lame_set_brate (lame, 128);
    lame_set_mode (lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_write_id3tag_automatic (lame, 0);
    if (lame_init_params (lame) < 0)
    {
        lame_close (lame);
        return false;
    }

    const int n = audio.getNumSamples();
    std::vector<unsigned char> mp3 ((size_t) (1.25 * n + 7200 + 16384));
    const float* right = audio.getReadPointer (channels == 2 ? 1 : 0);
    int bytes = lame_encode_buffer_ieee_float (lame, audio.getReadPointer (0), right, n, mp3.data(), (int) mp3.size());
    if (bytes >= 0)
    {
        const int tail = lame_encode_flush (lame, mp3.data() + bytes, (int) mp3.size() - bytes);
        bytes = tail >= 0 ? bytes + tail : -1;
    }
    // The Info tag goes over the first frame, as an encoder writing a file does: it declares the
    // length, the encoder delay and the padding.
    if (bytes > 0)
    {
        unsigned char tag[2880] {};
        const auto tagBytes = lame_get_lametag_frame (lame, tag, sizeof (tag));
        if (tagBytes == 0 || tagBytes > sizeof (tag) || (int) tagBytes > bytes)
            bytes = -1;
        else
            std::copy (tag, tag + tagBytes, mp3.begin());
    }
    lame_close (lame);
    if (bytes <= 0)
        return false;
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (mp3.data(), (size_t) bytes);
}

} // namespace orvel::test
