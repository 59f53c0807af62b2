#include "audio/NodeAudioSnapshot.h"

namespace orvel
{

const std::shared_ptr<const NodeAudioSnapshot>& NodeAudioSnapshot::getEmpty()
{
    // Never destroyed, so a reference taken on any thread stays valid until the process exits.
    static const auto* empty = new std::shared_ptr<const NodeAudioSnapshot> (std::make_shared<const NodeAudioSnapshot>());
    return *empty;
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
