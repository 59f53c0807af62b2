#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace orvel
{

class OrvelProject;

namespace engine
{
class Edit;
class OfflineRenderer;
}

namespace mastering
{
class LoudnessMeter;
}

/** Renders the open project offline into an audio file: the clock drives every source at the
    render's pace and the audio goes through the same graph as live playback (nodes, hosted
    plug-ins, Mixer, the mastering chain on "~Master"), with no device. Live playback stops for
    the render and is restored afterwards. Every render starts the sources' random draws from
    their seeds, so two exports of one project are the same. The Song range plays the arranged
    song through Song playback (SongExportRange).

    The audio is written to a temporary file beside the destination, read back and only then
    renamed onto it; a cancelled or failed render leaves no file of its own behind.

    Message thread: the constructor, renderSlice, cancel and the destructor. A slice renders for
    a bounded time and returns, so a caller on the message thread stays responsive between
    slices. An MP3 is encoded on a worker thread of its own after the render. */
class ProjectAudioExport
{
public:
    enum class Range { loop, bars, song };
    enum class Format { wav16, wav24, wav32f, flac, mp3 };

    struct Options
    {
        Range range = Range::loop;
        int bars = 4;                 // used by Range::bars
        double sampleRate = 0.0;      // 0: the project's rate (the device's, 48 kHz without one)
        Format format = Format::wav24;
        double tailSeconds = 2.0;     // at most this much after the end, cut after 0.5 s below -90 dBFS;
                                      // a tail still sounding when it runs out ends with a short fade
        juce::File destination;

        /** Opens the stream the temporary file is written through (tests make one that fails);
            empty: the file's own output stream. */
        std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream;
    };

    enum class State { rendering, encoding, finished, failed, cancelled };

    /** What a finished export wrote. */
    struct Summary
    {
        juce::File file;
        double seconds = 0.0;
        double sampleRate = 0.0;
        float integratedLufs = -100.0f;
        float truePeakDb = -100.0f;
        /** Samples beyond full scale (a fixed-point file holds them clipped). */
        juce::int64 clippedSamples = 0;
    };

    static constexpr int minBars = 1, maxBars = 1000;
    static constexpr double maxTailSeconds = 30.0;
    static constexpr double silenceDb = -90.0, silenceSeconds = 0.5;
    /** The fade that ends a tail whose time ran out while it still sounded. */
    static constexpr double tailFadeSeconds = 0.02;
    /** Render blocks end on this grid of the beat (or sooner), so notes on it start on time;
        a note off the grid sounds at the start of the block it falls in, at most maxBlockSize
        samples early. */
    static constexpr int gridStepsPerBeat = 96;
    static constexpr int maxBlockSize = 64;
    static constexpr int mp3BitrateKbps = 320;

    /** Checks the options and, when they are usable, stops live playback and sets up the render.
        A refused export changes nothing; getState() is then failed with the reason. */
    ProjectAudioExport (OrvelProject&, const Options&);
    /** Ends a render still running as a cancel, removes its temporary files and restores playback. */
    ~ProjectAudioExport();

    /** Renders for about the given time; true while there is more to do. */
    bool renderSlice (double maxMilliseconds);
    /** Stops at the next slice; nothing is left at the destination. */
    void cancel();

    State getState() const noexcept { return state; }
    bool isDone() const noexcept { return state == State::finished || state == State::failed || state == State::cancelled; }
    const juce::String& getError() const noexcept { return error; }
    const Summary& getSummary() const noexcept { return summary; }

    /** 0..1 over the body and tail (the encode counts as the last 10 %). */
    double getProgress() const noexcept;
    int getBarsDone() const noexcept;
    int getTotalBars() const noexcept { return totalBars; }
    /** Seconds still to go from the pace so far; negative while unknown. */
    double getSecondsRemaining() const noexcept;

    /** The rendered length without tail, in beats, for the options (0 when unusable). */
    static double bodyBeatsFor (OrvelProject&, const Options&);
    /** The loop length of the project's longest source in master beats; 4 beats without sources. */
    static double longestLoopBeats (const OrvelProject&);
    /** The rate a render at the options' rate runs at. */
    static double renderRateFor (const OrvelProject&, const Options&);
    /** Empty when the options can be rendered, otherwise the reason as a sentence. */
    static juce::String checkOptions (OrvelProject&, const Options&);
    /** The destination's usual extension for a format, with its dot. */
    static juce::String extensionFor (Format);
    /** "Exported name - 0:08.0, -14.2 LUFS, true peak -1.0 dBTP". */
    static juce::String describe (const Summary&);
    /** Empty unless the file clips or its true peak is above 0 dBTP: then what to do about it. */
    static juce::String describeClipping (const Summary&);

    /** Renders the whole export on the calling (message) thread. */
    static juce::Result run (OrvelProject&, const Options&, Summary* summaryOut = nullptr);

private:
    void fail (const juce::String& reason);
    void renderBlock();
    void restartSources();
    void stopSources();
    bool writeBlock (const juce::AudioBuffer<float>& block, int start, int numSamples);
    bool emit (const juce::AudioBuffer<float>& source, int start, int numSamples);
    bool emitHeldBack (int count);
    bool flushHeldBack();
    void finishRender();
    void startEncode();
    void finishEncode();
    void commit (const juce::File& written);
    void restorePlayback();
    void removeTemporaryFiles();

    OrvelProject& project;
    Options options;
    State state = State::failed;
    juce::String error;
    Summary summary;

    double rate = 0.0, samplesPerBar = 0.0, beatsPerBar = 4.0;
    int totalBars = 0;
    /** `written` counts the samples handed to writeBlock, `emitted` those in the file so far: the
        last tailFadeSeconds are held back until the end is known. */
    juce::int64 latency = 0, bodySamples = 0, maxTailSamples = 0, rawRendered = 0, written = 0, emitted = 0, quietRun = 0;
    double clockPosition = 0.0;   // raw sample the clock stands at
    bool sourcesStopped = false;

    bool wasPlaying = false, clockUsedTimer = true, metronomeWasOn = false, playbackTaken = false, songStarted = false;
    double beatBefore = 0.0;

    /** The edit whose live playback the export holds off while it runs. */
    engine::Edit* suspendedEdit = nullptr;
    std::unique_ptr<engine::OfflineRenderer> renderer;
    std::unique_ptr<mastering::LoudnessMeter> meter;
    juce::AudioBuffer<float> block, heldBack;
    int heldStart = 0, heldCount = 0;
    juce::File temporaryFile, encodedFile, decodedFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    std::thread encoder;
    std::atomic<bool> cancelFlag { false };
    juce::WaitableEvent encodeFinished;
    juce::String encodeError;

    double startedMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ProjectAudioExport)
};

} // namespace orvel
