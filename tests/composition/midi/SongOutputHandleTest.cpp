/*
 * Checks the handle through which an audio thread sends song MIDI into a MidiOutputNode while
 * another thread changes that node's device. The handle publishes the node in an atomic pointer
 * and counts senders in inUse. A device change first sets the pointer to null, then waits for the
 * count to fall to zero before it closes or opens a device, and publishes the node again at the
 * end. A fake device provider logs what reaches the devices. One test runs real threads against
 * each other, the others hold a single moment of that exchange.
 */
#include "composition/nodes/io/MidiOutputTestSupport.h"

#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/midi/SongOutputHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace songOutputHandleTest
{

using orvel::MidiOutputNode;
using orvel::NoteEvent;
using orvel::test::FakeMidiOutputDeviceProvider;
using Handle = orvel::MidiOutputNode::SongOutputHandle;

namespace
{
juce::MidiBuffer oneNoteBlock (int channel)
{
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 80), 0);
    b.addEvent (juce::MidiMessage::noteOff (channel, 60), 64);
    return b;
}
} // namespace

TEST (SongOutputHandle, AnAudioThreadNeverReachesADeviceBeingSwapped)
{
    juce::CriticalSection graphLock;
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("a");
    provider->plugIn ("b");

    MidiOutputNode node (provider);
    node.nodeMutex = &graphLock;
    node.setDeviceIdentifier ("a");
    const auto handle = node.getSongOutputHandle();

    std::atomic<bool> finished { false };
    std::atomic<int> delivered { 0 };

    // The song plug-in: one block after another, now and then the immediate silence.
    std::thread audio ([&]
    {
        const auto block = oneNoteBlock (3);
        juce::MidiBuffer silence;
        silence.ensureSize (48 * 8);
        Handle::fillTargetChangeSilence (silence);
        for (int i = 0; ! finished.load(); ++i)
        {
            // Rounds 49, 99, 149 and so on send the silence with the second argument true, the
            // others the note block with false. Only sends that return true are counted.
            if (handle->sendSongMidi (i % 50 == 49 ? silence : block, i % 50 == 49, 0.0, 48000.0))
                delivered.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });

    // The clock thread delivering notes under the graph lock.
    std::thread clock ([&]
    {
        NoteEvent e;
        for (int i = 0; ! finished.load(); ++i)
        {
            e.pitch = 40 + i % 40;
            e.isNoteOn = (i & 1) == 0;
            {
                const juce::ScopedLock sl (graphLock);
                node.sendNoteEvent (e);
            }
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    // Waits for a first delivery, so that the swaps overlap a sender already at work.
    while (delivered.load() == 0)
        std::this_thread::yield();

    // The message thread changes devices, closes, reopens and loses them.
    for (int i = 0; i < 300; ++i)
    {
        // The last round is i = 299, and 299 % 4 is 3, so the loop ends by unplugging "a" and
        // plugging it in again. The final isDeviceOpen check therefore rests on checkDevice
        // reopening the returned device.
        switch (i % 4)
        {
            case 0: node.setDeviceIdentifier ("b"); break;
            case 1: node.setDeviceIdentifier ("a"); break;
            case 2: node.closeOutput(); node.openDevice(); break;
            default: provider->unplug ("a"); node.checkDevice(); provider->plugIn ("a"); node.checkDevice(); break;
        }
        if (i % 10 == 0)
            provider->log->take();
    }

    // Both loops end only on this flag, so it must be set before the joins.
    finished.store (true);
    audio.join();
    clock.join();

    EXPECT_EQ (provider->log->callsAfterClose.load(), 0);
    EXPECT_GT (delivered.load(), 0);
    EXPECT_TRUE (node.isDeviceOpen());
}

TEST (SongOutputHandle, ANodeStaysWithdrawnForTheWholeDeviceChange)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("a");
    provider->plugIn ("b");
    MidiOutputNode node (provider);
    const auto handle = node.getSongOutputHandle();

    std::vector<MidiOutputNode*> seenWhileOpening;
    // Runs at each opening and notes what a sender would find at that moment. Three openings are
    // expected: "a", "b", and "b" again through restoreState.
    provider->onOpen = [&] { seenWhileOpening.push_back (handle->node.load()); };

    node.setDeviceIdentifier ("a");
    node.setDeviceIdentifier ("b");
    node.restoreState (node.saveState());

    EXPECT_EQ (seenWhileOpening, (std::vector<MidiOutputNode*> { nullptr, nullptr, nullptr }))
        << "the nested close must not publish the node before the open";
    EXPECT_EQ (handle->node.load(), &node);
}

TEST (SongOutputHandle, ADeviceChangeWaitsForTheSenderInsideTheNode)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("a");
    provider->plugIn ("b");
    MidiOutputNode node (provider);
    node.setDeviceIdentifier ("a");
    const auto handle = node.getSongOutputHandle();

    handle->inUse.fetch_add (1); // a sender is inside the node
    std::atomic<bool> changed { false };
    std::thread message ([&]
    {
        node.setDeviceIdentifier ("b");
        changed.store (true);
    });

    // A null pointer shows that the change has begun; the pause afterwards gives it time to go on
    // too early if it does not wait. The one attempt counted below is the opening of "a".
    while (handle->node.load() != nullptr)
        std::this_thread::yield();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (changed.load());
    EXPECT_EQ (provider->openAttempts.load(), 1) << "nothing is closed or opened while the sender is inside";

    // Has to come before the join, because the other thread waits for this count to reach zero.
    handle->inUse.fetch_sub (1);
    message.join();
    EXPECT_TRUE (changed.load());
    EXPECT_EQ (node.getDeviceIdentifier(), "b");
    EXPECT_EQ (handle->node.load(), &node);
}

TEST (SongOutputHandle, OutlivesItsNodeAndThenDeliversNothing)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("a");
    std::shared_ptr<Handle> handle;
    {
        MidiOutputNode node (provider);
        node.setDeviceIdentifier ("a");
        handle = node.getSongOutputHandle();
        EXPECT_TRUE (handle->sendSongMidi (oneNoteBlock (1), false, 0.0, 48000.0));
    }
    // Drops the entries made up to the end of the node, so the empty log below speaks for the
    // second send alone.
    provider->log->take();

    EXPECT_EQ (handle->node.load(), nullptr);
    EXPECT_FALSE (handle->sendSongMidi (oneNoteBlock (1), false, 0.0, 48000.0));
    EXPECT_TRUE (provider->log->take().empty());
    EXPECT_EQ (handle->inUse.load(), 0);
}

} // namespace songOutputHandleTest
