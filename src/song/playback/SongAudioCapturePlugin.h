#pragma once

#include "audio/OwnEnginePlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvel::song
{

/** "orvel_song_audio_capture": records the audio of a song part's endpoint track while a take
    runs. Each block is copied, unchanged in the track, into a lock-free FIFO; the shared writer
    thread ("Song audio file writer", CaptureWorker) moves it through a CheckedWriter and a
    threaded writer into a 32-bit float WAV file. finishCapture drains what is left, closes the
    file and reads its header back; only a verified file is handed out.

    Any irregularity (a seek or loop jump, scrubbing, offline rendering, a rate change, a
    non-finite sample, a full FIFO, a disk failure) ends the take with a failure code instead of
    leaving a gap; only the first code is kept, and a failed take's file is deleted. The audio
    thread only checks and copies into storage made beforehand: no allocation, lock or file
    access. */
class SongAudioCapturePlugin : public OwnEnginePlugin<SongAudioCapturePlugin>
{
public:
    static constexpr const char* description = "Song Audio Capture";
    static constexpr const char* name = "Song Audio Capture";
    static constexpr const char* xmlTypeName = "orvel_song_audio_capture";

    /** Failure codes; messageFor gives their texts. */
    enum Failure : int
    {
        noFailure = 0,
        notPrepared = 1,
        badStartTime = 2,
        rateChanged = 3,
        discontinuity = 4,
        scrubbing = 5,
        offline = 6,
        badBuffer = 7,
        nonFiniteSample = 8,
        fifoOverflow = 9,
        integrityFailed = 10,
        noAudio = 11
    };

    static constexpr int minFifoFrames = 8;
    static constexpr int maxFifoFrames = 4194304;
    /** Frames the writer thread moves per slice at most. */
    static constexpr int writerSliceFrames = 8192;

    /** Wraps the WAV writer before the CheckedWriter does (a test seam for failing disks);
        returns the writer to use. */
    using WriterWrapper = std::function<std::unique_ptr<juce::AudioFormatWriter> (std::unique_ptr<juce::AudioFormatWriter>)>;

    explicit SongAudioCapturePlugin (const engine::PluginCreationInfo&);
    /** Finishes a prepared capture and drops the result, deleting its file. */
    ~SongAudioCapturePlugin() override;

    bool takesMidiInput() override { return false; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    // Message thread ----------------------------------------------------------------------

    /** Opens a new WAV file for a take of numChannels (1 or 2) at sampleRate with a FIFO of
        fifoFrames (clamped to 8..4194304; 0 or less: two seconds). Empty on success, else why
        not. A capture still prepared is finished first and its result dropped. */
    juce::String prepareCapture (const juce::File& file, int numChannels, int fifoFrames, double sampleRate);
    /** Starts capturing with frame 0 of the take at startTimeSeconds of edit time. 0 when it
        started, else the failure code now recorded. */
    int startCapture (double startTimeSeconds);
    /** Ends the take: drains, closes and verifies the file. Empty when it was committed, else
        the failure message (the file is then deleted). */
    juce::String finishCapture();

    /** Replaces the wrapper used by the next prepareCapture (none: the WAV writer itself). */
    void setWriterWrapper (WriterWrapper wrapper) { writerWrapper = std::move (wrapper); }

    // Any thread --------------------------------------------------------------------------

    std::int64_t getCapturedFrames() const noexcept;
    double getCaptureSampleRate() const noexcept;
    /** The take's file when the last finishCapture committed it, else an empty File. */
    juce::File getCommittedFile() const;
    int getFailureCode() const noexcept;
    bool isCapturing() const noexcept;
    /** FIFO capacity in frames of the prepared capture (0 before the first). */
    int getFifoCapacity() const noexcept;

    /** "song-captures" inside "orvel_waves" under the private per-user temporary root; an empty
        File when that root is refused (a link, another owner's folder). Not created here. */
    static juce::File getCaptureFolder();
    /** A take file in folder named with the 32 lower-case hex digits of a new random UUID and
        ".wav"; an empty File for an empty folder. */
    static juce::File makeTakeFile (const juce::File& folder);

    /** The text of a failure code ("" for 0). */
    static juce::String messageFor (int failureCode);
    static constexpr const char* diskFailureMessage = "The audio capture could not be written completely to disk.";

private:
    class Impl;
    std::unique_ptr<Impl> impl;
    WriterWrapper writerWrapper;

    JUCE_DECLARE_NON_COPYABLE (SongAudioCapturePlugin)
};

} // namespace orvel::song
