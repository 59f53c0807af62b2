/*
 * Streams audio files through memory so that a read need not touch the disk. One background thread
 * visits the readers and loads a chunk at a time, either into a sliding window that follows the
 * read position or into separate pre-read regions at requested starts. The reading side copies
 * from the window first, then from the regions, and delivers silence for what is missing. Sequence
 * counters guard the shared data: odd means a change is under way, and a copy counts only if the
 * counter is the same before and after.
 */
#include "engine/media/AudioFileCache.h"
#include "engine/media/AudioFileOpener.h"

#include <algorithm>
#include <thread>

namespace orvel::engine
{

namespace
{
constexpr int chunkFrames = 4096;  // frames loaded per step of the background thread
constexpr int pieceFrames = 2048;  // frames copied per step of a read
// The window loads up to windowFrames - chunkFrames ahead of the read position. A piece must fit
// in that stretch, or a waiting read could never find it whole.
static_assert (pieceFrames + chunkFrames < AudioFileCache::windowFrames);
} // namespace

// The ring gets windowFrames per channel, with the channel count limited to 1 to maxChannels. A
// negative reported length becomes 0, which makes the file read as silence.
AudioFileCache::Reader::Reader (AudioFileCache& c, std::unique_ptr<juce::AudioFormatReader> r)
    : cache (c),
      source (std::move (r)),
      numChannels (juce::jlimit (1, maxChannels, (int) source->numChannels)),
      sampleRate (source->sampleRate),
      length (juce::jmax ((juce::int64) 0, source->lengthInSamples)),
      ring ((size_t) numChannels * windowFrames),
      loadBuffer (numChannels, chunkFrames)
{
}

AudioFileCache::Reader::~Reader() = default;

// Just publishes the position; the background thread moves the window on its next pass, so frames
// there may not be readable at once.
void AudioFileCache::Reader::setReadPosition (juce::int64 frame) noexcept
{
    readPosition.store (frame, std::memory_order_release);
}

bool AudioFileCache::Reader::fillSome()
{
    // Both calls are made before the results are combined, so a busy window cannot keep the
    // pre-reads from loading.
    const bool window = fillWindow();
    const bool preRead = fillPreReads();
    return window || preRead;
}

// Does at most one step per call, either restarting a region or loading one chunk, and returns
// true so that the thread comes back soon. Earlier slots are served first.
bool AudioFileCache::Reader::fillPreReads()
{
    for (auto& slot : preReads)
    {
        auto* region = slot.load (std::memory_order_acquire);
        if (region == nullptr)
            continue;

        const auto wanted = region->wanted.load (std::memory_order_acquire);
        const auto start = region->start.load (std::memory_order_relaxed);
        // A request changes only `wanted`; the region is moved here, on the background thread. The
        // counter is odd while start and loaded change, so a copy that overlaps the move is
        // rejected. Loading begins on a later step.
        if (wanted != start)
        {
            region->sequence.fetch_add (1, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);
            region->start.store (wanted, std::memory_order_relaxed);
            region->loaded.store (0, std::memory_order_relaxed);
            region->sequence.fetch_add (1, std::memory_order_release);
            return true;
        }
        // A negative start marks a region that has been given no place in the file.
        if (start < 0)
            continue;

        const auto loaded = region->loaded.load (std::memory_order_relaxed);
        // Near the end of the file a region holds less: with a length of 10000 and a start at
        // 9000, at most 1000 frames are loaded.
        const auto target = juce::jmin ((juce::int64) preReadFrames, length - start);
        if (loaded >= target)
            continue;

        // Frames past `loaded` are read by no one, so appending needs no sequence change: the
        // new length is published after the data.
        const int n = (int) juce::jmin ((juce::int64) chunkFrames, target - loaded);
        loadBuffer.clear();
        source->read (&loadBuffer, 0, n, start + loaded, true, numChannels > 1);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* data = loadBuffer.getReadPointer (c);
            auto* out = region->data.data() + (size_t) c * preReadFrames + (size_t) loaded;
            for (int i = 0; i < n; ++i)
                out[i].store (data[i], std::memory_order_relaxed);
        }
        region->loaded.store (loaded + n, std::memory_order_release);
        return true;
    }
    return false;
}

bool AudioFileCache::Reader::fillWindow()
{
    // Limited to the file, so a position before the start loads from frame 0 and one past the end
    // asks for nothing more.
    const auto position = juce::jlimit ((juce::int64) 0, length, readPosition.load (std::memory_order_acquire));
    auto start = validStart.load (std::memory_order_relaxed);
    auto end = validEnd.load (std::memory_order_relaxed);

    // A position equal to the end still belongs to the window, because loading simply continues
    // from there.
    if (position < start || position > end)
    {
        // The reader jumped out of the window: start a new one at its position.
        sequence.fetch_add (1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        validStart.store (position, std::memory_order_relaxed);
        validEnd.store (position, std::memory_order_relaxed);
        sequence.fetch_add (1, std::memory_order_release);
        start = end = position;
    }

    // Keep one chunk behind the reader so a small step back still finds its data.
    const auto target = juce::jmin (length, position + windowFrames - chunkFrames);
    // Reporting no work lets the thread sleep once the window is full enough.
    if (end >= target)
        return false;

    const int n = (int) juce::jmin ((juce::int64) chunkFrames, target - end);
    loadBuffer.clear();
    // The slow file read happens before the counter turns odd, so readers can go on copying from
    // the old window meanwhile.
    source->read (&loadBuffer, 0, n, end, true, numChannels > 1);

    sequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    // The ring has room for windowFrames, so new frames replace the oldest. With start 0, end
    // windowFrames and a 4096-frame chunk, the start moves to 4096. The counter covers the range
    // and the samples together, as a reader might be copying the frames being replaced.
    validStart.store (juce::jmax (start, end + n - windowFrames), std::memory_order_relaxed);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = loadBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            slot (c, end + i).store (data[i], std::memory_order_relaxed);
    }
    validEnd.store (end + n, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_release);
    return true;
}

// Makes one attempt without waiting, and succeeds only if the window holds the whole range. On
// failure the destination may already be partly written, so the caller has to retry or clear it.
bool AudioFileCache::Reader::tryCopy (float* const* dest, int numDestChannels, int destStart, juce::int64 from,
                                      int num) const noexcept
{
    const auto before = sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    if (from < validStart.load (std::memory_order_relaxed) || from + num > validEnd.load (std::memory_order_relaxed))
        return false;

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (dest[c] == nullptr)
            continue;
        // Extra destination channels repeat the file's last one: a stereo file read into four
        // channels supplies 0, 1, 1, 1.
        const int fileChannel = juce::jmin (c, numChannels - 1);
        float* out = dest[c] + destStart;
        for (int i = 0; i < num; ++i)
            out[i] = slot (fileChannel, from + i).load (std::memory_order_relaxed);
    }

    // Keeps the sample loads above from being ordered after the final counter check, which would
    // let overwritten data pass as valid.
    std::atomic_thread_fence (std::memory_order_acquire);
    return sequence.load (std::memory_order_relaxed) == before;
}

bool AudioFileCache::Reader::tryCopyPreRead (float* const* dest, int numDestChannels, int destStart, juce::int64 from,
                                             int num) const noexcept
{
    for (const auto& slot : preReads)
    {
        const auto* region = slot.load (std::memory_order_acquire);
        if (region == nullptr)
            continue;
        const auto before = region->sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        const auto start = region->start.load (std::memory_order_relaxed);
        // Pairs with the release store made after a chunk is written, so frames below this count
        // are visible here.
        const auto loaded = region->loaded.load (std::memory_order_acquire);
        if (start < 0 || from < start || from + num > start + loaded)
            continue;

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (dest[c] == nullptr)
                continue;
            const auto* in = region->data.data() + (size_t) juce::jmin (c, numChannels - 1) * preReadFrames + (size_t) (from - start);
            float* out = dest[c] + destStart;
            for (int i = 0; i < num; ++i)
                out[i] = in[i].load (std::memory_order_relaxed);
        }

        std::atomic_thread_fence (std::memory_order_acquire);
        // If the region was moved during the copy, the search goes on, and another region may
        // overwrite the partial result.
        if (region->sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

// Finds a region for a new start among slots first to last - 1: an empty slot is filled first,
// otherwise a region whose start is not in keep is reused. Returns null when every one is still
// needed. New regions are published only once constructed, and preReadStorage owns them, so a
// reused region keeps its address for threads still looking at it.
AudioFileCache::Reader::PreRead* AudioFileCache::Reader::slotFor (int first, int last, const std::vector<juce::int64>& keep)
{
    for (int i = first; i < last; ++i)
        if (preReads[(size_t) i].load (std::memory_order_relaxed) == nullptr)
        {
            preReadStorage.push_back (std::make_unique<PreRead> (numChannels));
            preReads[(size_t) i].store (preReadStorage.back().get(), std::memory_order_release);
            return preReadStorage.back().get();
        }
    for (int i = first; i < last; ++i)
    {
        auto* region = preReads[(size_t) i].load (std::memory_order_relaxed);
        if (std::find (keep.begin(), keep.end(), region->wanted.load()) == keep.end())
            return region;
    }
    return nullptr;
}

// Makes the given starts the kept set. Starts outside the file and duplicates are dropped, and
// earlier entries win when there are more than maxKeptPreReads. With a length of 1000, the list 0,
// 0, 5000, 500 comes down to 0 and 500. Regions no longer listed stay readable until their slot is
// reused.
void AudioFileCache::Reader::setPreReads (const std::vector<juce::int64>& starts)
{
    std::vector<juce::int64> keep;
    for (const auto start : starts)
        if (start >= 0 && start < length && std::find (keep.begin(), keep.end(), start) == keep.end()
            && (int) keep.size() < maxKeptPreReads)
            keep.push_back (start);

    bool changed = false;
    for (const auto start : keep)
    {
        bool kept = false;
        // A region already assigned to this start is left alone, so its loaded frames are not read
        // again.
        for (int i = 0; i < maxKeptPreReads && ! kept; ++i)
            if (const auto* region = preReads[(size_t) i].load (std::memory_order_relaxed))
                kept = region->wanted.load() == start;
        if (kept)
            continue;
        if (auto* region = slotFor (0, maxKeptPreReads, keep))
        {
            region->wanted.store (start, std::memory_order_release);
            changed = true;
        }
    }
    if (changed)
        cache.notify();
}

// Requests a region outside the kept set. These use the onceSlots slots after the kept ones in
// rotation, so the oldest such request is replaced and kept regions are not disturbed. A start
// that some region already wants is not requested twice. preReadStorage is changed without a lock,
// so calls to this and setPreReads() must not overlap.
void AudioFileCache::Reader::preReadOnce (juce::int64 start)
{
    if (start < 0 || start >= length)
        return;
    for (const auto& slot : preReads)
        if (const auto* region = slot.load (std::memory_order_relaxed); region != nullptr && region->wanted.load() == start)
            return;

    const int index = maxKeptPreReads + nextOnce;
    nextOnce = (nextOnce + 1) % onceSlots;
    auto* region = preReads[(size_t) index].load (std::memory_order_relaxed);
    if (region == nullptr)
    {
        preReadStorage.push_back (std::make_unique<PreRead> (numChannels));
        region = preReadStorage.back().get();
        preReads[(size_t) index].store (region, std::memory_order_release);
    }
    region->wanted.store (start, std::memory_order_release);
    cache.notify();
}

// Tells whether the part of the range inside the file lies wholly in the window or in one region;
// the two are not combined. With a length of 1000, 50 frames from 990 need just 990 to 999, and a
// range outside the file counts as readable since it is silence. The counters are not checked, so
// the answer can be outdated at once; readSamples() does its own checking.
bool AudioFileCache::Reader::isReadable (juce::int64 frame, int numFrames) const noexcept
{
    const auto from = juce::jmax ((juce::int64) 0, frame);
    const auto to = juce::jmin (length, frame + juce::jmax (0, numFrames));
    if (from >= to)
        return true;
    if (from >= validStart.load (std::memory_order_acquire) && to <= validEnd.load (std::memory_order_acquire))
        return true;
    for (const auto& slot : preReads)
        if (const auto* region = slot.load (std::memory_order_acquire))
        {
            const auto start = region->start.load (std::memory_order_acquire);
            // A region whose wanted start differs is about to be moved, so its present data is not
            // counted on.
            if (start >= 0 && region->wanted.load (std::memory_order_acquire) == start && from >= start
                && to <= start + region->loaded.load (std::memory_order_acquire))
                return true;
        }
    return false;
}

// Polls without moving the read position. The range therefore has to be within reach of the
// current position or of a requested pre-read, or the wait runs until the timeout.
bool AudioFileCache::Reader::waitUntilReadable (juce::int64 frame, int numFrames, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! isReadable (frame, numFrames))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        cache.notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Reads from the current position in small pieces and advances it. Frames outside the file are
// silence and do not make the read incomplete. Missing frames are also silenced, but then the
// result is false. With a timeout of 0 it does not wait.
bool AudioFileCache::Reader::readSamples (float* const* dest, int numDestChannels, int startSample, int numSamples,
                                          int timeoutMs) noexcept
{
    auto clear = [&] (int offset, int num) {
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr && num > 0)
                juce::FloatVectorOperations::clear (dest[c] + startSample + offset, num);
    };

    bool complete = true;
    for (int done = 0; done < numSamples;)
    {
        const int k = juce::jmin (pieceFrames, numSamples - done);
        const auto position = readPosition.load (std::memory_order_relaxed);
        // The part of this piece that lies inside the file: [from, from + inside).
        const auto from = juce::jmax ((juce::int64) 0, position);
        const int inside = (int) juce::jlimit ((juce::int64) 0, (juce::int64) k, juce::jmin (length, position + k) - from);
        // At position -100 in a long file, a 2048-frame piece has 100 silent lead frames and 1948
        // inside. At 9000 in a file of 10000, there is no lead, 1000 are inside and 1048 trailing
        // frames are cleared.
        const int lead = inside > 0 ? (int) (from - position) : k;

        clear (done, lead);
        clear (done + lead + inside, k - lead - inside);

        if (inside > 0)
        {
            bool copied = false;
            // Repeating helps when a copy collided with an update; data not loaded yet will
            // usually still be missing.
            for (int attempt = 0; attempt < 3 && ! copied; ++attempt)
                copied = tryCopy (dest, numDestChannels, startSample + done + lead, from, inside)
                         || tryCopyPreRead (dest, numDestChannels, startSample + done + lead, from, inside);

            // The timeout applies to each piece separately, so a long read can take several times
            // timeoutMs.
            if (! copied && timeoutMs > 0)
            {
                // Offline: the caller may wait, so wake the background thread and poll.
                const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
                cache.notify();
                while (! copied && juce::Time::getMillisecondCounterHiRes() < deadline)
                {
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                    copied = tryCopy (dest, numDestChannels, startSample + done + lead, from, inside)
                             || tryCopyPreRead (dest, numDestChannels, startSample + done + lead, from, inside);
                }
            }

            if (! copied)
            {
                // A rejected copy may have left samples behind, so the stretch is cleared rather
                // than played.
                clear (done + lead, inside);
                complete = false;
            }
        }

        // Advances after a miss too, which keeps the reader in time and draws the window forward
        // to where data is needed next.
        readPosition.store (position + k, std::memory_order_release);
        done += k;
    }

    // Counts one miss per call, however many pieces failed.
    if (! complete)
        misses.fetch_add (1, std::memory_order_relaxed);
    return complete;
}

AudioFileCache::AudioFileCache() : juce::Thread ("OrvelAudioFileCache") {}

AudioFileCache::~AudioFileCache()
{
    // The thread works on the readers, so it is stopped before the list is emptied. A reader held
    // elsewhere outlives the list but still refers to this cache, so it must not be used
    // afterwards.
    stopThread (5000);
    const juce::ScopedLock sl (readersLock);
    readers.clear();
}

AudioFileCache::Reader::Ptr AudioFileCache::createReader (const juce::File& file)
{
    return createReader (std::unique_ptr<juce::AudioFormatReader> (std::move (openAudioFile (file).reader)));
}

AudioFileCache::Reader::Ptr AudioFileCache::createReader (std::unique_ptr<juce::AudioFormatReader> source)
{
    // An unusable source gives a null reader, which the caller has to check for.
    if (source == nullptr || source->numChannels < 1 || source->sampleRate <= 0.0)
        return {};

    Reader::Ptr reader (new Reader (*this, std::move (source)));
    {
        const juce::ScopedLock sl (readersLock);
        readers.add (reader);
    }
    // The thread starts with the first reader, so a cache that has had none runs no thread.
    if (! isThreadRunning())
        startThread();
    notify();
    return reader;
}

int AudioFileCache::getNumReaders() const
{
    const juce::ScopedLock sl (readersLock);
    return readers.size();
}

void AudioFileCache::run()
{
    juce::ReferenceCountedArray<Reader> snapshot;
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (readersLock);
            // A reader only the cache still holds has no user left.
            for (int i = readers.size(); --i >= 0;)
                if (readers.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
                    readers.remove (i);
            // The copy holds references, so the readers stay alive while they are filled without
            // the lock, and slow file reads do not hold up createReader().
            snapshot = readers;
        }

        bool worked = false;
        // fillSome() stands first so that earlier work does not skip the remaining readers.
        for (auto* r : snapshot)
            worked = r->fillSome() || worked;
        // Drops the extra references; otherwise the count would not fall to 1 and unused readers
        // would stay in the list.
        snapshot.clear();

        // Sleeps only after a pass with nothing to load, for up to 5 ms or until a notify() wakes
        // it.
        if (! worked)
            wait (5);
    }
}

} // namespace orvel::engine
