/*
 * Exercises the parameter queue and the event list directly, without a plug-in. The queue has two
 * sides: set collects the newest value per key on the producer side, producerDone hands the batch
 * over, and consume takes what is waiting, with later values merged into those not yet taken. The
 * event list copies CLAP events of varying size into storage of its own and serves them through
 * the plain C interfaces for input and output.
 */
#include "clap/EventList.h"
#include "clap/ReducingParamQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

namespace orvel::test::clapQueueAndEventListTest
{

using Queue = clap::helpers::ReducingParamQueue<uint32_t, double>;

std::vector<std::pair<uint32_t, double>> drain (Queue& q)
{
    std::vector<std::pair<uint32_t, double>> got;
    q.consume ([&got] (uint32_t k, double v) { got.emplace_back (k, v); });
    return got;
}

TEST (ReducingParamQueue, ALaterValueReplacesAWaitingOneAlsoAfterItWasHandedOver)
{
    Queue q;
    q.set (4, 0.1);
    q.producerDone();
    q.set (4, 0.9);
    q.producerDone();
    q.set (9, 0.3);
    q.set (4, 0.5);
    q.producerDone();

    EXPECT_EQ (drain (q), (std::vector<std::pair<uint32_t, double>> { { 4, 0.5 }, { 9, 0.3 } }));
    EXPECT_TRUE (drain (q).empty());
    EXPECT_FALSE (q.hasConsumable());
}

struct Record
{
    bool hasValue = false, hasGesture = false, begin = false;
    float value = 0.0f;
};

// Takes over only the fields the incoming record flags as present, so a value alone leaves a
// waiting gesture as it is.
void mergeRecord (Record& waiting, const Record& incoming)
{
    if (incoming.hasValue)
    {
        waiting.hasValue = true;
        waiting.value = incoming.value;
    }
    if (incoming.hasGesture)
    {
        waiting.hasGesture = true;
        waiting.begin = incoming.begin;
    }
}

TEST (ReducingParamQueue, MergesRecordsFieldByField)
{
    clap::helpers::ReducingParamQueue<uint32_t, Record> q;
    q.set (1, { false, true, true, 0.0f }, mergeRecord);
    // The merge function goes to both calls because two records of one key can meet in the
    // producer's batch as well as on hand-over. Here the begin is already handed over when the
    // value and the end follow.
    q.producerDone (mergeRecord);
    q.set (1, { true, false, false, 0.25f }, mergeRecord);
    q.set (1, { false, true, false, 0.0f }, mergeRecord);
    q.producerDone (mergeRecord);

    int records = 0;
    q.consume ([&] (uint32_t key, const Record& r)
    {
        ++records;
        EXPECT_EQ (key, 1u);
        EXPECT_TRUE (r.hasValue);
        EXPECT_EQ (r.value, 0.25f);
        EXPECT_TRUE (r.hasGesture);
        EXPECT_FALSE (r.begin);
    });
    EXPECT_EQ (records, 1);
}

TEST (ReducingParamQueue, AReservedQueueThatMayNotGrowDropsUnknownKeysBeyondItsCapacity)
{
    Queue q;
    q.reserveKeys (20);
    q.setGrowable (false);
    // The queue may provide more room than was reserved, so the test fills it to its reported
    // capacity; only then must a new key be refused.
    const auto capacity = q.keyCapacity();
    ASSERT_GE (capacity, 20u);

    for (uint32_t k = 0; k < capacity; ++k)
        EXPECT_TRUE (q.set (k, 1.0));
    EXPECT_FALSE (q.set (100000, 1.0));
    EXPECT_TRUE (q.set (3, 2.0)); // a known key is still reduced
    EXPECT_EQ (q.keyCapacity(), capacity);
    q.producerDone();
    EXPECT_EQ (drain (q).size(), capacity);
}

TEST (ReducingParamQueue, AConsumerOnAnotherThreadEndsWithTheLastValueOfEveryKey)
{
    Queue q;
    constexpr uint32_t keys = 50;
    constexpr int rounds = 4000;
    std::atomic<bool> producing { true };
    std::map<uint32_t, double> seen;

    std::thread consumer ([&]
    {
        while (producing.load())
            q.consume ([&seen] (uint32_t k, double v)
            {
                EXPECT_GE (v, seen[k]) << "values arrive in order";
                seen[k] = v;
            });
        // One more consume picks up what was handed over between the last pass of the loop and the
        // flag turning false.
        q.consume ([&seen] (uint32_t k, double v) { seen[k] = v; });
    });

    for (int r = 1; r <= rounds; ++r)
    {
        // The step cycles through 2, 3 and 1, so not every round touches every key, and keys
        // differ in their last round.
        for (uint32_t k = 0; k < keys; k += (uint32_t) (1 + r % 3))
            q.set (k, (double) r);
        q.producerDone();
    }
    // Whatever is still in the producer's batch goes over once the consumer is free.
    while (q.producerSize() > 0)
    {
        q.producerDone();
        std::this_thread::yield();
    }
    producing = false;
    consumer.join();

    for (uint32_t k = 0; k < keys; ++k)
    {
        // Finds the last round whose step hit this key. Round 4000 has step 2 and round 3999 step
        // 1, so even keys end at 4000 and odd ones at 3999.
        int last = 0;
        for (int r = 1; r <= rounds; ++r)
            if (k % (uint32_t) (1 + r % 3) == 0)
                last = r;
        EXPECT_EQ (seen[k], (double) last) << k;
    }
}

clap_event_header_t headerOf (uint32_t size, uint16_t type)
{
    return { size, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
}

TEST (EventList, RefusesEventsSmallerThanAHeaderOrLargerThanTheLimit)
{
    clap::helpers::EventList list (64, 2, 1024);
    alignas (8) unsigned char big[2048] {};

    // A header is 16 bytes, the smallest size accepted; the limit of 1024 is itself still
    // accepted.
    const std::pair<uint32_t, bool> cases[] = { { 0, false }, { 15, false }, { 16, true }, { 56, true }, { 1024, true }, { 1025, false } };
    for (auto [size, accepted] : cases)
    {
        const auto h = headerOf (size, CLAP_EVENT_PARAM_VALUE);
        std::memcpy (big, &h, sizeof (h));
        const auto before = list.size();
        EXPECT_EQ (list.push (*reinterpret_cast<const clap_event_header_t*> (big)), accepted) << size;
        EXPECT_EQ (list.size(), before + (accepted ? 1u : 0u));
    }
    auto* out = list.clapOutputEvents();
    EXPECT_FALSE (out->try_push (out, nullptr));
}

TEST (EventList, GrowsPastItsStartingHeapAndKeepsEveryEventAligned)
{
    clap::helpers::EventList list (64, 2, 1024);
    for (int i = 0; i < 100; ++i)
    {
        clap_event_param_value_t e {};
        e.header = headerOf (sizeof (e), CLAP_EVENT_PARAM_VALUE);
        e.param_id = (clap_id) i;
        e.value = i * 0.5;
        // e and m end with each pass, so the list has to keep copies, not pointers.
        ASSERT_TRUE (list.push (e.header));
        clap_event_midi_t m {};
        m.header = headerOf (sizeof (m), CLAP_EVENT_MIDI);
        m.data[0] = (uint8_t) i;
        ASSERT_TRUE (list.push (m.header));
    }

    auto* in = list.clapInputEvents();
    ASSERT_EQ (in->size (in), 200u);
    for (uint32_t i = 0; i < 200; ++i)
    {
        const auto* h = in->get (in, i);
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (h) % 8, 0u);
        // Even positions hold value events and odd ones MIDI, both numbered by pair: positions 6
        // and 7 carry 3.
        if (i % 2 == 0)
        {
            const auto* e = reinterpret_cast<const clap_event_param_value_t*> (h);
            EXPECT_EQ (e->param_id, i / 2);
            EXPECT_EQ (e->value, (i / 2) * 0.5);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<const clap_event_midi_t*> (h)->data[0], i / 2);
        }
    }
    EXPECT_EQ (in->get (in, 200), nullptr);
    list.clear();
    EXPECT_EQ (in->size (in), 0u);
}

} // namespace orvel::test::clapQueueAndEventListTest
