#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace songMidiInputQueueTest
{

using orvel::song::SongMidiInputQueue;

namespace
{
std::vector<SongMidiInputQueue::Message> drain (SongMidiInputQueue& q)
{
    std::vector<SongMidiInputQueue::Message> out;
    SongMidiInputQueue::Message m;
    while (q.pop (m))
        out.push_back (m);
    return out;
}
} // namespace

TEST (SongMidiInputQueue, PushRulesRefuseInactiveNonFiniteAndBadLengths)
{
    auto q = std::make_unique<SongMidiInputQueue>();
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    EXPECT_FALSE (q->push (note, 0, 1.0)); // inactive
    q->setActive (true);
    EXPECT_FALSE (q->push (note, 0, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE (q->push (note, 0, std::nan ("")));

    std::vector<std::uint8_t> big (1025, 0xF0);
    EXPECT_FALSE (q->push (big.data(), 0, 0, 0.0));
    EXPECT_FALSE (q->push (big.data(), 1025, 0, 0.0));
    EXPECT_TRUE (q->push (big.data(), 1024, 0, 0.0));
    EXPECT_TRUE (q->push (note, 1, 2.5));
    EXPECT_FALSE (q->hasOverflowed());

    const auto got = drain (*q);
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].numBytes, 1024);
    EXPECT_EQ (got[1].numBytes, 3);
    EXPECT_EQ (got[1].marker, 1);
    EXPECT_DOUBLE_EQ (got[1].beat, 2.5);
    EXPECT_TRUE (got[1].toMidiMessage().isNoteOn());
}

TEST (SongMidiInputQueue, AGenerationBumpMakesTheReaderDropWhatCameBefore)
{
    auto q = std::make_unique<SongMidiInputQueue>();
    q->setActive (true);
    q->push (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0, 0.0);
    q->push (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0, 0.0);
    q->bumpGeneration();
    q->push (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0, 0.0);

    const auto got = drain (*q);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].toMidiMessage().getNoteNumber(), 62);
    EXPECT_EQ (got[0].generation, q->getGeneration());
}

TEST (SongMidiInputQueue, AFullRingRefusesAndFlagsOverflowUntilTheReaderCatchesUp)
{
    auto q = std::make_unique<SongMidiInputQueue>();
    q->setActive (true);
    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 100);
    for (int i = 0; i < SongMidiInputQueue::numSlots; ++i)
        ASSERT_TRUE (q->push (cc, 0, (double) i));
    EXPECT_FALSE (q->push (cc, 0, 0.0));
    EXPECT_TRUE (q->hasOverflowed());

    SongMidiInputQueue::Message m;
    ASSERT_TRUE (q->pop (m));
    EXPECT_DOUBLE_EQ (m.beat, 0.0);
    EXPECT_TRUE (q->push (cc, 0, 9999.0));
    EXPECT_EQ (drain (*q).size(), (size_t) SongMidiInputQueue::numSlots);
}

TEST (SongMidiInputQueue, ManyProducersLoseNothingBelowCapacity)
{
    auto q = std::make_unique<SongMidiInputQueue>();
    q->setActive (true);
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

} // namespace songMidiInputQueueTest
