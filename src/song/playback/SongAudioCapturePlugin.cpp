/*
 * Copies a playing track's blocks from the audio thread through a FIFO into a WAV file and commits
 * the take only if the frame counts and the file's header agree. The calls run prepareCapture,
 * startCapture, applyToBuffer for each block, then finishCapture. The audio thread fills the FIFO;
 * the writer thread drains it in time slices until finishCapture takes over that role. The threads
 * meet in atomics: capturing opens and closes the intake, failure holds the first code, and
 * capturedFrames is both the next expected position and the total checked at the end.
 */
#include "song/playback/SongAudioCapturePlugin.h"

#include "base/UserTempRoot.h"
#include "engine/plugins/PluginRenderContext.h"
#include "song/playback/CaptureWorker.h"
#include "song/playback/CheckedWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace orvel::song
{

namespace
{
// Also limits a block's distance from the start, which keeps the frame position in capture() far
// inside 64 bits: 3.84e13 frames at 384000 Hz.
constexpr double maxStartSeconds = 100000000.0;
constexpr int finishTimeoutMs = 10000;
} // namespace

class SongAudioCapturePlugin::Impl : public juce::TimeSliceClient
{
public:
    ~Impl() override
    {
        // Removal waits for a slice in progress, so useTimeSlice cannot run on members that are
        // being destroyed.
        if (worker != nullptr)
            worker->getThread().removeTimeSliceClient (this);
    }

    /** Records code unless an earlier failure is kept, and stops capturing. Any thread. */
    void fail (int code) noexcept
    {
        // The exchange succeeds only while no code is stored, so a consequence cannot hide the
        // first cause.
        int expected = noFailure;
        failure.compare_exchange_strong (expected, code);
        capturing = false;
    }

    juce::String failureMessage() const
    {
        // Tested first because the drain records a disk failure as integrityFailed, whose text
        // would otherwise be shown.
        if (writeStatus.writerFailed.load())
            return diskFailureMessage;
        return messageFor (failure.load());
    }

    /** Hands the first contiguous ready region (at most one slice) to the threaded writer; true
        when something moved. The FIFO's one consumer: the writer thread, or the finishing
        thread once this client is off the writer thread. */
    bool drainOnce()
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        // Frames past the wrap point wait for the next call: in a 101-frame buffer read from 95
        // with 20 ready, this call moves 6 and the next 14.
        fifo->prepareToRead (writerSliceFrames, start1, size1, start2, size2);
        if (size1 <= 0)
            return false;
        // For mono both entries point at channel 0.
        const float* channels[2] = { fifoBuffer.getReadPointer (0, start1),
                                     fifoBuffer.getReadPointer (numChannels - 1, start1) };
        // A refusal means the threaded writer has no room; the frames stay in the FIFO and are
        // offered again later.
        if (! threadedWriter->write (channels, size1))
            return false;
        fifo->finishedRead (size1);
        return true;
    }

    // The result is the wait in milliseconds before the next call: 0 while data moves, 2 when the
    // FIFO is empty or the threaded writer full, 20 after a disk failure.
    int useTimeSlice() override
    {
        if (writeStatus.writerFailed.load())
        {
            fail (integrityFailed);
            return 20;
        }
        return drainOnce() ? 0 : 2;
    }

    // Checks the whole block before queuing any of it, so a refused block adds nothing to the FIFO
    // or to capturedFrames.
    void capture (const engine::PluginRenderContext& rc) noexcept
    {
        const int n = rc.bufferNumSamples;
        // Stopped playback is no failure; if it resumes elsewhere, the position check below ends
        // the take.
        if (! capturing.load() || n <= 0 || ! rc.isPlaying)
            return;
        if (rc.isScrubbing)
            return fail (scrubbing);
        if (rc.isRendering)
            return fail (offline);

        // The block's edit time must span its sample count to within 0.51 samples: 512 frames at
        // 48000 Hz need about 0.010667 s.
        const double b = rc.editTimeStart, e = rc.editTimeEnd;
        if (! std::isfinite (b) || ! std::isfinite (e) || std::abs (b - startTime) > maxStartSeconds
            || std::abs ((e - b) * sampleRate - n) > 0.51)
            return fail (discontinuity);

        // Position of the block's first frame within the take, negative before the start; rounding
        // absorbs small floating-point errors in the edit time.
        const auto f = (std::int64_t) std::llround ((b - startTime) * sampleRate);
        const auto captured = capturedFrames.load();
        if (f + n <= 0)
        {
            // Before the first frame this is ordinary lead-in; with frames already captured,
            // playback has jumped back.
            if (captured != 0)
                fail (discontinuity);
            return; // wholly before the take
        }
        // When the take starts inside the block, the earlier frames are skipped: f = -100 and n =
        // 512 give skip = 100 and store 412 frames, so the next block must have f = 412.
        const auto skip = (int) std::max<std::int64_t> (-f, 0);
        if (std::max<std::int64_t> (f, 0) != captured)
            return fail (discontinuity);

        const int s = rc.bufferStartSample;
        const auto* buffer = rc.destBuffer;
        // Summed in 64 bits, so a large start sample cannot overflow int before the comparison.
        if (s < 0 || (buffer != nullptr && (std::int64_t) s + n > buffer->getNumSamples())
            || (std::int64_t) s + skip >= ((std::int64_t) 1 << 31))
            return fail (badBuffer);

        const int m = n - skip;
        if (fifo->getFreeSpace() < m)
            return fail (fifoOverflow);

        // Without a buffer or channels the sources stay null and silence is stored, keeping the
        // take's length in step with the timeline. A mono source feeds both channels of a stereo
        // take.
        const float* sources[2] = { nullptr, nullptr };
        const int sourceChannels = buffer != nullptr ? buffer->getNumChannels() : 0;
        for (int c = 0; c < numChannels; ++c)
            if (sourceChannels > 0)
                sources[c] = buffer->getReadPointer (std::min (c, sourceChannels - 1), s + skip);

        for (int c = 0; c < numChannels; ++c)
            if (sources[c] != nullptr)
                for (int i = 0; i < m; ++i)
                    if (! std::isfinite (sources[c][i]))
                        return fail (nonFiniteSample);

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo->prepareToWrite (m, start1, size1, start2, size2);
        if (size1 + size2 < m)
            return fail (fifoOverflow);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* dest = fifoBuffer.getWritePointer (c);
            if (sources[c] == nullptr)
            {
                juce::FloatVectorOperations::clear (dest + start1, size1);
                if (size2 > 0)
                    juce::FloatVectorOperations::clear (dest + start2, size2);
                continue;
            }
            juce::FloatVectorOperations::copy (dest + start1, sources[c], size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (dest + start2, sources[c] + size1, size2);
        }
        // Comes after the copies, because it makes the frames visible to the reader.
        fifo->finishedWrite (m);
        capturedFrames.fetch_add (m);
    }

    std::atomic<bool> capturing { false };
    std::atomic<int> failure { noFailure };
    std::atomic<std::int64_t> capturedFrames { 0 };
    double sampleRate = 48000.0;
    double startTime = 0.0;
    int numChannels = 2;
    std::atomic<bool> prepared { false };
    bool committed = false;
    juce::File file;
    juce::AudioBuffer<float> fifoBuffer;
    std::unique_ptr<juce::AbstractFifo> fifo;
    // Members are destroyed in reverse order, so the threaded writer goes before the worker thread
    // it runs on and before this status, which its CheckedWriter refers to.
    CaptureWriteStatus writeStatus;
    std::shared_ptr<CaptureWorker> worker;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threadedWriter;

    /** The audio thread is inside a block (so finishing waits for a copy in progress). */
    std::atomic<bool> inBlock { false };
    int capacity = 0;
};

SongAudioCapturePlugin::SongAudioCapturePlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), impl (std::make_unique<Impl>())
{
}

SongAudioCapturePlugin::~SongAudioCapturePlugin()
{
    // Nobody can ask for a take finished here, so its file goes too rather than piling up.
    if (impl->prepared.load() && finishCapture().isEmpty())
        impl->file.deleteFile();
}

juce::File SongAudioCapturePlugin::getCaptureFolder()
{
    const auto root = UserTempRoot::get();
    if (root == juce::File())
        return {};
    return root.getChildFile ("orvel_waves").getChildFile ("song-captures");
}

juce::File SongAudioCapturePlugin::makeTakeFile (const juce::File& folder)
{
    if (folder == juce::File())
        return {};
    return folder.getChildFile (juce::Uuid().toString().toLowerCase() + ".wav");
}

juce::String SongAudioCapturePlugin::messageFor (int code)
{
    switch (code)
    {
        case noFailure: return {};
        case notPrepared: return "Prepare an audio capture before starting playback.";
        case badStartTime: return "The audio capture start time is invalid.";
        case rateChanged: return "The audio device sample rate changed during capture.";
        case discontinuity:
            return "Playback moved or skipped samples during capture. Start a new take without seeking or looping.";
        case scrubbing: return "Scrubbing cannot be captured as a continuous song take.";
        case offline: return "A live song take cannot continue during offline rendering.";
        case badBuffer: return "The audio source supplied an invalid capture buffer.";
        case nonFiniteSample: return "The audio source produced a non-finite sample; the take was not committed.";
        case fifoOverflow: return "The audio capture buffer filled before disk writing caught up. The take was not committed.";
        case integrityFailed: return "The completed audio capture failed its file integrity check.";
        case noAudio: return "The take contains no captured audio samples.";
        default: return "The audio capture failed.";
    }
}

juce::String SongAudioCapturePlugin::prepareCapture (const juce::File& file, int numChannels, int fifoFrames,
                                                     double sampleRate)
{
    auto& d = *impl;
    if (d.capturing.load())
        return "Stop playback and finish the current capture first.";
    if (d.prepared.load())
        finishCapture();
    if ((numChannels != 1 && numChannels != 2) || ! std::isfinite (sampleRate) || sampleRate < 8000.0
        || sampleRate > 384000.0)
        return "Audio capture requires a supported sample rate and one or two channels.";
    // The file must be new: a failed take deletes its file, and FileOutputStream would append to
    // an existing one.
    if (file == juce::File() || file.exists())
        return "Audio capture needs a new output file.";
    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
        return folder.getErrorMessage();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
    {
        // Closes the file first, since some platforms cannot delete an open one.
        stream.reset();
        file.deleteFile();
        return "The audio capture file could not be created.";
    }
    juce::WavAudioFormat wav;
    // The writer takes ownership of the stream only on success, hence get() here and release()
    // further down.
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
    if (wavWriter == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return "The floating-point audio writer could not be created.";
    }
    stream.release(); // the writer owns it now

    // Reached only once the file and its writer exist, so a refused call leaves the last finished
    // take's result readable.
    d.failure = noFailure;
    d.writeStatus.writerFailed = false;
    d.writeStatus.framesWritten = 0;
    d.capturedFrames = 0;
    d.committed = false;
    d.startTime = 0.0;
    d.file = file;
    d.sampleRate = sampleRate;
    d.numChannels = numChannels;

    // AbstractFifo holds one frame fewer than its size, so the buffer and the FIFO get capacity +
    // 1: by default 96000 usable frames in 96001 at 48000 Hz.
    d.capacity = fifoFrames <= 0 ? (int) std::ceil (2.0 * sampleRate) : std::clamp (fifoFrames, minFifoFrames, maxFifoFrames);
    d.fifoBuffer.setSize (numChannels, d.capacity + 1);
    d.fifoBuffer.clear();
    d.fifo = std::make_unique<juce::AbstractFifo> (d.capacity + 1);

    d.worker = CaptureWorker::obtain();
    if (writerWrapper)
        wavWriter = writerWrapper (std::move (wavWriter));
    auto* checked = new CheckedWriter (std::move (wavWriter), d.writeStatus);
    // Owns the checked writer. Its buffer of at least 16384 frames is larger than a slice of 8192;
    // a slice that could not fit would be refused forever.
    d.threadedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (checked, d.worker->getThread(),
                                                                                  std::max (d.capacity, 16384));
    d.threadedWriter->setFlushInterval ((int) sampleRate);

    d.prepared = true;
    // Registered last, because useTimeSlice may run at once and needs everything set up above.
    d.worker->getThread().addTimeSliceClient (&d);
    return {};
}

int SongAudioCapturePlugin::startCapture (double startTimeSeconds)
{
    auto& d = *impl;
    if (! d.prepared.load())
        d.fail (notPrepared);
    else if (! std::isfinite (startTimeSeconds) || startTimeSeconds < 0.0 || startTimeSeconds > maxStartSeconds)
        d.fail (badStartTime);
    else if (d.failure.load() == noFailure && d.capturedFrames.load() != 0)
        d.fail (discontinuity);

    // Also returns a code left by an earlier failure, so a failed take needs a new prepareCapture
    // before it can start.
    if (const int code = d.failure.load(); code != noFailure)
        return code;
    // Stored before capturing is set, so a block that sees capturing true also sees this start
    // time.
    d.startTime = startTimeSeconds;
    d.capturing = true;
    return 0;
}

juce::String SongAudioCapturePlugin::finishCapture()
{
    auto& d = *impl;
    // Cleared before waiting on inBlock: once that reads false, a later block finds capturing
    // false and adds no frames.
    d.capturing = false;
    while (d.inBlock.load()) // a block that saw capturing set finishes its copy first
        juce::Thread::yield();

    if (! d.prepared.load())
        return d.failureMessage();

    // From here on this thread is the FIFO's only reader.
    d.worker->getThread().removeTimeSliceClient (&d);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    // The threaded writer still empties its own buffer on the worker thread, so a refused drain is
    // retried after a short sleep, for up to 10000 ms in total.
    while (d.fifo->getNumReady() > 0 && ! d.writeStatus.writerFailed.load())
    {
        if (d.drainOnce())
            continue;
        if (juce::Time::getMillisecondCounterHiRes() - began > finishTimeoutMs)
        {
            d.fail (integrityFailed);
            break;
        }
        juce::Thread::sleep (1);
    }

    d.threadedWriter.reset(); // writes what it holds, then flushes and closes the file
    // Released after the threaded writer, which uses the thread until it is destroyed.
    d.worker.reset();
    d.prepared = false;

    // Compared only now that the writer is gone and framesWritten is final: 96000 captured but
    // 95488 written fails the take.
    const auto frames = d.capturedFrames.load();
    if (frames == 0)
        d.fail (noAudio);
    else if (d.writeStatus.writerFailed.load() || d.writeStatus.framesWritten.load() != frames)
        d.fail (integrityFailed);

    if (d.failure.load() == noFailure)
    {
        // Reopens the closed file to compare its header with the take. The reader's scope ends
        // before the deletion below, so the file is no longer open then.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (d.file), true));
        if (reader == nullptr || ! reader->usesFloatingPointData || reader->lengthInSamples != frames
            || (int) reader->numChannels != d.numChannels || std::abs (reader->sampleRate - d.sampleRate) > 0.001)
            d.fail (integrityFailed);
    }

    d.committed = d.failure.load() == noFailure;
    if (d.committed)
        return {};
    d.file.deleteFile();
    return d.failureMessage();
}

void SongAudioCapturePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // Applies even before startCapture, because the file's rate is fixed when it is opened.
    if (impl->prepared.load() && std::abs (info.sampleRate - impl->sampleRate) > 0.001)
        impl->fail (rateChanged);
}

void SongAudioCapturePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Must be set before capture() reads capturing; otherwise finishCapture could start draining
    // while a block is still being copied.
    impl->inBlock = true;
    impl->capture (rc);
    impl->inBlock = false;
}

std::int64_t SongAudioCapturePlugin::getCapturedFrames() const noexcept { return impl->capturedFrames.load(); }
double SongAudioCapturePlugin::getCaptureSampleRate() const noexcept { return impl->sampleRate; }
// The path is kept after a failed take too, so committed decides whether it is handed out.
juce::File SongAudioCapturePlugin::getCommittedFile() const { return impl->committed ? impl->file : juce::File(); }
int SongAudioCapturePlugin::getFailureCode() const noexcept { return impl->failure.load(); }
bool SongAudioCapturePlugin::isCapturing() const noexcept { return impl->capturing.load(); }
int SongAudioCapturePlugin::getFifoCapacity() const noexcept { return impl->capacity; }

} // namespace orvel::song
