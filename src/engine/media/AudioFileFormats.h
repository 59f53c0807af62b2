#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orvel::engine
{

/** The kinds of audio file the program reads, told by the first bytes of a file. */
enum class AudioFileKind
{
    unknown,
    wav,
    aiff,
    flac,
    ogg,
    mp3
};

/** The kind the signature at the stream's start names (RIFF or RF64 WAVE, FORM AIFF or AIFC,
    fLaC, OggS, an ID3 tag or an MPEG frame header); the stream is put back where it was. */
AudioFileKind audioFileKindOf (juce::InputStream&);

/** Whether the extension (with its dot, any case) is one that files of the kind carry. */
bool extensionNamesKind (const juce::String& extension, AudioFileKind);

/** The kind's name for people: "WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3". */
juce::String audioFileKindName (AudioFileKind);

/** A new reader format for the kind (MP3 through libmpg123); null for an unknown kind. */
std::unique_ptr<juce::AudioFormat> createAudioFormatFor (AudioFileKind);

/** Registers the formats the program reads audio files with: WAV (the default), AIFF, FLAC, Ogg
    Vorbis and MP3 through libmpg123. The framework's own MP3 reader is never registered. */
void registerAudioFileFormats (juce::AudioFormatManager&);

} // namespace orvel::engine
