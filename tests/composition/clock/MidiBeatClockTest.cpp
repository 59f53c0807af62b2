/*
 * Drives a MIDI output node with transport states and beats and compares the exact bytes that a
 * fake device records. The first tests call the node directly and check which start, continue,
 * stop, song position and clock messages each move produces. Two more attach a song queue and look
 * at how the messages are delivered, as the log also keeps kind and time. The last test closes the
 * loop: a hand-stepped composition clock passes its beat through a clock pass to the node after
 * each tick. Reading the log empties it, so each check sees just what was sent since the previous
 * read.
 */
#include "composition/nodes/io/MidiOutputTestSupport.h"

#include "composition/clock/MidiClockPass.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/clock/PolyrhythmClock.h"
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace midiBeatClockTest
{

using orvel::MidiBeatClock;
using orvel::MidiClockPass;
using orvel::MidiOutputNode;
using orvel::test::Bytes;
using orvel::test::DeviceLog;
using orvel::test::FakeMidiOutputDeviceProvider;

namespace
{
const Bytes start { 0xfa }, stop { 0xfc }, resume { 0xfb }, tick { 0xf8 };

// Song position carries 14 bits as two 7-bit data bytes, low byte first. Position 200 becomes 72,
// 1, because 1 x 128 + 72 = 200, and 16383 is the largest value that fits.
Bytes pointer (int sixteenths) { return { 0xf2, sixteenths & 127, (sixteenths >> 7) & 127 }; }

std::vector<Bytes> ticks (int n) { return std::vector<Bytes> ((size_t) n, tick); }

std::vector<Bytes> operator+ (std::vector<Bytes> a, const std::vector<Bytes>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** A clock-sending node on a recording device. */
struct ClockNode
{
    // Taking the log at the end discards what plugging in and opening recorded, so the first
    // play() returns just the messages of that call.
    explicit ClockNode (const juce::String& identifier = "synth")
    {
        provider->plugIn (identifier);
        node.setDeviceIdentifier (identifier);
        node.setSendClock (true);
        provider->log->take();
    }

    std::vector<Bytes> play (double beat)
    {
        node.processClock (true, beat);
        return provider->log->takeSent();
    }

    // The provider has to stay declared before the node: members are initialised in this order,
    // and the node's initialiser reads it.
    std::shared_ptr<FakeMidiOutputDeviceProvider> provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode node { provider };
};

// One play() call and the messages expected from that call alone, not from the whole run.
struct Step
{
    double beat;
    std::vector<Bytes> expected;
};
} // namespace

//==============================================================================
TEST (MidiBeatClock, StartsContinuesAndResynchronisesAsTheTransportMoves)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    // A beat has 24 clocks and a sixteenth has 6. From beat 0.04 to 0.25 clocks 1 to 6 fall due,
    // and the step at 1/24 has already sent the first, which leaves 5. At 2.01 the pointer names
    // sixteenth 9, so the clocks wait for beat 2.25. Position 16383 equals clock 16383 x 6 =
    // 98298, so at beat 5000, clock 120000, the clocks from 98298 up to and including 120000
    // follow at once.
    const Case cases[] = {
        { "from the beginning", { { 0.0, { start, tick } }, { 0.04, {} }, { 1.0 / 24.0, { tick } }, { 0.25, ticks (5) } } },
        { "negative zero counts as the beginning", { { -0.0, { start, tick } } } },
        { "on a beat elsewhere", { { 2.0, { pointer (8), resume, tick } } } },
        { "between sixteenths", { { 2.01, { pointer (9), resume } }, { 2.2, {} }, { 2.25, { tick } } } },
        { "a quarter beat ahead is no jump", { { 10.0, { pointer (40), resume, tick } }, { 10.25, ticks (6) } } },
        { "further ahead is a jump", { { 10.0, { pointer (40), resume, tick } }, { 10.26, { stop, pointer (42), resume } },
                                       { 10.5, { tick } } } },
        { "a small step back is no jump", { { 4.0, { pointer (16), resume, tick } }, { 3.96, {} }, { 4.05, { tick } } } },
        { "looping back to the start", { { 15.9, { pointer (64), resume } }, { 16.0, { tick } }, { 0.0, { stop, start, tick } } } },
        { "far beyond the pointer's range", { { 5000.0, std::vector<Bytes> { pointer (16383), resume } + ticks (120000 - 98298 + 1) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs a fresh node, while its steps share one, because the expected messages
        // depend on the beat played before.
        ClockNode n;
        for (const auto& s : c.steps)
        {
            SCOPED_TRACE (s.beat);
            EXPECT_EQ (n.play (s.beat), s.expected);
        }
    }
}

TEST (MidiBeatClock, SongPositionIsTheNextSixteenthCappedAt16383)
{
    struct Case { double beat; int expected; };
    // The position is beat x 4 rounded up: 2.01 x 4 = 8.04 gives 9. A tiny excess such as
    // 0.2500000001 must not push it to the next sixteenth, whereas 0.26 does.
    const Case cases[] = { { 0.05, 1 }, { 0.25, 1 }, { 0.2500000001, 1 }, { 0.26, 2 }, { 1.0, 4 }, { 2.01, 9 },
                           { 4095.75, 16383 }, { 4095.76, 16383 }, { 1.0e12, 16383 } };
    for (const auto& c : cases)
        EXPECT_EQ (MidiBeatClock::songPositionFor (c.beat), c.expected) << c.beat;
}

TEST (MidiBeatClock, InvalidBeatsWhilePlayingChangeNothing)
{
    ClockNode n;
    n.play (3.0);
    const auto count = n.node.getBeatClock().getClockCount();

    // After each bad beat the count and the last beat must be as they were. Otherwise the step to
    // 3.05 would look like a jump or repeat clocks: 3.05 x 24 = 73.2, so just clock 73 is due
    // after clock 72 at beat 3.
    for (const double beat : { std::numeric_limits<double>::quiet_NaN(), -0.5, -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::infinity() })
    {
        EXPECT_TRUE (n.play (beat).empty()) << beat;
        EXPECT_EQ (n.node.getBeatClock().getClockCount(), count);
        EXPECT_DOUBLE_EQ (n.node.getBeatClock().getLastBeat(), 3.0);
    }
    EXPECT_EQ (n.play (3.05), ticks (1)) << "the run goes on where it was";

    // With no run in progress, an invalid beat must not begin one either.
    ClockNode fresh;
    EXPECT_TRUE (fresh.play (std::numeric_limits<double>::quiet_NaN()).empty());
    EXPECT_FALSE (fresh.node.getBeatClock().isRunning());
}

TEST (MidiBeatClock, StopsOnceWhenTheTransportStopsOrClockIsSwitchedOff)
{
    ClockNode n;
    n.play (1.0);
    n.node.processClock (false, 1.0);
    // The second call finds the clock already stopped and must not send another Stop.
    n.node.processClock (false, 1.0);
    EXPECT_EQ (n.provider->log->takeSent(), (std::vector<Bytes> { stop }));
    // Beat 1.0 was played before the stop. A clock still running would send nothing for it again,
    // so the pointer and Continue show that the stop ended the run.
    EXPECT_EQ (n.play (1.0), (std::vector<Bytes> { pointer (4), resume, tick })) << "a stopped clock starts over";

    // Switching off sends Stop at once, without waiting for the next processClock().
    n.node.setSendClock (false);
    EXPECT_EQ (n.provider->log->takeSent(), (std::vector<Bytes> { stop }));
    n.node.processClock (true, 2.0);
    n.node.setSendClock (false);
    EXPECT_TRUE (n.provider->log->takeSent().empty()) << "no clock while switched off";

    n.node.setSendClock (true);
    n.play (2.0);
    n.node.closeOutput();
    const auto afterClose = n.provider->log->takeSent();
    ASSERT_FALSE (afterClose.empty());
    // Closing may send further messages, so just the first one is pinned here.
    EXPECT_EQ (afterClose.front(), stop) << "closing stops the clock before anything else";
    EXPECT_FALSE (n.node.getBeatClock().isRunning());
    EXPECT_EQ (n.node.getBeatClock().getClockCount(), 0);
}

TEST (MidiBeatClock, ClockGoesOnlyToTheDeviceScheduledWhileASongQueueIsAttached)
{
    ClockNode n;
    auto queue = std::make_shared<orvel::song::SongMidiInputQueue>();
    n.node.setSongInputQueue (queue, {});

    // The two readings bracket the call: a message stamped with the current time must lie between
    // them.
    const double before = juce::Time::getMillisecondCounterHiRes();
    n.node.processClock (true, 0.0);
    const double after = juce::Time::getMillisecondCounterHiRes();

    const auto entries = n.provider->log->take();
    ASSERT_EQ (entries.size(), 2u);
    for (const auto& e : entries)
    {
        EXPECT_EQ (e.kind, DeviceLog::Kind::scheduled);
        EXPECT_GE (e.millis, before);
        EXPECT_LE (e.millis, after);
    }
    EXPECT_EQ (entries[0].bytes, start);
    EXPECT_EQ (entries[1].bytes, tick);

    orvel::song::SongMidiInputQueue::Message m;
    EXPECT_FALSE (queue->pop (m)) << "clock never enters the song queue";
}

TEST (MidiBeatClock, ClosingWhileSongBlocksArePendingStillDeliversStop)
{
    ClockNode n;
    auto queue = std::make_shared<orvel::song::SongMidiInputQueue>();
    n.node.setSongInputQueue (queue, {});
    n.node.processClock (true, 0.0);
    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
    // The block starts 100 ms ahead, so its note is still waiting when the output is closed.
    n.node.sendSongMidi (block, false, juce::Time::getMillisecondCounterHiRes() + 100.0, 48000.0);
    // Drops the Start, the first clock and the block from the log, so that what follows comes from
    // closing.
    n.provider->log->take();

    n.node.closeOutput();

    using K = DeviceLog::Kind;
    std::vector<std::pair<K, Bytes>> got;
    for (const auto& e : n.provider->log->take())
        if (e.kind == K::sentNow || e.kind == K::cleared || e.kind == K::scheduled)
            got.emplace_back (e.kind, e.bytes);
    // Stop is sent directly and precedes the clearing of pending messages. Then controllers 64 and
    // 120 go out with value 0 on channel 2 (0xb1), the channel of the pending note.
    const std::vector<std::pair<K, Bytes>> expected { { K::sentNow, stop }, { K::cleared, {} },
                                                      { K::sentNow, { 0xb1, 64, 0 } }, { K::sentNow, { 0xb1, 120, 0 } } };
    EXPECT_EQ (got, expected) << "the node's own reset goes into the attached queue, not to the device";
}

//==============================================================================
TEST (MidiBeatClock, FollowsTheCompositionClockWithTwentyFourClocksPerBeat)
{
    for (const double tempo : { 60.0, 96.0, 120.0, 150.0, 240.0 })
    {
        SCOPED_TRACE (tempo);
        ClockNode n;
        std::int64_t nowMs = 1000;
        orvel::PolyrhythmClock clock (tempo);
        clock.setTimeSource ([&] { return nowMs; });
        // Posted messages are dropped; no end beat is set here, so the run does not depend on
        // them.
        clock.setMessagePoster ([] (std::function<void()>) {});
        clock.setUsesTimerThread (false);
        clock.onPostTick = [&] (double beat)
        {
            MidiClockPass pass (true);
            pass.run (n.node, beat);
        };
        clock.startFrom (0.0);

        const auto countTicks = [&]
        {
            int count = 0;
            for (const auto& b : n.provider->log->takeSent())
            {
                // Start is accepted because the first count covers the beginning of the run. A
                // Stop or a pointer here would mean that a normal step was taken for a jump.
                EXPECT_TRUE (b == tick || b == start) << "only Start and clocks while playing on";
                count += b == tick ? 1 : 0;
            }
            return count;
        };

        // Run a little past the first beat, then count the clocks of the next eight beats.
        const auto msPerBeat = 60000.0 / tempo;
        const auto runTo = [&] (double beat)
        {
            // The run began at 1000 ms, so that offset is added to the beat's time.
            const auto target = (std::int64_t) std::llround (beat * msPerBeat) + 1000;
            while (nowMs < target)
            {
                // Steps are 3 ms, with the last one shortened to land exactly on the target.
                nowMs = std::min (nowMs + 3, target);
                clock.timerStep();
            }
        };

        // Beginning at 1.01 keeps both ends of the window off a clock: 1.01 x 24 = 24.24 and 9.01
        // x 24 = 216.24, so clocks 25 to 216 are counted, which is 192.
        runTo (1.01);
        countTicks();
        const double startBeat = clock.getBeat();
        runTo (9.01);
        const double beats = clock.getBeat() - startBeat;
        EXPECT_NEAR (beats, 8.0, 1e-6);
        EXPECT_EQ (countTicks(), 24 * 8);
        clock.stop();
    }
}

} // namespace midiBeatClockTest
