#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvel
{

/** One owner's published immutable object of type T. Writers (any thread but the audio thread,
    serialised by a mutex) store and load owning pointers; one reader thread at a time (normally
    the audio thread) picks the current object up without allocating, freeing, locking or waiting.

    The hand-over is an atomic pointer guarded by the reader's hazard pointer: a replaced object
    is kept by the writer side until the reader no longer announces it, and is released by a
    writer (on a later store, on releaseRetired or when the slot is destroyed), never by the
    reader. The slot starts with, and stores in place of null, the `empty` object it is given. */
template <typename T>
class PublishedSlot
{
public:
    explicit PublishedSlot (std::shared_ptr<const T> emptyObject)
        : empty (std::move (emptyObject)), owned (empty)
    {
        published.store (owned.get(), std::memory_order_release);
    }

    /** Publishes an object; null stores the empty one. Releases the replaced objects the reader
        has let go of. Not on the reader's thread. */
    void store (std::shared_ptr<const T> object)
    {
        if (object == nullptr)
            object = empty;

        std::vector<std::shared_ptr<const T>> released;
        {
            const std::lock_guard<std::mutex> lock (writerLock);
            published.store (object.get(), std::memory_order_seq_cst);
            retired.push_back (std::move (owned));
            owned = std::move (object);
            releaseRetiredLocked (released);
        }
        // `released` frees the objects here, outside the lock.
    }

    /** The published object, never null. Not on the reader's thread. */
    std::shared_ptr<const T> load() const
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        return owned;
    }

    /** The reader's side: the published object, never null. It stays valid until the reader's
        next call. */
    const T& acquire() noexcept
    {
        // Announce the pointer, then check it is still the published one: a writer that replaced
        // it meanwhile may already have released it, so try again with the newer one.
        auto* current = published.load (std::memory_order_seq_cst);
        for (;;)
        {
            readerHazard.store (current, std::memory_order_seq_cst);
            auto* again = published.load (std::memory_order_seq_cst);
            if (again == current)
                return *current;
            current = again;
        }
    }

    /** The object the reader announced on its last acquire (null before the first). It tells a
        writer which object the reader used last; it must not be dereferenced. Any thread. */
    const T* getReaderAnnouncement() const noexcept { return readerHazard.load (std::memory_order_seq_cst); }

    /** Releases the replaced objects that the reader no longer holds. Not on the reader's thread. */
    void releaseRetired()
    {
        std::vector<std::shared_ptr<const T>> released;
        const std::lock_guard<std::mutex> lock (writerLock);
        releaseRetiredLocked (released);
    }

    /** Replaced objects waiting to be released (for tests and diagnostics). */
    int getNumRetired() const
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        return (int) retired.size();
    }

    PublishedSlot (const PublishedSlot&) = delete;
    PublishedSlot& operator= (const PublishedSlot&) = delete;

private:
    void releaseRetiredLocked (std::vector<std::shared_ptr<const T>>& released)
    {
        // Read after the new pointer was published: a reader announcing an older pointer from
        // now on sees the newer one on its check and never reads the old one.
        const auto* held = readerHazard.load (std::memory_order_seq_cst);
        auto kept = retired.begin();
        for (auto& s : retired)
        {
            if (s.get() == held)
                *kept++ = std::move (s);
            else
                released.push_back (std::move (s));
        }
        retired.erase (kept, retired.end());
    }

    const std::shared_ptr<const T> empty;
    mutable std::mutex writerLock;
    std::shared_ptr<const T> owned;                 // what `published` points to
    std::vector<std::shared_ptr<const T>> retired;  // replaced, maybe still read
    std::atomic<const T*> published { nullptr };
    std::atomic<const T*> readerHazard { nullptr };
};

} // namespace orvel
