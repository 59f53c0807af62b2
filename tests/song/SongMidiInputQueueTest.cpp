/*
 * Checks how MIDI messages, each with a beat, travel from pushing threads to one reader. A push is
 * refused when the queue is inactive or full or the message is bad, and on an active queue a lost
 * message also sets a flag. The reader pops messages singly, or has drainBlock sort those due
 * before a block's end into a SongQueueBlock. If the flag is set, that drain empties the queue and
 * starts the block with releases instead. Bumping the generation makes earlier messages stale. The
 * last two tests run producers and reader at the same time.
 */
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace songMidiInputQueueTest
{

using orvel::song::SongMidiInputQueue;
using orvel::song::SongQueueBlock;

namespace
{
std::vector<SongMidiInputQueue::Message> popAll (SongMidiInputQueue& q)
{
    std::vector<SongMidiInputQueue::Message> out;
    SongMidiInputQueue::Message m;
    while (q.pop (m))
        out.push_back (m);
    return out;
}

std::unique_ptr<SongMidiInputQueue> activeQueue()
{
    auto q = std::make_unique<SongMidiInputQueue>();
    q->setActive (true);
    return q;
}

juce::MidiMessage note (int number) { return juce::MidiMessage::noteOn (1, number, (juce::uint8) 100); }
} // namespace

//==============================================================================
TEST (SongMidiInputQueue, BadMessagesAreRefusedAndSetDroppedButAnInactiveQueueOnlyRefuses)
{
    auto q = std::make_unique<SongMidiInputQueue>();
    EXPECT_EQ (q->getGeneration(), 1u);
    EXPECT_FALSE (q->push (note (60), 0, 1.0)); // inactive
    EXPECT_FALSE (q->hasOverflowed()) << "an inactive queue refuses quietly";
    q->setActive (true);

    // One byte more than the longest message the queue takes.
    std::vector<std::uint8_t> big (1025, 0xF0);
    struct Case
    {
        const char* what;
        const std::uint8_t* data;
        int size;
        double beat;
    };
    const Case refused[] = { { "infinite beat", note (60).getRawData(), 3, std::numeric_limits<double>::infinity() },
                             { "NaN beat", note (60).getRawData(), 3, std::nan ("") },
                             { "empty", big.data(), 0, 0.0 },
                             { "1025 bytes", big.data(), 1025, 0.0 } };
    for (const auto& c : refused)
    {
        EXPECT_FALSE (q->push (c.data, c.size, 0, c.beat)) << c.what;
        // Reading the flag also clears it, so each refusal is reported once.
        EXPECT_TRUE (q->takeDropped()) << c.what;
        EXPECT_FALSE (q->takeDropped()) << "the exchange cleared it: " << c.what;
    }

    EXPECT_TRUE (q->push (big.data(), 1024, 0, 0.0));
    EXPECT_TRUE (q->push (note (61), 1, 2.5));
    EXPECT_FALSE (q->hasOverflowed());

    const auto got = popAll (*q);
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].numBytes, 1024);
    EXPECT_EQ (got[1].numBytes, 3);
    EXPECT_EQ (got[1].marker, 1);
    EXPECT_DOUBLE_EQ (got[1].beat, 2.5);
    EXPECT_EQ (got[1].toMidiMessage().getNoteNumber(), 61);
}

TEST (SongMidiInputQueue, AGenerationBumpMakesTheReaderDropWhatCameBefore)
{
    auto q = activeQueue();
    q->push (note (60), 0, 0.0);
    q->push (note (61), 0, 0.0);
    // Messages carry the generation they were pushed under, and pop skips the two from the old
    // one.
    q->bumpGeneration();
    q->push (note (62), 0, 0.0);

    const auto got = popAll (*q);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].toMidiMessage().getNoteNumber(), 62);
    EXPECT_EQ (got[0].generation, q->getGeneration());
}

TEST (SongMidiInputQueue, TheRingHolds2048AndThe2049thSetsDroppedUntilTheReaderFreesASlot)
{
    auto q = activeQueue();
    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 100);
    for (int i = 0; i < SongMidiInputQueue::numSlots; ++i)
        ASSERT_TRUE (q->push (cc, 0, (double) i)) << i;
    EXPECT_FALSE (q->hasOverflowed());
    EXPECT_FALSE (q->push (cc, 0, 0.0));
    EXPECT_TRUE (q->hasOverflowed());

    SongMidiInputQueue::Message m;
    ASSERT_TRUE (q->pop (m));
    EXPECT_DOUBLE_EQ (m.beat, 0.0);
    // One pop has freed one slot, so one push fits again: the 2047 left and this one make 2048.
    EXPECT_TRUE (q->push (cc, 0, 9999.0));
    EXPECT_EQ (popAll (*q).size(), (size_t) SongMidiInputQueue::numSlots);
}

//==============================================================================
TEST (SongMidiInputQueueDrain, MessagesBeforeTheBlockEndComeOutSortedAndTheRestWaits)
{
    auto q = activeQueue();
    SongQueueBlock block;
    q->push (note (60), 0, 0.5);   // before the block: played at its start
    q->push (note (61), 0, 1.5);
    q->push (note (62), 0, 2.0);   // exactly at the block end: next block
    q->push (note (63), 0, 1.2);   // pushed after the waiting one: waits behind it

    // The block covers beats from 1.0 up to but not including 2.0. Draining stops at the first
    // message that is not due, so 63 at 1.2 stays behind 62 although its own beat has come.
    auto result = q->drainBlock (1.0, 2.0, block);
    EXPECT_FALSE (result.wasDropped);
    EXPECT_EQ (result.taken, 2);
    ASSERT_EQ (block.size(), 2);
    EXPECT_DOUBLE_EQ (block.getEvent (0).beat, 1.0);
    EXPECT_EQ (block.getMessage (0).getNoteNumber(), 60);
    EXPECT_DOUBLE_EQ (block.getEvent (1).beat, 1.5);

    block.clear();
    // 63 was due at 1.2, before this block, so its beat is raised to 2.0. It then ties with 62 and
    // follows it, as it was pushed later.
    result = q->drainBlock (2.0, 3.0, block);
    ASSERT_EQ (block.size(), 2);
    EXPECT_EQ (block.getMessage (0).getNoteNumber(), 62);
    EXPECT_DOUBLE_EQ (block.getEvent (0).beat, 2.0);
    EXPECT_EQ (block.getMessage (1).getNoteNumber(), 63);
    EXPECT_DOUBLE_EQ (block.getEvent (1).beat, 2.0) << "late, so at the block start";
}

TEST (SongMidiInputQueueDrain, FlaggedMessagesGoAheadOfPlainOnesAtTheSameBeat)
{
    auto q = activeQueue();
    SongQueueBlock block;
    q->push (note (60), 0, 4.0);
    q->push (note (61), 0, 4.0);
    // The marker of 1 gives these two the flagged rank.
    q->push (juce::MidiMessage::allNotesOff (1), 1, 4.0);
    q->push (juce::MidiMessage::allNotesOff (2), 1, 4.0);
    q->push (note (59), 0, 3.5);

    // Order is by beat, then rank, then order of pushing: 59 at 3.5 leads, the two releases come
    // next at 4.0, then 60 and 61.
    q->drainBlock (3.0, 5.0, block);
    ASSERT_EQ (block.size(), 5);
    EXPECT_EQ (block.getMessage (0).getNoteNumber(), 59);
    EXPECT_EQ (block.getEvent (1).rank, SongQueueBlock::Rank::flagged);
    EXPECT_EQ (block.getMessage (1).getChannel(), 1);
    EXPECT_EQ (block.getMessage (2).getChannel(), 2);
    EXPECT_EQ (block.getMessage (3).getNoteNumber(), 60);
    EXPECT_EQ (block.getMessage (4).getNoteNumber(), 61);
}

TEST (SongMidiInputQueueDrain, ADropEmptiesTheQueueAndStartsTheBlockWithReleasesOnAllChannels)
{
    auto q = activeQueue();
    SongQueueBlock block;
    block.add (0.0, SongQueueBlock::Rank::plain, note (40).getRawData(), 3); // collected earlier in the block
    q->push (note (60), 0, 0.1);
    q->push (note (61), 0, 0.2);
    // Null data of size 0 is refused like any empty message, which sets the flag on an active
    // queue.
    EXPECT_FALSE (q->push (nullptr, 0, 0, 0.0)); // a loss

    const auto result = q->drainBlock (0.0, 1.0, block);
    EXPECT_TRUE (result.wasDropped);
    EXPECT_EQ (result.discarded, 2);
    // Two events for each of 16 channels and nothing else: note 40, already in the block, is gone
    // as well.
    ASSERT_EQ (block.size(), 32);
    for (int channel = 1; channel <= 16; ++channel)
    {
        // The pairs follow channel order, so channel 3 is at indexes 4 and 5, with the sustain
        // release before the note release.
        const auto sustain = block.getMessage ((channel - 1) * 2), allOff = block.getMessage ((channel - 1) * 2 + 1);
        EXPECT_TRUE (sustain.isSustainPedalOff()) << channel;
        EXPECT_EQ (sustain.getChannel(), channel);
        EXPECT_TRUE (allOff.isAllNotesOff()) << channel;
        EXPECT_EQ (allOff.getChannel(), channel);
        EXPECT_EQ (block.getEvent ((channel - 1) * 2).rank, SongQueueBlock::Rank::dropReset);
    }
    EXPECT_FALSE (q->hasOverflowed());

    block.clear();
    q->push (note (62), 0, 1.0);
    EXPECT_FALSE (q->drainBlock (1.0, 2.0, block).wasDropped);
    ASSERT_EQ (block.size(), 1) << "the next block plays again";
}

TEST (SongMidiInputQueueDrain, StaleAndInactiveMessagesAreFreedWithoutPlaying)
{
    auto q = activeQueue();
    SongQueueBlock block;
    q->push (note (60), 0, 0.0);
    // This makes 60 stale, so the drain removes it and counts it as discarded.
    q->bumpGeneration();
    q->push (note (61), 0, 0.0);
    auto result = q->drainBlock (0.0, 1.0, block);
    EXPECT_EQ (result.discarded, 1);
    ASSERT_EQ (block.size(), 1);
    EXPECT_EQ (block.getMessage (0).getNoteNumber(), 61);

    q->push (note (62), 0, 0.5);
    // A message still queued when the queue goes inactive is drained without reaching the block.
    q->setActive (false);
    block.clear();
    result = q->drainBlock (0.0, 1.0, block);
    EXPECT_EQ (block.size(), 0);
    EXPECT_EQ (result.discarded, 1);

    // The freed slots are usable again: a full lap fits.
    q->setActive (true);
    for (int i = 0; i < SongMidiInputQueue::numSlots; ++i)
        ASSERT_TRUE (q->push (note (64), 0, 0.0)) << i;
}

TEST (SongMidiInputQueueDrain, AFullBlockRefusesFurtherEventsAndSaysSo)
{
    auto q = activeQueue();
    SongQueueBlock block (3, 1024);
    for (int i = 0; i < 5; ++i)
        q->push (note (60 + i), 0, 0.0);
    const auto result = q->drainBlock (0.0, 1.0, block);
    EXPECT_EQ (block.size(), 3);
    EXPECT_TRUE (block.hasOverflowed());
    EXPECT_EQ (result.taken, 5) << "every wanted message left the queue";
}

//==============================================================================
TEST (SongMidiInputQueue, ManyProducersLoseNothingBelowCapacity)
{
    auto q = activeQueue();
    // 4 x 400 = 1600 messages stay under the 2048 slots even if the reader pops nothing, so lack
    // of room cannot be why a push fails.
    constexpr int threads = 4, perThread = 400;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back ([&q, t]
        {
            for (int i = 0; i < perThread; ++i)
            {
                const auto m = juce::MidiMessage::controllerEvent (t + 1, i % 128, i / 128);
                while (! q->push (m, 0, (double) i)) // a lost race for a slot is retried
                    std::this_thread::yield();
            }
        });

    // Holds the producer's channel and the beat. A message that came out twice adds no new pair,
    // so it cannot hide a lost one.
    std::set<std::pair<int, int>> seen;
    SongMidiInputQueue::Message m;
    while ((int) seen.size() < threads * perThread)
        if (q->pop (m))
            seen.insert ({ m.bytes[0] & 0x0F, (int) m.beat });

    for (auto& p : producers)
        p.join();
    EXPECT_EQ ((int) seen.size(), threads * perThread);
    EXPECT_FALSE (q->pop (m));
}

TEST (SongMidiInputQueue, TwoProducersAndOneDrainingReaderNeverReorderOrRepeat)
{
    // Also the program the thread sanitizer build runs: producers on two threads, the block
    // drain on a third, with no lock anywhere. Lasting contention may refuse a push (and the
    // reader then drops that block); a refused value is pushed again.
    auto q = activeQueue();
    // Values up to 2999 fit in two 7-bit data bytes. The limit of 900 for each thread keeps about
    // 1800 messages in flight, under the 2048 slots, so a push is not refused for lack of room.
    constexpr int perThread = 3000, maxInFlight = 900;
    std::atomic<int> consumed { 0 }, refusals { 0 }, finished { 0 };
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back ([&, t]
        {
            for (int i = 0; i < perThread; ++i)
            {
                // Both threads' messages are in consumed, so half of it stands for this thread's
                // share.
                while (i - consumed.load() / 2 > maxInFlight)
                    std::this_thread::yield();
                // For i = 300 the data bytes are 44 and 2, and the reader gets 44 + 2 x 128 = 300
                // back. The low bits of the status byte name the producer.
                const std::uint8_t bytes[] = { (std::uint8_t) (0xB0 | t), (std::uint8_t) (i & 0x7F), (std::uint8_t) (i >> 7) };
                // The next value waits until this one is in, so retries cannot change the order
                // within a thread. Beats stay under 1, inside the range 0 to 2 that each drain
                // asks for.
                while (! q->push (bytes, 3, 0, (double) i / perThread))
                {
                    ++refusals;
                    std::this_thread::yield();
                }
            }
            ++finished;
        });

    SongQueueBlock block;
    // Starts below 0, because the first value of each thread is 0.
    int last[2] = { -1, -1 };
    bool increasing = true;
    const auto readBlock = [&]
    {
        block.clear();
        const auto result = q->drainBlock (0.0, 2.0, block);
        for (int e = 0; e < block.size(); ++e)
        {
            if (block.getEvent (e).rank == SongQueueBlock::Rank::dropReset)
                continue;
            const auto* b = block.getBytes (e);
            const int t = b[0] & 0x0F, value = b[1] | (b[2] << 7);
            // Strictly greater catches repeats as well as reordering. Gaps are allowed, since a
            // drop discards messages.
            increasing = increasing && t < 2 && value > last[t];
            // The mask keeps the index inside the array even when the check above has failed.
            last[t & 1] = value;
        }
        // Discarded messages count too; without them the producers would wait for room that is
        // already there.
        consumed += result.taken + result.discarded;
        return result;
    };

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < giveUp)
        if (readBlock().taken == 0)
            std::this_thread::yield();
    // Half of 12000 is more than any i, so the pacing loop lets each producer go on.
    consumed = 4 * perThread; // releases producers held back after a timeout
    for (auto& p : producers)
        p.join();
    ASSERT_EQ (finished.load(), 2);

    // What is still queued comes out; a drop found now empties it, so a last value is pushed
    // by one thread alone, which nothing can refuse.
    readBlock();
    // The first drain may find a drop and clear it; after this second one the queue is empty and
    // the flag unset.
    readBlock();
    for (int t = 0; t < 2; ++t)
    {
        // Both data bytes at 127 give 127 + 127 x 128 = 16383, or 0x3FFF. That is above every
        // value sent before, so the order check still applies.
        const std::uint8_t bytes[] = { (std::uint8_t) (0xB0 | t), 0x7F, 0x7F };
        ASSERT_TRUE (q->push (bytes, 3, 0, 1.5));
    }
    const auto final = readBlock();
    EXPECT_FALSE (final.wasDropped);
    EXPECT_TRUE (increasing) << "a value came out twice or out of its producer's order";
    EXPECT_EQ (last[0], 0x3FFF);
    EXPECT_EQ (last[1], 0x3FFF);
    if (refusals.load() > 0)
        std::printf ("(%d pushes refused under contention and pushed again)\n", refusals.load());
}

} // namespace songMidiInputQueueTest
