#pragma once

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

    /** A reader on the file from the format its signature names (RIFF/WAVE, AIFF, fLaC, OggS,
        ID3 or MPEG frame sync) when its extension names the same one; null otherwise, when the
        header declares no channels, no sample rate, no sample size or no samples, or when a WAV
        or AIFF file holds fewer sample bytes than its header declares (a truncated file: its
        missing end would read as silence). Nothing is logged. */
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file);

    /** Whether the file can be played: it exists and createReader opens on it. */
    bool isReadable (const juce::File& file);

    /** Reads the stored file's rate, channel count and length (2 beats per second) when a reader
        opens on it; keeps them otherwise and answers false. */
    bool readMetadata();

    /** Decodes a whole file into a new buffer: 0 channels and 0 samples (after a WARN) when no
        reader opens on it, or (after a WARN) when its length or channel count is beyond the
        limits or its rate is not usable. `fileRate` receives the reader's rate when there is one. */
    std::shared_ptr<juce::AudioBuffer<float>> decode (const juce::File& file, double* fileRate = nullptr);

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

private:
    const juce::String logPrefix;
    /** The keys that named the audio at the last restore, written back by saveSample while that
        audio is missing. */
    juce::ValueTree missingSampleKeys { "SampleKeys" };

    JUCE_DECLARE_NON_COPYABLE (SampleNodeAudio)
};

} // namespace orvel
