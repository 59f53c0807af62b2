/*
 * Checks the cache that reads audio files ahead on its own thread, and the manager that remembers
 * file information and runs background jobs. A reader serves a moving window around its read
 * position, plus places it was asked to read in advance. An offline read waits for missing data,
 * while a real-time read returns at once with silence and counts a miss. The tests compare samples
 * with known patterns, and wait with time limits wherever another thread does the work.
 */
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "engine/media/AudioFileCache.h"
#include "engine/media/AudioFileManager.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace audioFileCacheTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** A source whose reads block until the test opens its gate: a disk or network that stalls. */
class GatedSource : public juce::AudioFormatReader
{
public:
    // Describes a mono source of 32-bit floats. The base class gets a null stream because the
    // samples are computed and not read from anywhere.
    explicit GatedSource (juce::int64 frames) : juce::AudioFormatReader (nullptr, "Gated")
    {
        sampleRate = 44100.0;
        bitsPerSample = 32;
        lengthInSamples = frames;
        numChannels = 1;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDestChannels, int startOffset, juce::int64 startSample, int numSamples) override
    {
        insideRead = true;
        // The wait is capped at 20 seconds, so a test that fails before it opens the gate still
        // lets the cache thread finish.
        gate.wait (20000);
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    reinterpret_cast<float*> (dest[c])[startOffset + i] = valueAt (startSample + i);
        return true;
    }

    // The values run from 0.001 to 1.0 and start again every 1000 frames. Zero never occurs for
    // the frames of a source, so a real sample cannot be mistaken for silence.
    static float valueAt (juce::int64 frame) { return (float) ((frame % 1000) + 1) / 1000.0f; }

    // The gate is a manual-reset event: one signal lets the blocked read and the later ones
    // through.
    juce::WaitableEvent gate { true };
    // Set on the cache's thread and polled by the test, so it has to be atomic.
    std::atomic<bool> insideRead { false };
};

// Decodes one channel of the whole file with a plain JUCE reader, as a reference that does not
// pass through the cache. The file must already exist in one of JUCE's basic formats.
std::vector<float> readFileFrames (const juce::File& file, int channel)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return { b.getReadPointer (channel), b.getReadPointer (channel) + b.getNumSamples() };
}
} // namespace

TEST (AudioFileCache, OfflineReadsGiveTheFileExactlyAcrossTheWindowAndSilenceOutsideIt)
{
    TestEngine t;
    const auto file = t.folder.get().getChildFile ("long.wav");
    const int frames = 3 * AudioFileCache::windowFrames + 123;
    // The two channels carry shifted patterns, so swapped channels would show: frame 0 is 0 on the
    // left and 3/1001 on the right.
    ASSERT_TRUE (writeWavFile (file, 44100.0, frames, 2, [] (int i, int c) { return (float) ((i * 7 + c * 3) % 1001) / 1001.0f; }));
    const auto left = readFileFrames (file, 0), right = readFileFrames (file, 1);
    ASSERT_EQ ((int) left.size(), frames);
    ASSERT_EQ ((int) right.size(), frames);

    auto reader = t.engine.getAudioFileCache().createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getNumChannels(), 2);
    EXPECT_EQ (reader->getLengthInSamples(), frames);

    struct Case
    {
        juce::int64 position;
        int blockSize, numBlocks;
    };
    // From the start through two window lengths; a jump back; a read across the end; before the start.
    const Case cases[] = { { 0, 1000, 140 }, { 5000, 256, 40 }, { frames - 300, 512, 2 }, { -100, 300, 1 } };

    juce::AudioBuffer<float> block (2, 1024);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        reader->setReadPosition (c.position);
        for (int b = 0; b < c.numBlocks; ++b)
        {
            const auto start = c.position + (juce::int64) b * c.blockSize;
            ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 2, 0, c.blockSize, AudioFileCache::offlineTimeoutMs));
            for (int i = 0; i < c.blockSize; ++i)
            {
                const auto f = start + i;
                const bool inside = f >= 0 && f < frames;
                const float expectedLeft = inside ? left.at ((size_t) f) : 0.0f;
                const float expectedRight = inside ? right.at ((size_t) f) : 0.0f;
                // Exact equality is fair because the expected values were decoded from the same
                // file, so any rounding made in writing it is on both sides.
                ASSERT_EQ (block.getSample (0, i), expectedLeft) << "frame " << f;
                ASSERT_EQ (block.getSample (1, i), expectedRight) << "frame " << f;
            }
        }
        // The position advances by the full block size even where the block lies outside the file.
        EXPECT_EQ (reader->getReadPosition(), c.position + (juce::int64) c.blockSize * c.numBlocks);
    }
    EXPECT_EQ (reader->getNumMisses(), 0u);
}

TEST (AudioFileCache, AMonoFileFeedsEveryDestinationChannel)
{
    TestEngine t;
    const auto file = t.folder.get().getChildFile ("mono.wav");
    ASSERT_TRUE (writeRampFile (file, 48000.0, 4000));
    auto reader = t.engine.getAudioFileCache().createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getNumChannels(), 1);
    EXPECT_EQ (reader->getSampleRate(), 48000.0);

    juce::AudioBuffer<float> block (2, 4000);
    block.clear();
    ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 2, 0, 4000, AudioFileCache::offlineTimeoutMs));
    for (int i = 0; i < 4000; i += 397)
    {
        // The ramp holds (i + 1) / 4000 at frame i, so frame 397 must be 398/4000 = 0.0995 on both
        // channels.
        EXPECT_EQ (block.getSample (0, i), (float) (i + 1) / 4000.0f);
        EXPECT_EQ (block.getSample (1, i), block.getSample (0, i));
    }
}

TEST (AudioFileCache, ASlowSourceGivesTheAudioThreadSilenceAndACountedMissNotAStall)
{
    TestEngine t;
    auto source = std::make_unique<GatedSource> (100000);
    // The source is moved into the reader on the next line, so this plain pointer is kept to reach
    // its gate and flag. It is valid only while the source lives.
    auto* gated = source.get();
    auto reader = t.engine.getAudioFileCache().createReader (std::move (source));
    ASSERT_NE (reader, nullptr);

    // The cache thread is now stuck inside the source.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! gated->insideRead && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (1);
    ASSERT_TRUE (gated->insideRead);

    // A real-time read on another thread must come back while the source is still blocked;
    // a reader that waited for the data would hang here until the gate opened.
    juce::AudioBuffer<float> block (2, 256);
    // The block is filled with 0.75 first, so the silence found later must have been written by
    // the read itself.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.75f, 256);
    auto realtime = std::async (std::launch::async, [&] {
        return reader->readSamples (block.getArrayOfWritePointers(), 2, 0, 256, AudioFileCache::realtimeTimeoutMs);
    });
    // Five seconds is well below the gate's limit of 20, so a read that waits for the source is
    // caught here before the gate gives way by itself.
    ASSERT_EQ (realtime.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_FALSE (realtime.get());
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (reader->getNumMisses(), 1u);
    EXPECT_EQ (reader->getReadPosition(), 256); // time moves on

    // Offline, the same reader waits and gets the data once the source answers.
    gated->gate.signal();
    ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 2, 0, 256, AudioFileCache::offlineTimeoutMs));
    // The missed block still moved the position on, so this read begins at frame 256, whose value
    // is 257/1000 = 0.257.
    for (int i = 0; i < 256; i += 17)
        EXPECT_EQ (block.getSample (0, i), GatedSource::valueAt (256 + i));
    EXPECT_EQ (reader->getNumMisses(), 1u);
}

TEST (AudioFileCache, UnreadableFilesGiveNoReaderAndReadersLeaveWithTheirLastUser)
{
    TestEngine t;
    auto& cache = t.engine.getAudioFileCache();
    const auto text = t.folder.get().getChildFile ("notes.wav");
    // The name ends in .wav but the content is text, so the refusal must come from the content.
    ASSERT_TRUE (text.replaceWithText ("plain text"));
    EXPECT_EQ (cache.createReader (text), nullptr);
    EXPECT_EQ (cache.createReader (t.folder.get().getChildFile ("absent.wav")), nullptr);

    const auto file = t.folder.get().getChildFile ("short.wav");
    ASSERT_TRUE (writeRampFile (file, 44100.0, 1000));
    auto reader = cache.createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (cache.getNumReaders(), 1);
    reader = nullptr;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    // The cache may drop the reader a little after its last user lets go, so the count is polled
    // for up to five seconds.
    while (cache.getNumReaders() != 0 && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (2);
    EXPECT_EQ (cache.getNumReaders(), 0);
}

TEST (AudioFileManager, InfoIsCachedUntilTheFileIsCheckedForChanges)
{
    TestEngine t;
    auto& files = t.engine.getAudioFileManager();
    const auto file = t.folder.get().getChildFile ("grows.wav");

    struct Counter : AudioFileManager::Listener
    {
        void audioFileChanged (const juce::File& f) override { changed.add (f); }
        juce::Array<juce::File> changed;
    } counter;
    files.addListener (&counter);

    // Asking about a file that does not exist yet stores an invalid answer, which is what the next
    // query still gets after the file is written.
    EXPECT_FALSE (files.getInfo (file).isValid);
    ASSERT_TRUE (writeSineFile (file, 48000.0, 100.0, 0.5, 2));
    EXPECT_FALSE (files.getInfo (file).isValid); // cached until checked
    files.checkFileForChanges (file);
    auto info = files.getInfo (file);
    EXPECT_TRUE (info.isValid);
    EXPECT_EQ (info.lengthInSamples, 24000);
    EXPECT_EQ (info.sampleRate, 48000.0);
    EXPECT_EQ (info.numChannels, 2);
    EXPECT_DOUBLE_EQ (info.getLengthInSeconds(), 0.5);
    files.checkFileForChanges (file); // unchanged: nobody is told
    // Two checks were made, but only the first found a difference, so there is one report.
    EXPECT_EQ (counter.changed.size(), 1);
    files.removeListener (&counter);
}

TEST (AudioFileCache, PreReadPlacesAreReadInRealTimeWhereverTheWindowHasMoved)
{
    TestEngine t;
    const auto file = t.folder.get().getChildFile ("ramp.wav");
    const int w = AudioFileCache::windowFrames, frames = 6 * w;
    ASSERT_TRUE (writeRampFile (file, 48000.0, frames));
    auto reader = t.engine.getAudioFileCache().createReader (file);
    ASSERT_NE (reader, nullptr);
    using Reader = AudioFileCache::Reader;

    const juce::int64 loopStart = 0, clipStart = 3 * w + 11;
    // Two of the places lie outside the file, before its start and past its end. They must not
    // keep the valid ones from being read.
    reader->setPreReads ({ loopStart, clipStart, -5, frames + 10 });
    ASSERT_TRUE (reader->waitUntilReadable (loopStart, Reader::preReadFrames, 5000));
    ASSERT_TRUE (reader->waitUntilReadable (clipStart, Reader::preReadFrames, 5000));

    // Playback moves the window far from both places.
    juce::AudioBuffer<float> block (1, 512);
    // Five windows in is far from both pre-read places, so a later hit there cannot come from the
    // window.
    reader->setReadPosition (5 * w);
    for (int b = 0; b < 8; ++b)
        ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 1, 0, 512, AudioFileCache::offlineTimeoutMs));

    // A real-time read that jumps there finds its data at once, without allocating or locking;
    // a jump to a place no one asked for still misses.
    const auto readNow = [&] (juce::int64 at)
    {
        // The jump is made before the check begins, so only the read itself is held to the rule of
        // no allocations and no locks.
        reader->setReadPosition (at);
        const orvel::test::ScopedRealtimeCheck check;
        const bool ok = reader->readSamples (block.getArrayOfWritePointers(), 1, 0, 512, AudioFileCache::realtimeTimeoutMs);
        EXPECT_EQ (check.allocations(), 0u);
        // Lock counts mean something only where the build can count them, so they are tested only
        // then.
        if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
        {
            EXPECT_EQ (check.locks(), 0u);
        }
        return ok;
    };
    // The last place is the final block of 512 frames that still fits inside the clip's pre-read.
    for (const auto at : { loopStart, clipStart, clipStart + Reader::preReadFrames - 512 })
    {
        SCOPED_TRACE (at);
        ASSERT_TRUE (readNow (at));
        EXPECT_EQ (block.getSample (0, 0), (float) (at + 1) / (float) frames);
        EXPECT_EQ (block.getSample (0, 511), (float) (at + 512) / (float) frames);
    }
    EXPECT_EQ (reader->getNumMisses(), 0u);
    // This place is in neither a pre-read nor the window, so the read reports a miss.
    EXPECT_FALSE (readNow (2 * w + 5));
    EXPECT_FALSE (reader->isReadable (clipStart + Reader::preReadFrames, 512)) << "a pre-read keeps its length";

    // Where playback starts or moves to is pre-read once; the last two such places stay.
    const juce::int64 seeks[] = { 4 * w + 3, 2 * w + 7, w + 1 };
    for (const auto at : seeks)
    {
        reader->preReadOnce (at);
        // Each place is waited for before the next is requested, so the three are read in a known
        // order and the first is the oldest.
        ASSERT_TRUE (reader->waitUntilReadable (at, 4096, 5000));
    }
    // The window is moved away again, so that the seek places are readable only if their pre-reads
    // were kept. The oldest, at 4 * w + 3, has made way for the two later ones.
    reader->setReadPosition (5 * w);
    ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 1, 0, 512, AudioFileCache::offlineTimeoutMs));
    EXPECT_FALSE (reader->isReadable (seeks[0], 512));
    EXPECT_TRUE (readNow (seeks[1]));
    EXPECT_TRUE (readNow (seeks[2]));
    EXPECT_TRUE (readNow (loopStart)) << "places kept for the schedule stay";

    // A new schedule's places take the room of places it no longer plays, only when needed.
    std::vector<juce::int64> many;
    // The list is as long as the number of places kept, so it leaves no room for the old ones, and
    // clipStart is no longer readable below.
    for (int i = 0; i < Reader::maxKeptPreReads; ++i)
        many.push_back (4 * w + 1000 * i);
    reader->setPreReads (many);
    for (const auto at : many)
        ASSERT_TRUE (reader->waitUntilReadable (at, 512, 5000));
    EXPECT_FALSE (reader->isReadable (clipStart, 512));
    reader->setReadPosition (5 * w);
    ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 1, 0, 512, AudioFileCache::offlineTimeoutMs));
    for (const auto at : many)
        EXPECT_TRUE (readNow (at)) << at;
}

TEST (AudioFileManager, ClosingTheEngineStopsAndJoinsTheRunningJobs)
{
    // A job that works until it is told to stop, as a clip's preparation does between chunks: the
    // engine's destructor must tell it and wait for it, not leave it running past the formats it
    // reads through or kill it.
    auto t = std::make_unique<TestEngine>();
    auto& files = t->engine.getAudioFileManager();
    // The event and the flag are declared outside the engine, because the job still writes to the
    // flag while the engine is being destroyed.
    juce::WaitableEvent started;
    std::atomic<bool> finished { false };
    files.getBackgroundJobs().addJob ([&files, &started, &finished] {
        started.signal();
        while (! files.areJobsStopping())
            std::this_thread::yield();
        finished = true;
    });
    // The job must be running before the engine closes. One still waiting in the queue would not
    // show that a running job is stopped and joined.
    ASSERT_TRUE (started.wait (30000));
    EXPECT_FALSE (files.areJobsStopping());
    t.reset();
    // The job sets the flag only after it has seen the stop request, so finding it set here shows
    // that reset() both asked and waited. The files reference must not be used after that point.
    EXPECT_TRUE (finished.load());
}

} // namespace audioFileCacheTest
