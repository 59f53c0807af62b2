/*
 * Tells an audio file's kind from its first twelve bytes, then maps that kind to extensions, a
 * display name and a decoder. openAudioStream asks for the kind first, may hold the extension
 * against it, and builds the format from it. The functions share no state, so a new kind needs its
 * case in each switch and its own line in the registration list.
 */
#include "engine/media/AudioFileFormats.h"

#include "engine/media/Mpg123AudioFormat.h"

#include <cstring>

namespace orvel::engine
{

AudioFileKind audioFileKindOf (juce::InputStream& in)
{
    const auto start = in.getPosition();
    unsigned char head[12] {};
    const bool whole = in.read (head, (int) sizeof (head)) == (int) sizeof (head);
    // Done before the length check, so a stream too short to tell is also rewound.
    in.setPosition (start);
    if (! whole)
        return AudioFileKind::unknown;

    // Compares without the terminating zero; offset 8 plus four letters just fits the twelve
    // bytes.
    const auto is = [&head] (int at, const char* text) { return std::memcmp (head + at, text, std::strlen (text)) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return AudioFileKind::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return AudioFileKind::aiff;
    if (is (0, "fLaC"))
        return AudioFileKind::flac;
    if (is (0, "OggS"))
        return AudioFileKind::ogg;
    // An untagged MP3 starts with eleven set bits: 0xff, then for example 0xfb, where 0xfb & 0xe0
    // gives 0xe0.
    if (is (0, "ID3") || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return AudioFileKind::mp3;
    return AudioFileKind::unknown;
}

bool extensionNamesKind (const juce::String& extension, AudioFileKind kind)
{
    const auto e = extension.toLowerCase();
    switch (kind)
    {
        case AudioFileKind::wav:  return e == ".wav" || e == ".bwf";
        case AudioFileKind::aiff: return e == ".aif" || e == ".aiff" || e == ".aifc";
        case AudioFileKind::flac: return e == ".flac";
        case AudioFileKind::ogg:  return e == ".ogg" || e == ".oga";
        case AudioFileKind::mp3:  return e == ".mp3";
        case AudioFileKind::unknown: break;
    }
    return false;
}

juce::String audioFileKindName (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::wav:  return "WAV";
        case AudioFileKind::aiff: return "AIFF";
        case AudioFileKind::flac: return "FLAC";
        case AudioFileKind::ogg:  return "Ogg Vorbis";
        case AudioFileKind::mp3:  return "MP3";
        case AudioFileKind::unknown: break;
    }
    return "audio";
}

// openAudioStream uses the result without a null check, having already turned unknown away.
std::unique_ptr<juce::AudioFormat> createAudioFormatFor (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::wav:  return std::make_unique<juce::WavAudioFormat>();
        case AudioFileKind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioFileKind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case AudioFileKind::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
        case AudioFileKind::mp3:  return std::make_unique<Mpg123AudioFormat>();
        case AudioFileKind::unknown: break;
    }
    return {};
}

void registerAudioFileFormats (juce::AudioFormatManager& formats)
{
    // The manager takes ownership of each format passed to it.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

} // namespace orvel::engine
