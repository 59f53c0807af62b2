#include "audio/NodeAudioSnapshot.h"

#include <algorithm>

namespace orvel
{

const std::shared_ptr<const NodeAudioSnapshot>& NodeAudioSnapshot::getEmpty()
{
    // Never destroyed, so a reference taken on any thread stays valid until the process exits.
    static const auto* empty = new std::shared_ptr<const NodeAudioSnapshot> (std::make_shared<const NodeAudioSnapshot>());
    return *empty;
}

NodeAudioSnapshotSlot::NodeAudioSnapshotSlot()
    : owned (NodeAudioSnapshot::getEmpty())
{
    published.store (owned.get(), std::memory_order_release);
}

NodeAudioSnapshotSlot::~NodeAudioSnapshotSlot() = default;

void NodeAudioSnapshotSlot::store (std::shared_ptr<const NodeAudioSnapshot> snapshot)
{
    if (snapshot == nullptr)
        snapshot = NodeAudioSnapshot::getEmpty();

    std::vector<std::shared_ptr<const NodeAudioSnapshot>> released;
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        published.store (snapshot.get(), std::memory_order_seq_cst);
        retired.push_back (std::move (owned));
        owned = std::move (snapshot);
        releaseRetiredLocked (released);
    }
    // `released` frees the snapshots here, outside the lock.
}

std::shared_ptr<const NodeAudioSnapshot> NodeAudioSnapshotSlot::load() const
{
    const std::lock_guard<std::mutex> lock (writerLock);
    return owned;
}

const NodeAudioSnapshot& NodeAudioSnapshotSlot::acquire() noexcept
{
    // Announce the pointer, then check it is still the published one: a writer that replaced it
    // meanwhile may already have released it, so try again with the newer one.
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

void NodeAudioSnapshotSlot::releaseRetired()
{
    std::vector<std::shared_ptr<const NodeAudioSnapshot>> released;
    const std::lock_guard<std::mutex> lock (writerLock);
    releaseRetiredLocked (released);
}

int NodeAudioSnapshotSlot::getNumRetired() const
{
    const std::lock_guard<std::mutex> lock (writerLock);
    return (int) retired.size();
}

void NodeAudioSnapshotSlot::releaseRetiredLocked (std::vector<std::shared_ptr<const NodeAudioSnapshot>>& released)
{
    // Read after the new pointer was published: a reader announcing an older pointer from now on
    // sees the newer one on its check and never reads the old one.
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

void storeNodeAudioSnapshot (NodeAudioSnapshotSlot& slot, std::shared_ptr<const NodeAudioSnapshot> snapshot)
{
    slot.store (std::move (snapshot));
}

std::shared_ptr<const NodeAudioSnapshot> loadNodeAudioSnapshot (const NodeAudioSnapshotSlot& slot)
{
    return slot.load();
}

} // namespace orvel
