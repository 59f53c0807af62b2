/*
 * Checks that the sender delivers messages from several blocks in order of due time, and that it
 * drops what is still waiting when cleared or stopped. Blocks of numbered controllers go into
 * schedule() with a start time and a sample rate. The sender's callback hands each message to a
 * recorder, which stamps its arrival, and the test waits on the recorder before it compares.
 */
#include "composition/clock/ScheduledMidiSender.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <vector>

namespace scheduledMidiSenderTest
{

using orvel::ScheduledMidiSender;

namespace
{
struct Arrival
{
    int controller;
    double millis;
};

struct Recorder
{
    void add (const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        arrivals.push_back ({ m.getControllerNumber(), juce::Time::getMillisecondCounterHiRes() });
    }

    // Polls until n messages have arrived or 3 s have passed, and then returns what is there. That
    // can be fewer than n, so check the size before indexing. The inner block releases the lock
    // before the sleep, so the callback can add, and before the lock is taken again below.
    std::vector<Arrival> waitFor (size_t n)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (arrivals.size() >= n)
                    break;
            }
            juce::Thread::sleep (2);
        }
        const std::lock_guard<std::mutex> lock (mutex);
        return arrivals;
    }

    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

// The controller number serves as the message's identity; the second number is its sample offset
// in the block.
juce::MidiBuffer controllersAt (std::initializer_list<std::pair<int, int>> controllerAndSample)
{
    juce::MidiBuffer b;
    for (const auto& [controller, sample] : controllerAndSample)
        b.addEvent (juce::MidiMessage::controllerEvent (1, controller, 0), sample);
    return b;
}
} // namespace

TEST (ScheduledMidiSender, DeliversEachMessageInTimeOrderNoEarlierThanItIsDue)
{
    // Declared before the sender, whose callback refers to it, so that it is destroyed after the
    // sender.
    Recorder recorder;
    ScheduledMidiSender sender ([&] (const juce::MidiMessage& m) { recorder.add (m); });
    sender.start();

    // The 30 ms lead leaves time to queue both blocks before the first message is due.
    const double t0 = juce::Time::getMillisecondCounterHiRes() + 30.0;
    // 48 kHz: samples 0, 240 and 960 are due 0, 5 and 20 ms after t0.
    sender.schedule (controllersAt ({ { 1, 0 }, { 3, 240 }, { 5, 960 } }), t0, 48000.0);
    // 1 kHz: a block starting 2 ms later interleaves with the first.
    sender.schedule (controllersAt ({ { 2, 0 }, { 4, 10 } }), t0 + 2.0, 1000.0);

    const auto arrivals = recorder.waitFor (5);
    ASSERT_EQ (arrivals.size(), 5u);
    const double due[] = { t0, t0 + 2.0, t0 + 5.0, t0 + 12.0, t0 + 20.0 };
    for (size_t i = 0; i < arrivals.size(); ++i)
    {
        EXPECT_EQ (arrivals[i].controller, (int) i + 1);
        // Lateness is not checked, since it depends on how busy the machine is.
        EXPECT_GE (arrivals[i].millis, due[i]) << "message " << i + 1 << " went out early";
    }
}

TEST (ScheduledMidiSender, ClearingAndStoppingDropWhatIsNotYetDue)
{
    Recorder recorder;
    ScheduledMidiSender sender ([&] (const juce::MidiMessage& m) { recorder.add (m); });
    sender.start();

    const double now = juce::Time::getMillisecondCounterHiRes();
    // Due 400 and 500 ms from now, so both are still pending when they are counted and cleared.
    sender.schedule (controllersAt ({ { 10, 0 }, { 11, 100 } }), now + 400.0, 1000.0);
    EXPECT_EQ (sender.getNumPending(), 2);
    sender.clear();
    EXPECT_EQ (sender.getNumPending(), 0);

    // Already due when scheduled, so it goes out without a wait. Being the first arrival, it also
    // shows that the cleared messages did not go out before it.
    sender.schedule (controllersAt ({ { 12, 0 } }), now, 1000.0);
    const auto arrivals = recorder.waitFor (1);
    ASSERT_EQ (arrivals.size(), 1u);
    EXPECT_EQ (arrivals[0].controller, 12);

    // A minute ahead: stop() has to discard this message, not wait for it.
    sender.schedule (controllersAt ({ { 13, 0 } }), now + 60000.0, 1000.0);
    sender.stop();
    EXPECT_EQ (sender.getNumPending(), 0);

    // A block without a usable rate or start is refused.
    sender.schedule (controllersAt ({ { 14, 0 } }), now, 0.0);
    sender.schedule (controllersAt ({ { 15, 0 } }), std::numeric_limits<double>::quiet_NaN(), 1000.0);
    EXPECT_EQ (sender.getNumPending(), 0);
}

} // namespace scheduledMidiSenderTest
