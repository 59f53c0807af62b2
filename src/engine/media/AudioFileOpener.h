#pragma once

#include "engine/media/AudioFileFormats.h"
#include "engine/media/CheckedAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace orvel::engine
{

/** What a caller takes: files beyond these are refused with their reason. */
struct AudioFileRules
{
    int maxChannels = 64;
    double minSampleRate = 1000.0;
    double maxSampleRate = 1.0e6;
    /** The file's extension must name the kind its signature names (a WAV named ".mp3" is
        refused); otherwise the signature alone decides. */
    bool extensionMustMatch = true;
    /** Damaged samples are repaired as they are read. Off only for the program's own files read
        back to verify them, where damage must show. */
    bool repairSamples = true;
};

/** What opening an audio file from outside the program found. */
struct AudioFileOpening
{
    enum class Problem
    {
        none,            // the reader is set
        cannotOpen,      // missing, not a regular file, or unreadable
        notAudio,        // no audio signature, or an extension of another kind
        undecodable,     // the decoder of the kind its signature names refuses it: damaged or cut short
        tooManyChannels, // more channels than the rules allow
        unusableRate     // a sample rate outside the rules
    };

    Problem problem = Problem::cannotOpen;
    /** Null unless the problem is none. Its length is the frames really present (maybe 0). */
    std::unique_ptr<CheckedAudioReader> reader;
    /** The kind its signature names. */
    AudioFileKind kind = AudioFileKind::unknown;
    /** What the header declares, when it was read. */
    int channels = 0;
    double sampleRate = 0.0;
};

/** Opens a file of outside audio for reading. The reader is the one of the format the file's
    own signature names (and, unless the rules say otherwise, only when the file's extension names
    the same format): a file is never handed to every reader in turn. Only a regular file is
    opened (never a pipe or a device). MP3 is read through libmpg123. A WAV or AIFF header whose
    chunks declare more than the file holds, more channels than the rules allow, a sample size the
    readers do not read, or more than 4096 AIFF markers is refused before the framework's reader
    parses it. The reader's length is what the file really holds: for WAV and AIFF the frames
    whose bytes are all there, for FLAC the frames up to the last one that decodes whole, for MP3
    the frames a full scan finds. Its samples are checked (CheckedAudioReader). */
AudioFileOpening openAudioFile (const juce::File& file, const AudioFileRules& rules = {});

/** Why an opening found the file unplayable, in words that follow "Couldn't load kick.wav: "
    ("too many channels: it has 65, Orvel plays up to 64"), or what makes a reader that opened
    hold nothing ("it holds no audio"); empty for a reader with frames. `file` is the file that was
    opened, `rules` the rules it was opened with. */
juce::String describeUnplayable (const AudioFileOpening& opening, const juce::File& file, const AudioFileRules& rules);

/** What a checked reader has found wrong so far, in words that follow "The clip's audio ": "is cut
    short: 1.00 s of its 100.00 s are there" and/or "holds 960 damaged samples, played as silence or
    at +12 dBFS", joined by " and "; empty when nothing is wrong. */
juce::String describeDamage (const CheckedAudioReader& reader);

/** The same for audio from any source: `openStream` gives a new stream on the bytes from their
    start each time it is called (the check of a FLAC file reads it a second time);
    `extension` stands for the file name's. */
AudioFileOpening openAudioStream (const std::function<std::unique_ptr<juce::InputStream>()>& openStream,
                                  const juce::String& extension, const AudioFileRules& rules = {});

/** What reading the whole of a checked reader found. */
struct AudioScan
{
    juce::int64 frames = 0;             // frames read
    juce::uint64 repairedSamples = 0;   // samples the reader repaired
    juce::uint64 damagedFrames = 0;     // frames with at least one repaired sample
    bool readFailed = false;            // the decoder gave up before the end
    bool cancelled = false;
};

/** Reads the reader from its start to its end (in blocks, checking `cancel` between them) and
    counts what it had to repair. Floating-point audio only is read: integer samples cannot be
    damaged, so for them only the length is given. */
AudioScan scanAudio (CheckedAudioReader& reader, const std::atomic<bool>* cancel = nullptr);

} // namespace orvel::engine
