/*
 * Checks that an active MIDI tap queues the short messages passing through a track's plugin chain
 * while MIDI and audio go on as if it were not there. TapEdit builds the chain: an optional burst
 * source, the synth, the tap and a probe that counts what arrives behind it. Most tests feed MIDI
 * in at the front, render offline and then empty the queue with drainMessages or readMessage. The
 * burst source numbers its messages, so losses and changes of order show in the decoded sequence.
 * The last test calls applyToBuffer directly to count allocations and locks.
 */
#include "audio/OwnPluginTestSupport.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace midiTapPluginTest
{

using namespace orvel;
using namespace orvel::test;
using orvel::engine::test::renderOptions;

namespace
{
/** A track with 4osc, the tap right after it and a probe after the tap; an optional MIDI burst
    source in front of the synth. */
struct TapEdit
{
    explicit TapEdit (bool withBurst = false)
    {
        track = edit->insertNewAudioTrack();
        // Counts the places in the chain: the synth sits at 0, or at 1 behind a burst source, and
        // the others follow it.
        int index = 0;
        if (withBurst)
            burst = insertPluginAt<MidiBurstPlugin> (*edit, *track, MidiBurstPlugin::xmlTypeName, index++);
        synth = insertPluginAt<engine::FourOscPlugin> (*edit, *track, "4osc", index++);
        tap = insertPluginAt<MidiTapPlugin> (*edit, *track, MidiTapPlugin::xmlTypeName, index++);
        probe = insertPluginAt<ProbePlugin> (*edit, *track, ProbePlugin::xmlTypeName, index++);
    }

    std::vector<juce::MidiMessage> drain()
    {
        std::vector<juce::MidiMessage> out;
        tap->drainMessages ([&] (const juce::MidiMessage& m) { out.push_back (m); });
        return out;
    }

    // Empties the queue and returns the decoded numbers. It suits just the messages of the burst
    // source, as each must be three bytes long.
    std::vector<int> drainSequence()
    {
        std::vector<int> seqs;
        MidiTapPlugin::Message m;
        while (tap->readMessage (m))
        {
            EXPECT_EQ (m.numBytes, 3);
            EXPECT_EQ (m.time, 0.0);
            seqs.push_back (MidiBurstPlugin::decode (m.data));
        }
        return seqs;
    }

    // Must stay the first member: the edit below is made by it, and members are destroyed in
    // reverse order, so plugins and edit go before the engine.
    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    engine::AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<MidiBurstPlugin> burst;
    juce::ReferenceCountedObjectPtr<engine::FourOscPlugin> synth;
    juce::ReferenceCountedObjectPtr<MidiTapPlugin> tap;
    juce::ReferenceCountedObjectPtr<ProbePlugin> probe;
};

// Mixes channels, kinds and lengths (a program change has two bytes, the others three), so a tap
// that mixed up lengths or bytes would be noticed.
const juce::MidiMessage playedNotes[] = {
    juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),  juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90),
    juce::MidiMessage::controllerEvent (2, 7, 64),         juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
    juce::MidiMessage::pitchWheel (1, 9000),               juce::MidiMessage::noteOn (3, 67, (juce::uint8) 80),
    juce::MidiMessage::noteOff (1, 64, (juce::uint8) 0),   juce::MidiMessage::programChange (4, 12),
};

bool sameBytes (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.getRawDataSize() == b.getRawDataSize()
           && std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) == 0;
}
} // namespace

TEST (MidiTap, ActiveTapCapturesTheTracksMidiInOrderWithTimeZeroAndLeavesTheAudioAlone)
{
    TapEdit tapped, reference;
    // Only the tap is taken out, so a difference in the audio can come from nothing else.
    reference.track->getPluginList().removePlugin (engine::Plugin::Ptr (reference.tap.get()));
    tapped.tap->setActive (true);

    for (auto* e : { &tapped, &reference })
        for (const auto& m : playedNotes)
            e->track->injectLiveMidiMessage (m);

    const auto withTap = engine::OfflineRenderer::renderToBuffer (*tapped.edit, renderOptions (0.25));
    const auto withoutTap = engine::OfflineRenderer::renderToBuffer (*reference.edit, renderOptions (0.25));

    const auto captured = tapped.drain();
    ASSERT_EQ (captured.size(), std::size (playedNotes));
    for (size_t i = 0; i < captured.size(); ++i)
    {
        EXPECT_TRUE (sameBytes (captured[i], playedNotes[i])) << "message " << i;
        EXPECT_EQ (captured[i].getTimeStamp(), 0.0);
    }
    EXPECT_EQ (tapped.tap->getNumWaitingMessages(), 0);
    EXPECT_EQ (tapped.probe->totalMessages, (int) std::size (playedNotes)); // the MIDI passes on

    // Two silent renders would be equal whatever the tap did, so the synth must be heard first.
    ASSERT_GT (withTap.getMagnitude (0, 0, withTap.getNumSamples()), 0.01f);
    // The lengths have to match before memcmp reads that many samples from both buffers; it then
    // asks for equality bit by bit, without a tolerance.
    ASSERT_EQ (withTap.getNumSamples(), withoutTap.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (withTap.getReadPointer (ch), withoutTap.getReadPointer (ch),
                                sizeof (float) * (size_t) withTap.getNumSamples()),
                   0);
}

TEST (MidiTap, InactiveTapPassesMidiOnAndCapturesNothing)
{
    TapEdit e;
    // setActive is not called here, so this also checks that a new tap starts inactive.
    for (const auto& m : playedNotes)
        e.track->injectLiveMidiMessage (m);
    engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.1));

    EXPECT_FALSE (e.tap->isActive());
    EXPECT_EQ (e.tap->getNumWaitingMessages(), 0);
    EXPECT_TRUE (e.drain().empty());
    EXPECT_EQ (e.probe->totalMessages, (int) std::size (playedNotes));
}

TEST (MidiTap, AFullQueueKeepsTheFirst1023MessagesInOrderAndCountsTheRest)
{
    TapEdit e (true);
    e.tap->setActive (true);
    // More than the queue can hold comes in a single block, so no reader could make room in
    // between.
    e.burst->perBlock = 2000;
    e.burst->onlyBlock = 2;
    engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.05));

    ASSERT_EQ (e.burst->emitted.load(), 2000);
    EXPECT_EQ (e.probe->totalMessages, 2000); // downstream still gets the whole block
    // 977 messages are dropped and counted.
    EXPECT_EQ (e.tap->getNumDroppedMessages(), 2000u - 1023u);

    const auto seqs = e.drainSequence();
    // Numbers 0 to 1022 remain: a full queue turns new messages away and does not overwrite the
    // old ones.
    ASSERT_EQ (seqs.size(), 1023u);
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ (seqs[(size_t) i], i);

    // Drained, the queue takes messages again.
    e.burst->onlyBlock = e.burst->blockCounter;
    e.burst->perBlock = 5;
    engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.01));
    // The source goes on numbering after the dropped messages too, so the new ones start at 2000
    // and not at 1023.
    EXPECT_EQ (e.drainSequence(), (std::vector<int> { 2000, 2001, 2002, 2003, 2004 }));
}

TEST (MidiTap, SystemExclusivePassesOnButNeverReachesTheQueue)
{
    TapEdit e (true);
    e.tap->setActive (true);
    e.burst->perBlock = 4;
    e.burst->sysexAt = 2;
    e.burst->onlyBlock = 0;
    engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.01));

    // The four short messages keep their numbers without a gap, so the long one takes none.
    EXPECT_EQ (e.drainSequence(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (e.probe->longMessages, 1);
    // A long message is passed over on purpose and does not count as dropped.
    EXPECT_EQ (e.tap->getNumDroppedMessages(), 0u);
}

TEST (MidiTap, AReaderOnAnotherThreadGetsEveryCapturedMessageInOrderWhileTheEngineRenders)
{
    TapEdit e (true);
    e.tap->setActive (true);
    e.burst->perBlock = 40;
    std::atomic<bool> done { false };
    std::vector<int> received;

    std::thread reader ([&] {
        MidiTapPlugin::Message m;
        while (! done.load())
        {
            while (e.tap->readMessage (m))
                received.push_back (MidiBurstPlugin::decode (m.data));
            std::this_thread::yield();
        }
        // One more pass after the flag: messages may have been queued between the last empty read
        // and the moment the flag was seen.
        while (e.tap->readMessage (m))
            received.push_back (MidiBurstPlugin::decode (m.data));
    });

    engine::OfflineRenderer renderer (*e.edit, renderOptions (1.0));
    juce::AudioBuffer<float> out (2, 64);
    while (! renderer.isFinished())
        renderer.renderNextBlock (out, 0);
    // Set after the last block, so the reader's final pass finds all that was queued.
    done = true;
    reader.join();

    const int emitted = e.burst->emitted.load();
    ASSERT_GT (emitted, 20000);
    // The reader may fall behind and the queue may fill, so drops are allowed, but each emitted
    // message must be either received or counted as dropped.
    EXPECT_EQ ((std::uint64_t) received.size() + e.tap->getNumDroppedMessages(), (std::uint64_t) emitted);
    // Drops leave gaps, so the numbers must rise strictly but need not follow one another.
    for (size_t i = 1; i < received.size(); ++i)
        ASSERT_LT (received[i - 1], received[i]) << "at " << i;
}

TEST (MidiTap, ApplyToBufferNeitherAllocatesNorLocks)
{
    OwnPluginTestEngine t;
    auto edit = t.newEdit();
    auto tap = insertPluginAt<MidiTapPlugin> (*edit, *edit->insertNewAudioTrack(), MidiTapPlugin::xmlTypeName, 0);
    tap->setActive (true);

    engine::MidiMessageArray midi;
    // Room for the 1030 short messages and the long one, all added before the check starts.
    midi.reserve (1100);
    const std::uint8_t sysex[] = { 0xf0, 0x01, 0x02, 0xf7 };
    for (int i = 0; i < 1030; ++i)
    {
        // The long message sits among those that still fit, so the measured call also covers
        // passing one over.
        if (i == 10)
            midi.addMidiMessage (sysex, (int) sizeof sysex, 0.0);
        std::uint8_t bytes[3];
        MidiBurstPlugin::encode (i, bytes);
        midi.addMidiMessage (bytes, 3, 0.001 * i);
    }
    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = 64;
    rc.bufferForMidiMessages = &midi;

    std::uint64_t allocations = 0, locks = 0;
    for (int round = 0; round < 3; ++round)
    {
        {
            // The check's scope holds just the call to the tap; draining comes after it and is not
            // measured.
            const ScopedRealtimeCheck check;
            tap->applyToBuffer (rc); // fills the queue, then overflows
            allocations += check.allocations();
            locks += check.locks();
        }
        // Draining without a callback throws the messages away and returns their number. It also
        // empties the queue, so each round fills it and overflows again.
        EXPECT_EQ (tap->drainMessages ({}), 1023);
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    // Seven messages too many in each of three rounds make 21; the count goes on across drains.
    EXPECT_EQ (tap->getNumDroppedMessages(), 3u * (1030u - 1023u));
}

} // namespace midiTapPluginTest
