/*
 * Records blocks from the audio thread to a WAV file through a ring buffer and a writer thread.
 * start prepares the file, ring and counters and then sets the state to capturing; pushBlock fills
 * the ring while that state lasts. A finish call, the frame limit or an error moves the state to
 * finishing, after which the writer drains the ring, checks the file and commits or drops it. The
 * atomic state also guards the plain fields: the take and the error text are read only once the
 * writer has published finished or failed.
 */
#include "mastering/CaptureService.h"

#include "base/DurableFile.h"
#include "base/Logger.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvel::mastering
{

class CaptureService::Impl : public juce::Thread
{
public:
    Impl() : juce::Thread ("Mastering capture writer") {}

    // Ends a running capture the normal way: the writer still drains the ring and may commit the
    // take, so destruction can wait for disk work. The notify cuts short the writer's idle wait.
    ~Impl() override
    {
        moveToFinishing();
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
        // An uncommitted temporary file goes with `temporary`.
    }

    // The compare-and-exchange succeeds only from capturing, so repeated or late calls from
    // several threads cannot overwrite a finished or failed state.
    bool moveToFinishing() noexcept
    {
        int expected = captureCapturing;
        return state.compare_exchange_strong (expected, captureFinishing);
    }

    // The argument checks come before any member is changed, so a refused request leaves the
    // previous take readable.
    juce::String start (const StartOptions& options)
    {
        const int current = state.load();
        if (current == captureCapturing || current == captureFinishing)
            return "A capture is already running.";
        if (options.channels != 1 && options.channels != 2)
            return "Mastering currently supports mono and stereo audio.";
        if (! std::isfinite (options.sampleRate) || options.sampleRate < minimumTakeSampleRate
            || options.sampleRate > maximumTakeSampleRate)
            return "Unsupported sample rate.";
        if (! juce::File::isAbsolutePath (options.file.getFullPathName()) || options.file.isDirectory())
            return "The capture file could not be created.";

        // The last capture's writer has left its loop (state 3 or 4) or never ran.
        waitForThreadToExit (-1);

        const auto folder = options.file.getParentDirectory();
        if (! folder.createDirectory())
            return "The capture folder could not be created.";

        auto newTemporary = std::make_unique<juce::TemporaryFile> (options.file);
        auto stream = newTemporary->getFile().createOutputStream();
        if (stream == nullptr)
            return "The capture file could not be created.";

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> newWriter (
            wav.createWriterFor (stream.get(), options.sampleRate, static_cast<unsigned int> (options.channels), 32, {}, 0));
        // Until the release below, the unique_ptr still owns the stream, so this early return
        // closes it.
        if (newWriter == nullptr)
            return "The capture file could not be created.";
        stream.release(); // the writer owns it now

        // AbstractFifo keeps one slot free, hence the extra frame: at 48 kHz the default is 384000
        // usable frames in a ring of 384001.
        const int capacity = options.fifoFrames > 0 ? options.fifoFrames
                                                    : static_cast<int> (std::ceil (options.sampleRate * 8.0));
        ring.setSize (options.channels, capacity + 1, false, true, false);
        fifo.setTotalSize (capacity + 1);
        fifo.reset();

        temporary = std::move (newTemporary);
        writer = std::move (newWriter);
        take = {};
        take.id = newTakeId();
        take.name = options.name;
        take.file = options.file;
        take.sampleRate = options.sampleRate;
        take.channels = options.channels;
        error.clear();
        takeRate = options.sampleRate;
        channelCount = options.channels;
        frameLimit = options.frameLimit > 0 ? options.frameLimit
                                            : static_cast<std::int64_t> (std::ceil (options.sampleRate * 3600.0));
        overflow.store (false);
        formatChanged.store (false);
        framesPushed.store (0);
        framesWritten = 0;

        // This store comes after all the setup because the audio thread may push as soon as it
        // sees capturing. Blocks that arrive before the writer thread runs wait in the ring.
        state.store (captureCapturing);
        if (! startThread())
        {
            state.store (captureIdle);
            writer.reset();
            temporary.reset();
            return "The capture writer could not be started.";
        }
        return {};
    }

    CaptureState push (const float* const* channels, int numChannels, int numFrames, double rate) noexcept
    {
        // The counter must go up before the state is read. The writer reads the two in the
        // opposite order, so a push that saw capturing is either still counted or already has its
        // frames in the ring.
        pushesInFlight.fetch_add (1);
        const auto seen = static_cast<CaptureState> (state.load());

        if (numFrames > 0 && channels != nullptr && seen == captureCapturing)
            pushWhileCapturing (channels, numChannels, numFrames, rate);

        pushesInFlight.fetch_sub (1);
        // This is the state from before the block was handled: the block that reaches the frame
        // limit still returns capturing, and the next one sees the change.
        return seen;
    }

    void run() override
    {
        bool writeFailed = false;

        for (;;)
        {
            if (threadShouldExit())
                moveToFinishing();

            // The readable frames may wrap round the ring's end, which gives two pieces. They are
            // marked as read even after a failed write; otherwise the ring would never empty and
            // the loop could not end.
            int start1, size1, start2, size2;
            fifo.prepareToRead (writeChunkFrames, start1, size1, start2, size2);
            if (size1 > 0 && ! writer->writeFromAudioSampleBuffer (ring, start1, size1))
                writeFailed = true;
            if (size2 > 0 && ! writer->writeFromAudioSampleBuffer (ring, start2, size2))
                writeFailed = true;
            fifo.finishedRead (size1 + size2);
            framesWritten += size1 + size2;

            if (writeFailed)
                moveToFinishing();
            // The order of these tests matters: once the state has left capturing and no push is
            // in flight, nothing more can enter the ring, so an empty ring is final.
            if (state.load() != captureCapturing && pushesInFlight.load() == 0 && fifo.getNumReady() == 0)
                break;

            if (size1 + size2 == 0)
                wait (5);
        }

        writer.reset(); // flushes and closes the file

        // The first matching cause wins. The file must be closed by now, because the completeness
        // check opens it again, and it is synced to disk before it replaces the target.
        juce::String failure;
        if (formatChanged.load())
            failure = "The audio format changed during capture; the incomplete take was discarded.";
        else if (overflow.load())
            failure = "Capture buffer overflowed; the incomplete take was discarded.";
        else if (writeFailed || ! writtenFileIsComplete())
            failure = "Writing the capture failed; the incomplete take was discarded.";
        else if (framesWritten == 0)
            failure = "No audio was captured.";
        else if (! syncFileToDisk (temporary->getFile()) || ! temporary->overwriteTargetFileWithTemporary())
            failure = "Could not commit the captured audio file.";

        take.frames = framesWritten;
        temporary.reset(); // deletes the temporary file when it was not committed
        error = failure;
        if (failure.isNotEmpty())
            ORVEL_LOG_WARN ("Mastering capture: %s", failure.toRawUTF8());
        else
            ORVEL_LOG_INFO ("Mastering capture: %lld frames written to %s", static_cast<long long> (framesWritten),
                            take.file.getFullPathName().toRawUTF8());
        // Publishes the result. The take and the error must be complete before this, since the
        // getters read them on the strength of the state alone.
        state.exchange (failure.isNotEmpty() ? captureFailed : captureFinished);
    }

    std::atomic<int> state { captureIdle };
    std::atomic<int> pushesInFlight { 0 };
    std::atomic<std::int64_t> framesPushed { 0 };
    // Not atomic: start fills these before the writer thread exists, and the writer changes them
    // before it publishes the final state.
    MasteringTake take;
    juce::String error;

private:
    void pushWhileCapturing (const float* const* channels, int numChannels, int numFrames, double rate) noexcept
    {
        // Cuts the block to what the limit still allows: with a limit of 100000 and 99800 frames
        // pushed, a block of 512 gives 200.
        const auto n = static_cast<int> (std::min<std::int64_t> (numFrames, frameLimit - framesPushed.load()));
        if (n <= 0)
        {
            moveToFinishing();
            return;
        }

        // A rate of 0 or less skips the comparison with the take's rate, while NaN or infinity
        // counts as a format change.
        if (! std::isfinite (rate) || numChannels != channelCount || (rate > 0.0 && std::abs (rate - takeRate) > 0.01))
        {
            formatChanged.store (true);
            moveToFinishing();
            return;
        }

        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);
        // A block that does not fit ends the capture instead of being stored in part, so a
        // committed take has no gap.
        if (size1 + size2 < n)
        {
            overflow.store (true);
            moveToFinishing();
            return;
        }

        for (int ch = 0; ch < channelCount; ++ch)
        {
            if (size1 > 0)
                ring.copyFrom (ch, start1, channels[ch], size1);
            if (size2 > 0)
                ring.copyFrom (ch, start2, channels[ch] + size1, size2);
        }
        fifo.finishedWrite (n);

        // Ends the capture on the block that reaches the limit, without waiting for another push.
        if (framesPushed.fetch_add (n) + n >= frameLimit)
            moveToFinishing();
    }

    /** The closed temporary file reads back with every frame written. */
    bool writtenFileIsComplete() const
    {
        // Zero frames pass here so that run can report that no audio was captured rather than a
        // write failure.
        if (framesWritten == 0)
            return true;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (temporary->getFile().createInputStream().release(), true));
        return reader != nullptr && reader->lengthInSamples == framesWritten
            && static_cast<int> (reader->numChannels) == channelCount;
    }

    std::atomic<bool> overflow { false }, formatChanged { false };
    juce::AbstractFifo fifo { 1 };
    juce::AudioBuffer<float> ring;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::int64_t framesWritten = 0;
    std::int64_t frameLimit = 0;
    double takeRate = 0.0;
    int channelCount = 2;
};

CaptureService::CaptureService() : impl (std::make_unique<Impl>()) {}

CaptureService::~CaptureService() = default;

juce::String CaptureService::start (const StartOptions& options) { return impl->start (options); }

void CaptureService::finish() noexcept { impl->moveToFinishing(); }

CaptureState CaptureService::getState() const noexcept { return static_cast<CaptureState> (impl->state.load()); }

CaptureState CaptureService::pushBlock (const float* const* channels, int numChannels, int numFrames, double sampleRate) noexcept
{
    return impl->push (channels, numChannels, numFrames, sampleRate);
}

MasteringTake CaptureService::getCapturedTake() const
{
    return getState() == captureFinished ? impl->take : MasteringTake {};
}

juce::String CaptureService::getError() const
{
    return getState() == captureFailed ? impl->error : juce::String();
}

std::int64_t CaptureService::getFramesPushed() const noexcept { return impl->framesPushed.load(); }

} // namespace orvel::mastering
