/*
 * Drives a hosted fixture plug-in through processBlock and checks what crosses the boundary in
 * each direction: chunked audio, MIDI turned into CLAP events, transport, parameter moves and
 * output events. The plug-in logs what it receives into the shared probe, and the tests read that
 * log afterwards. The event log carries on from block to block, so a test that looks at one later
 * block alone sets probe.numEvents to 0 first. Values the plug-in sends out reach listeners when
 * runTimerSteps runs after the block. Two tests also count heap calls and locks, with the counting
 * limited to processBlock.
 */
#include "clap/ClapTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace orvel::test::clapProcessingTest
{

using namespace clapSupport;

std::vector<ClapFixtureEvent> eventsOfType (const ClapFixtureProbe& probe, uint16_t type)
{
    std::vector<ClapFixtureEvent> result;
    for (int i = 0; i < probe.numEvents; ++i)
        if (probe.events[i].type == type)
            result.push_back (probe.events[i]);
    return result;
}

TEST (ClapProcessing, SplitsBlocksLargerThanThePreparedSizeAndMovesMidiIntoItsChunk)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.clear();
    juce::MidiBuffer midi;
    // Sample 600 lies in the third chunk, which starts at 2 * 256 = 512, so the note must arrive
    // in chunk 2, counting from 0, at time 600 - 512 = 88. The last chunk holds the remaining 1000
    // - 768 = 232 samples.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 600);
    instance->processBlock (buffer, midi);

    ASSERT_EQ (probe.processCalls, 4);
    EXPECT_EQ (std::vector<uint32_t> (probe.chunkFrames, probe.chunkFrames + 4), (std::vector<uint32_t> { 256, 256, 256, 232 }));

    const auto notes = eventsOfType (probe, CLAP_EVENT_NOTE_ON);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].chunk, 2);
    EXPECT_EQ (notes[0].time, 88u);
    EXPECT_EQ (notes[0].key, 60);

    // The note sounds from sample 600 on, in the host's buffer (the synth's port has no
    // in-place pair, so it renders aside and is copied back).
    EXPECT_EQ (buffer.getMagnitude (0, 0, 600), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 600, 400), 0.4f);
    EXPECT_GT (buffer.getMagnitude (1, 600, 400), 0.4f);
    // The MIDI buffer keeps the input.
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (ClapProcessing, TurnsMidiIntoNoteAndMidiEvents)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    // The casts select the overload that takes a velocity byte; a plain int would be ambiguous
    // between it and the float one. The framework counts channels from 1, the CLAP events from 0,
    // so channel 16 arrives as 15.
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 1);
    midi.addEvent (juce::MidiMessage::noteOn (3, 65, (juce::uint8) 0), 2);
    midi.addEvent (juce::MidiMessage::noteOff (16, 66, (juce::uint8) 64), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 0x2001), 4);
    const juce::uint8 sysex[] = { 0x7d, 0x01, 0x02, 0x03 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), 5);
    juce::AudioBuffer<float> buffer (2, 64);
    instance->processBlock (buffer, midi);

    struct Expected
    {
        uint16_t type;
        uint32_t time;
        int channel, key;
        double velocity;
        std::array<uint8_t, 3> bytes;
    };
    // A note-on with velocity 0 counts as a note-off in MIDI, hence the second row. Pitch wheel
    // 0x2001 splits into 7-bit halves, low first: 0x2001 & 0x7f is 0x01 and 0x2001 >> 7 is 0x40,
    // behind status 0xe1 for channel 2. Channel, key and velocity are not compared in the MIDI
    // rows.
    const Expected expected[] = {
        { CLAP_EVENT_NOTE_ON, 1, 0, 64, 1.0, {} },
        { CLAP_EVENT_NOTE_OFF, 2, 2, 65, 0.0, {} },
        { CLAP_EVENT_NOTE_OFF, 3, 15, 66, 64.0 / 127.0, {} },
        { CLAP_EVENT_MIDI, 4, 0, 0, 0.0, { 0xe1, 0x01, 0x40 } },
        { CLAP_EVENT_MIDI, 5, 0, 0, 0.0, { 0xf0, 0x7d, 0x01 } },
    };
    ASSERT_EQ (probe.numEvents, 5);
    for (int i = 0; i < 5; ++i)
    {
        const auto& got = probe.events[i];
        const auto& want = expected[i];
        EXPECT_EQ (got.type, want.type) << i;
        EXPECT_EQ (got.space, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ (got.time, want.time) << i;
        if (want.type == CLAP_EVENT_MIDI)
        {
            EXPECT_EQ (got.midi[0], want.bytes[0]) << i;
            EXPECT_EQ (got.midi[1], want.bytes[1]) << i;
            EXPECT_EQ (got.midi[2], want.bytes[2]) << i;
        }
        else
        {
            EXPECT_EQ (got.channel, want.channel) << i;
            EXPECT_EQ (got.key, want.key) << i;
            EXPECT_DOUBLE_EQ (got.velocity, want.velocity) << i;
        }
    }
}

// Hands out whatever info holds at the time of the block, so a test changes the transport by
// editing info between two calls.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

TEST (ClapProcessing, BuildsTheTransportFromThePlayHead)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    instance->processBlock (buffer, midi);
    EXPECT_FALSE (probe.hadTransport);

    FixedPlayHead head;
    head.info.setBpm (93.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    head.info.setIsPlaying (false);
    instance->setPlayHead (&head);
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (probe.hadTransport);
    // The flags are compared as a whole: only tempo and time signature were filled in, so no other
    // flag, such as playing or beats, may appear.
    EXPECT_EQ (probe.transportFlags, (uint32_t) (CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE));
    EXPECT_EQ (probe.transportTempo, 93.0);
    EXPECT_EQ (probe.transportNum, 7);
    EXPECT_EQ (probe.transportDenom, 8);

    head.info.setIsPlaying (true);
    head.info.setPpqPosition (1.5);
    instance->processBlock (buffer, midi);
    EXPECT_EQ (probe.transportFlags & (CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE),
               (uint32_t) (CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE));
    // head is declared after instance and destroyed before it, so the instance must let go of the
    // pointer first.
    instance->setPlayHead (nullptr);
}

TEST (ClapProcessing, APluginWithoutPortsProcessesInPlaceOnTheHostBuffer)
{
    auto& probe = freshProbe ("Effect");
    auto instance = createFixture ("Effect");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (1, 5, 0.3f);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_EQ (probe.processCalls, 1);
    EXPECT_EQ (probe.inputCount, 1u);
    EXPECT_EQ (probe.outputCount, 1u);
    EXPECT_EQ (probe.inputChannels, 2u);
    EXPECT_EQ (probe.outputChannels, 2u);
    EXPECT_TRUE (probe.inputIsOutput);
    EXPECT_EQ (buffer.getSample (1, 5), 0.3f);

    // Double precision is not supported: the buffer is cleared, the plug-in not called.
    juce::AudioBuffer<double> doubles (2, 16);
    doubles.setSample (0, 0, 1.0);
    instance->processBlock (doubles, midi);
    EXPECT_EQ (doubles.getSample (0, 0), 0.0);
    EXPECT_EQ (probe.processCalls, 1);
}

TEST (ClapProcessing, TheFirstBlockAfterPrepareNeitherAllocatesNorLocks)
{
    // Where heap calls are not counted, a count of 0 would prove nothing, so the test is skipped.
    if (! ScopedRealtimeCheck::heapCallsAreCounted())
        GTEST_SKIP() << "heap calls are not counted in this build";

    // Without audio ports the host buffer goes to the plug-in as one buffer each way; with ports,
    // one buffer per port.
    for (const char* variant : { "Effect", "Synth" })
    {
        SCOPED_TRACE (variant);
        auto& probe = freshProbe (variant);
        auto instance = createFixture (variant);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 128);

        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        // The MIDI buffer gets its memory before counting starts, so its own growth is not charged
        // to processBlock.
        midi.ensureSize (256);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
        ScopedRealtimeCheck realtime;
        instance->processBlock (buffer, midi);
        realtime.stop();
        EXPECT_EQ (probe.processCalls, 1);
        EXPECT_EQ (realtime.allocations(), 0u);
        if (ScopedRealtimeCheck::locksAreCounted())
        {
            EXPECT_EQ (realtime.locks(), 0u);
        }
    }
}

TEST (ClapProcessing, ReducesParameterMovesBeforeABlockToOneEventWithTheLastValue)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 128);

    auto* cutoff = instance->getParameterForId (2);
    ASSERT_NE (cutoff, nullptr);
    // Set on the message thread, these moves need no timer step and go out with the next block,
    // where only the last one counts: 20 + 0.5 * 19980 = 10010.
    cutoff->setValue (0.1f);
    cutoff->setValue (0.9f);
    cutoff->setValue (0.5f);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    // A note at sample 0 leaves no earlier time for the parameter event, so their order in the
    // list decides what the plug-in sees first.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    instance->processBlock (buffer, midi);

    ASSERT_GE (probe.numEvents, 2);
    const auto values = eventsOfType (probe, CLAP_EVENT_PARAM_VALUE);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values[0].paramId, 2u);
    EXPECT_DOUBLE_EQ (values[0].value, 20.0 + 0.5 * 19980.0); // the plug-in's own range
    // -1 is CLAP's wildcard, so the value is not tied to one channel or key.
    EXPECT_EQ (values[0].channel, -1);
    EXPECT_EQ (values[0].key, -1);
    EXPECT_EQ (probe.events[0].type, CLAP_EVENT_PARAM_VALUE); // before the MIDI
    EXPECT_DOUBLE_EQ (probe.values[1], 10010.0);

    // With the log reset, the second block shows that the value was taken from the queue and is
    // not sent again.
    probe.numEvents = 0;
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (eventsOfType (probe, CLAP_EVENT_PARAM_VALUE).empty());
}

// Records calls as text in the order they come, values with three decimals, so one list comparison
// covers kind, value and order.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    juce::StringArray calls;
    void parameterValueChanged (int, float v) override { calls.add ("value " + juce::String (v, 3)); }
    void parameterGestureChanged (int, bool starting) override { calls.add (starting ? "begin" : "end"); }
};

TEST (ClapProcessing, MergesOutputEventsOfABlockIntoOneRecordPerParameter)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 128);
    ParameterLog log;
    auto* gain = instance->getParameterForId (1);
    ASSERT_NE (gain, nullptr);
    gain->addListener (&log);

    probe.outputMode = 1; // begin, value 0.25, end
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (log.calls.isEmpty()); // nothing reaches listeners on the audio thread
    instance->runTimerSteps();
    // Begin and end of a gesture share one record, in which the later one wins, so only the end is
    // left; the value is reported ahead of it.
    EXPECT_EQ (log.calls, juce::StringArray ({ "value 0.250", "end" }));

    // Foreign, too short, oversized and note events never reach a parameter.
    log.calls.clear();
    probe.outputMode = 2;
    instance->processBlock (buffer, midi);
    instance->runTimerSteps();
    EXPECT_TRUE (log.calls.isEmpty());
    // log goes out of scope before instance, so it has to be taken off the parameter first.
    gain->removeListener (&log);
}

TEST (ClapProcessing, TheAudioThreadNeitherAllocatesNorLocksWithHundredParameterMovesPerBlock)
{
    if (! ScopedRealtimeCheck::heapCallsAreCounted())
        GTEST_SKIP() << "heap calls are not counted in this build";

    auto& probe = freshProbe ("Synth");
    probe.parameterCountOverride = 300;
    probe.outputMode = 1;
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getParameters().size(), 300);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    auto& parameters = instance->getParameters();

    // Returns the allocations and locks of one block. The moves, the MIDI setup and the timer step
    // stay outside the counted stretch, since only processBlock stands for the audio thread; an
    // unchecked call returns zeros that the warm-up loop ignores.
    auto moveAndProcess = [&] (int block, bool check) -> std::pair<uint64_t, uint64_t>
    {
        // With 300 parameters, the step of 3 reaches 100 different ones per block: i * 3 runs from
        // 0 to 297 and block * 37 only shifts the start. That is why exactly 100 value events are
        // expected later.
        for (int i = 0; i < 100; ++i)
            parameters[(block * 37 + i * 3) % parameters.size()]->setValue ((float) ((i + block) % 10) / 10.0f);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 90), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block % 12), 200);

        const auto eventsBefore = probe.numEvents;
        juce::ignoreUnused (eventsBefore);
        if (! check)
        {
            instance->processBlock (buffer, midi);
            instance->runTimerSteps();
            return {};
        }
        ScopedRealtimeCheck realtime;
        instance->processBlock (buffer, midi);
        realtime.stop();
        instance->runTimerSteps();
        return { realtime.allocations(), realtime.locks() };
    };

    // Eight uncounted blocks go first; from block 8 on, no block may allocate or lock.
    for (int block = 0; block < 8; ++block)
        moveAndProcess (block, false);

    for (int block = 8; block < 40; ++block)
    {
        probe.numEvents = 0;
        const auto [allocations, locks] = moveAndProcess (block, true);
        EXPECT_EQ (allocations, 0u) << "block " << block;
        EXPECT_EQ (locks, 0u) << "block " << block;
        EXPECT_EQ (eventsOfType (probe, CLAP_EVENT_PARAM_VALUE).size(), 100u) << "block " << block;
    }
}

} // namespace orvel::test::clapProcessingTest
