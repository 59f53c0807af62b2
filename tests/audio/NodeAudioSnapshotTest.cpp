/*
 * Tests the hand-over of immutable audio snapshots from writers to one reader through a
 * NodeAudioSnapshotSlot. A writer stores a new snapshot; the reader calls acquire and may use the
 * reference until its next acquire. A replaced snapshot that the reader still holds is parked as
 * retired and freed by a later store or releaseRetired, so freeing is left to the writers' side.
 */
#include "audio/NodeAudioSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
namespace nodeAudioSnapshotTest
{

using namespace orvel;

namespace
{
// Only the slice starts tell these snapshots apart; the 16 samples are never read.
std::shared_ptr<const NodeAudioSnapshot> snapshotWithSlices (std::vector<std::int64_t> starts)
{
    auto s = std::make_shared<NodeAudioSnapshot>();
    s->audio = std::make_shared<juce::AudioBuffer<float>> (1, 16);
    s->sliceStarts = std::move (starts);
    return s;
}
} // namespace

// Compares pointers, not contents: an unset slot and one that was given null both lead to the one
// shared empty snapshot, so a reader never has to test for null.
TEST (NodeAudioSnapshot, UnsetAndNullSlotsReadTheEmptySnapshot)
{
    const auto& empty = NodeAudioSnapshot::getEmpty();
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->audio, nullptr);
    EXPECT_TRUE (empty->sliceStarts.empty());
    EXPECT_EQ (empty->sampleRate, 44100.0);
    EXPECT_EQ (empty->activeSliceMask, nullptr);
    EXPECT_EQ (empty->getNumSamples(), 0);

    NodeAudioSnapshotSlot slot;
    EXPECT_EQ (loadNodeAudioSnapshot (slot), empty);
    EXPECT_EQ (&slot.acquire(), empty.get());

    storeNodeAudioSnapshot (slot, snapshotWithSlices ({ 0, 4 }));
    storeNodeAudioSnapshot (slot, nullptr);
    EXPECT_EQ (loadNodeAudioSnapshot (slot), empty);
    EXPECT_EQ (&slot.acquire(), empty.get());
}

TEST (NodeAudioSnapshot, AReplacedSnapshotLivesUntilTheReaderHasMovedOn)
{
    NodeAudioSnapshotSlot slot;
    auto first = snapshotWithSlices ({ 0 });
    // Watches the snapshot without owning it. The move that follows leaves the slot as the only
    // owner, so expired() tells exactly when the slot lets go.
    std::weak_ptr<const NodeAudioSnapshot> firstAlive = first;
    slot.store (std::move (first));
    EXPECT_EQ (slot.acquire().sliceStarts.size(), 1u);

    // The reader still holds the first: it is kept.
    slot.store (snapshotWithSlices ({ 0, 8 }));
    EXPECT_FALSE (firstAlive.expired());
    EXPECT_EQ (slot.getNumRetired(), 1);

    // The reader takes the second and lets the first go; a writer releases it.
    EXPECT_EQ (slot.acquire().sliceStarts.size(), 2u);
    slot.releaseRetired();
    EXPECT_TRUE (firstAlive.expired());
    EXPECT_EQ (slot.getNumRetired(), 0);

    // Snapshots the reader never took are released by the next store.
    auto third = snapshotWithSlices ({ 1 });
    std::weak_ptr<const NodeAudioSnapshot> thirdAlive = third;
    slot.store (std::move (third));
    slot.store (snapshotWithSlices ({ 2 }));
    EXPECT_TRUE (thirdAlive.expired());
    EXPECT_EQ (slot.getNumRetired(), 1); // the second, which the reader still holds
}

TEST (NodeAudioSnapshot, TheReaderAlwaysSeesAWholePublishedSnapshot)
{
    NodeAudioSnapshotSlot slot;
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int i = 1; i <= 10000; ++i)
        {
            auto s = std::make_shared<NodeAudioSnapshot>();
            // Every start equals the sample rate: for i = 7 there are three starts of 7 and a rate
            // of 7. A reader that saw parts of two snapshots would find a start that differs from
            // the rate.
            s->sliceStarts.assign ((size_t) (i % 5) + 1, (std::int64_t) i);
            s->sampleRate = (double) i;
            slot.store (std::move (s));
        }
        done = true;
    });

    int torn = 0;
    double lastRate = 0.0;
    bool ordered = true;
    while (! done)
    {
        const auto& s = slot.acquire();
        for (auto start : s.sliceStarts)
            torn += (double) start != s.sampleRate ? 1 : 0;
        // Skips the empty snapshot seen before the first store: its rate of 44100 would become
        // lastRate and make every later one, 10000 at most, look out of order.
        if (! s.sliceStarts.empty())
        {
            ordered = ordered && s.sampleRate >= lastRate;
            lastRate = s.sampleRate;
        }
    }
    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_TRUE (ordered);
    EXPECT_EQ (slot.acquire().sampleRate, 10000.0);
    // One may remain: the snapshot the reader held at the last store, as no writer has run since
    // to free it.
    EXPECT_LE (slot.getNumRetired(), 1);
}

} // namespace nodeAudioSnapshotTest
