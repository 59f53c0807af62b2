#pragma once

#include "engine/media/CheckedAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel
{

/** What the sample source nodes share: the node's copy of its audio in the waves folder, the
    audio's metadata, the format manager, the thumbnail for the editors, decoding into memory and
    carrying the audio through the sample store. Message thread. */
class SampleNodeAudio
{
public:
    /** The longest audio that is decoded into memory. */
    static constexpr double maxDecodedSeconds = 20.0 * 60.0;
    /** The most channels that are decoded into memory. */
    static constexpr int maxDecodedChannels = 64;
    /** The sample rates a node plays. */
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 1.0e6;

    /** `logPrefix` begins every log line ("Slicer::loadAudioFile: "). */
    explicit SampleNodeAudio (juce::String logPrefix);
    ~SampleNodeAudio();

    /** The folder a node writes into: its waves folder when that is set, else the process-wide
        waves folder. */
    static juce::File getFolderFor (const juce::String& wavesFolder);

    /** The file name's base with "#", "%" and "&" replaced by "_". */
    static juce::String sanitiseBaseName (const juce::String& baseName);

    /** Puts bytes into the folder (created when missing) under the file name. A file of that
        name with other content belongs to another node: the bytes then go under a free name
        ("kick_2.wav"). Returns the file written, or no file when writing failed. */
    static juce::File placeBytes (const juce::File& folder, const juce::String& fileName, const void* data, size_t size);

    /** Copies a picked file into the node's folder and makes the copy the stored file. False
        (after a WARN) when the source is missing or unreadable; nothing changes then. */
    bool copyFileIn (const juce::File& source, const juce::String& wavesFolder);

    /** Writes audio bytes as "<name>.wav" into the node's folder and makes that the stored file.
        False when there are no bytes or nothing could be written. */
    bool writeBytesIn (const void* data, size_t size, const juce::String& name, const juce::String& wavesFolder);

    /** A checked reader on the file (engine::openAudioFile: the format its own signature names,
        only when its extension names the same one; the length the file really holds; samples
        that are not numbers or beyond +12 dBFS repaired), or null when the file cannot be
        played: when the header declares more than 64 channels, a rate outside 1 kHz to 1 MHz,
        or no frame is there. `whyNot` then receives the reason (whyUnplayable's words). Nothing
        is logged. */
    std::unique_ptr<engine::CheckedAudioReader> createReader (const juce::File& file, juce::String* whyNot = nullptr);

    /** Why the file cannot be played, in words that follow "Couldn't load kick.wav: " ("too
        many channels: it has 65, Orvel plays up to 64"); empty when it can be. */
    juce::String whyUnplayable (const juce::File& file);

    /** The status line after a load of the file named `fileName`: why it could not be loaded
        ("Couldn't load kick.wav: ...") or what plays in place of damage ("Loaded kick.wav, but it
        ..."); empty when it plays as it is. */
    juce::String describeLoad (const juce::String& fileName) const;

    /** Whether the file can be played: it exists and createReader opens on it. */
    bool isReadable (const juce::File& file);

    /** Reads the stored file's rate, channel count and length (2 beats per second) when a reader
        opens on it; keeps them otherwise and answers false. */
    bool readMetadata();

    /** Decodes a whole file into a new buffer: 0 channels and 0 samples (after a WARN with the
        reason) when no reader opens on it, or (after a WARN) when its length is beyond the
        limits. A file cut short or holding damaged samples decodes to what it holds, repaired,
        with one WARN that names it (damageNote). `fileRate` receives the reader's rate when
        there is one. */
    std::shared_ptr<juce::AudioBuffer<float>> decode (const juce::File& file, double* fileRate = nullptr);

    /** Looks at the stored file as the Waveform plays it without decoding it: sets
        unplayableReason (nothing logged) and damageNote (one WARN naming the file when it is not
        empty). Whether it is cut short is told by its header; whether it holds damaged samples
        only by reading it through, which `readThrough` asks for (a project load does not). */
    void inspectStoredFile (bool readThrough);

    /** Clears the thumbnail and gives it the stored file when a reader opens on it. */
    void refreshThumbnail();

    /** When presetWaveId is empty and the stored file exists, puts the audio into the sample
        store and writes its keys into the tree; audio that could not be restored keeps the keys
        that named it, so a save loses nothing of it. */
    void saveSample (juce::ValueTree& tree, const juce::String& displayName) const;

    /** The playable file the sample keys of a tree name, placed into the node's folder under the
        same free-name rule as a load; no file when the sample cannot be found (a WARN when the
        tree names a sample, whose name then becomes the missing audio). */
    juce::File restoreSample (const juce::ValueTree& tree, const juce::String& wavesFolder);

    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 1 };
    juce::AudioThumbnail thumbnail { 512, formatManager, thumbnailCache };

    double audioSampleRate = 44100.0;
    int numChannels = 0;
    double lengthInSeconds = 0.0;
    // Beats; the editors write it while the clock reads it.
    std::atomic<double> length { 4.0 };
    juce::String presetWaveId;
    juce::File storedFile;
    /** The audio the node should play but has not got: what its saved state named and could not
        be restored or read, or a factory wave that is not installed. Empty while nothing is
        missing; a file put in (a load, a recording) clears it. */
    juce::String missingAudio;

    /** What the last decode or inspection found, in words that follow the file's name: why the
        file does not play (whyUnplayable's words), and what plays in place of damage ("is cut
        short: 0.50 s of its 1.00 s are there"; a damaged sample is one that is not a number or
        lies beyond +12 dBFS); empty when nothing. */
    juce::String unplayableReason, damageNote;

private:
    /** Sets unplayableReason and damageNote from what reading the file through found, and logs
        the damage once. */
    void noteDamage (const juce::File& file, const engine::CheckedAudioReader& reader);

    const juce::String logPrefix;
    /** The keys that named the audio at the last restore, written back by saveSample while that
        audio is missing. */
    juce::ValueTree missingSampleKeys { "SampleKeys" };

    JUCE_DECLARE_NON_COPYABLE (SampleNodeAudio)
};

} // namespace orvel
