/*
 * Drives a PluginNode with note events, controllers, resets and ticks, and compares the MIDI that
 * comes out, message by message, on its track or in an attached song queue. SynthNode wires up
 * node, track and synth, and takeInjected drains the track, so each comparison covers only what
 * was sent since the last drain. Without tuning a note keeps its own channel; under MasterTuning
 * the synth's notes are spread over member channels from 2 upwards, each with its own bend. The
 * last two tests render audio offline to check that delivered notes sound and that a reset ends
 * them.
 */
#include "composition/nodes/PluginNodeTestSupport.h"
#include "core/control/MTSManager.h"
#include "engine/plugins/FourOscPlugin.h"
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pluginNodeDeliveryTest
{

using namespace orvel;
using namespace orvel::test;
using juce::MidiMessage;
using Messages = std::vector<MidiMessage>;

namespace
{
// The channel defaults to 0, below the MIDI range and unlike NoteEvent's own default of 1. The
// plain path sends such a note on channel 1.
NoteEvent noteOn (int pitch, float velocity = 1.0f, int channel = 0)
{
    NoteEvent e;
    e.pitch = pitch;
    e.velocity = velocity;
    e.channel = channel;
    e.isNoteOn = true;
    return e;
}

NoteEvent noteOff (int pitch, int channel = 0)
{
    auto e = noteOn (pitch, 0.0f, channel);
    e.isNoteOn = false;
    return e;
}

NoteEvent with (NoteEvent e, float bend, float aftertouch = 0, float pressure = 0, float slide = 0)
{
    e.pitchBend = bend;
    e.aftertouch = aftertouch;
    e.pressure = pressure;
    e.slide = slide;
    return e;
}

// The cast picks JUCE's overload that takes a velocity from 0 to 127; the float overload expects 0
// to 1.
MidiMessage on (int ch, int note, int vel) { return MidiMessage::noteOn (ch, note, (juce::uint8) vel); }
MidiMessage off (int ch, int note) { return MidiMessage::noteOff (ch, note, (juce::uint8) 0); }
MidiMessage cc (int ch, int number, int value) { return MidiMessage::controllerEvent (ch, number, value); }
MidiMessage bend (int ch, int value) { return MidiMessage::pitchWheel (ch, value); }
MidiMessage pressure (int ch, int value) { return MidiMessage::channelPressureChange (ch, value); }
MidiMessage polyAt (int ch, int note, int value) { return MidiMessage::aftertouchChange (ch, note, value); }

// The neutral state of a member channel: wheel centred at 8192, no pressure, and controller 74 at
// its middle value.
Messages memberReset (int ch) { return { bend (ch, 8192), pressure (ch, 0), cc (ch, 74, 64) }; }

// Controllers 101 and 100 select a registered parameter and controller 6 sets it. Parameter 6 on
// channel 1 claims 15 member channels, then parameter 0 gives each of channels 2 to 16 its bend
// range in semitones. That makes 3 + 15 * 3 = 48 messages.
Messages zoneConfiguration (int range)
{
    Messages m { cc (1, 101, 0), cc (1, 100, 6), cc (1, 6, 15) };
    for (int ch = 2; ch <= 16; ++ch)
        for (const auto& x : { cc (ch, 101, 0), cc (ch, 100, 0), cc (ch, 6, range) })
            m.push_back (x);
    return m;
}

Messages concat (std::initializer_list<Messages> parts)
{
    Messages all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

/** A Plugin node holding the engine's four-oscillator synth on its own track. */
struct SynthNode
{
    explicit SynthNode (const juce::String& internalType = "ambrel")
    {
        synth = e.createPlugin ("4osc");
        track = e.trackWith (synth);
        node.internalType = internalType;
        node.setTrack (track);
        node.setPlugin (synth);
    }

    // Returns everything the track has collected since the last drain, so a test that called
    // receiveNoteEvent directly has to drain first if it wants only these events.
    Messages deliver (std::initializer_list<NoteEvent> events)
    {
        for (const auto& ev : events)
            node.receiveNoteEvent (ev);
        return takeInjected (*track);
    }

    // Declared first so that it is destroyed last, after the node and the synth reference that
    // depend on it.
    NodeEngine e;
    engine::Plugin::Ptr synth;
    engine::AudioTrack* track = nullptr;
    PluginNode node;
};

/** Puts the process-wide tuning manager into master mode for one test. */
struct MasterTuning
{
    MasterTuning() { MTSManager::getInstance().setMode (MTSManager::Mode::master); }
    ~MasterTuning()
    {
        // The manager is shared by the whole process, so a retuning or mode left behind would
        // change the messages that later tests see.
        MTSManager::getInstance().clearMasterTuning();
        MTSManager::getInstance().setMode (MTSManager::Mode::off);
    }
};

// Compares the described text, so a failure prints readable messages. As this is a macro, an
// expected list with commas between its braces needs parentheses around it, and a caller can
// stream extra text onto the end.
#define EXPECT_MESSAGES(actual, expected) EXPECT_EQ (describe (actual), describe (expected))
} // namespace

TEST (PluginNodeDelivery, PlainPathMessageSequences)
{
    struct Case
    {
        const char* what;
        std::vector<NoteEvent> events;
        Messages expected;
    };
    // Scaled values are cut, not rounded: 0.5 * 127 = 63.5 gives 63 and 0.25 * 127 = 31.75 gives
    // 31. A bend of 0.5 is half the upward travel of the wheel, 8192 + 4096 = 12288.
    const Case cases[] = {
        { "note-on and off on the default channel", { noteOn (60), noteOff (60) }, { on (1, 60, 127), off (1, 60) } },
        { "velocity times 127, truncated", { noteOn (62, 0.5f, 3) }, { on (3, 62, 63) } },
        { "pitch bend before the note-on", { with (noteOn (60), 0.5f) }, { bend (1, 12288), on (1, 60, 127) } },
        { "retrigger releases first", { noteOn (60, 1.0f, 2), noteOn (60, 1.0f, 2), noteOff (60, 2) },
          { on (2, 60, 127), off (2, 60), on (2, 60, 127), off (2, 60) } },
        { "channel 20 plays on 16", { noteOn (60, 1.0f, 20), noteOff (60, 20) }, { on (16, 60, 127), off (16, 60) } },
        { "expression after the note-on, zeros omitted", { with (noteOn (64), 0.0f, 0.5f, 0.0f, 0.25f) },
          { on (1, 64, 127), polyAt (1, 64, 63), cc (1, 74, 31) } },
        { "pressure", { with (noteOn (64), 0.0f, 0.0f, 1.0f) }, { on (1, 64, 127), pressure (1, 127) } },
        { "a note-off is sent even when not held", { noteOff (50, 4) }, { off (4, 50) } },
    };

    for (const auto& c : cases)
    {
        // A new node for each case, since a note still held from the case before would add a
        // note-off.
        SynthNode s;
        for (const auto& ev : c.events)
            s.node.receiveNoteEvent (ev);
        EXPECT_MESSAGES (takeInjected (*s.track), c.expected) << c.what;
    }
}

TEST (PluginNodeDelivery, MicrotunedPathUsesMemberChannelsWithTheRetuning)
{
    MasterTuning tuning;
    MTSManager::getInstance().setMasterRetuning (60, 0.5);
    MTSManager::getInstance().setMasterRetuning (64, -0.25);

    SynthNode s;
    // The bend range in semitones that applies when setMpePitchBendRange is not called. Wheel
    // offsets are 8192 / 48 times the semitones, cut toward zero: a retuning of 0.5 gives 85 and
    // one of -0.25 gives -42.
    const int r = 48;
    // First note: zone configuration, then bend (sent even at 0 bend: here the retuning), note-on,
    // pressure 0 and slide 64 always.
    EXPECT_MESSAGES (s.deliver ({ noteOn (60) }),
                     concat ({ zoneConfiguration (r), { bend (2, 8192 + 85), on (2, 60, 127), pressure (2, 0), cc (2, 74, 64) } }));
    // The bend of 0.5 is half of 48 semitones, and the retuning is added before scaling: 24 - 0.25
    // = 23.75 semitones, an offset of 4053. The zone configuration is not sent a second time.
    EXPECT_MESSAGES (s.deliver ({ with (noteOn (64, 0.5f), 0.5f, 0.5f, 0.5f, 0.5f) }),
                     (Messages { bend (3, 8192 + (int) (8192.0 / r * (24.0 - 0.25))), on (3, 64, 63), polyAt (3, 64, 63),
                                 pressure (3, 63), cc (3, 74, 63) }));
    // Note-offs reach exactly the channel the note-on took; an unknown note sends nothing.
    EXPECT_MESSAGES (s.deliver ({ noteOff (60), noteOff (60), noteOff (61) }), (Messages { off (2, 60) }));
    // The freed channel 2 is the lowest again; the retrigger of 64 releases channel 3 first.
    EXPECT_MESSAGES (s.deliver ({ noteOn (64) }),
                     (Messages { off (3, 64), bend (2, 8192 + (int) (8192.0 / r * -0.25)), on (2, 64, 127), pressure (2, 0), cc (2, 74, 64) }));
}

TEST (PluginNodeDelivery, MicrotunedSixteenthNoteStealsTheOldestChannelWithReset)
{
    MasterTuning tuning;
    SynthNode s;
    // Notes 40 to 54 fill the 15 member channels, 2 to 16, which leaves note 40 as the oldest, on
    // channel 2.
    for (int i = 0; i < 15; ++i)
        s.node.receiveNoteEvent (noteOn (40 + i));
    takeInjected (*s.track);

    // The old note is released and its channel returned to neutral before the new note's bend, so
    // that no expression carries over from one note to the next.
    EXPECT_MESSAGES (s.deliver ({ noteOn (90) }),
                     concat ({ { off (2, 40) }, memberReset (2), { bend (2, 8192), on (2, 90, 127), pressure (2, 0), cc (2, 74, 64) } }));
    EXPECT_MESSAGES (s.deliver ({ noteOff (40) }), Messages {}); // already released by the steal
}

TEST (PluginNodeDelivery, FilteredNotesAndHostedPluginsUnderTuning)
{
    MasterTuning tuning;
    MTSManager::getInstance().setMasterNoteFiltered (61, true);
    SynthNode s;
    // A filtered note sends nothing at all, not even the zone configuration that a first note
    // would otherwise bring.
    EXPECT_MESSAGES (s.deliver ({ noteOn (61), noteOff (61) }), Messages {});
    // The note-on still counts as activity although it was filtered; the note-off does not.
    EXPECT_EQ (s.node.getActivityCount(), 1);

    SynthNode hosted ("");
    // Master mode is still on, yet this node sends the plain sequence: channel 1, no zone
    // configuration and no bend.
    EXPECT_MESSAGES (hosted.deliver ({ noteOn (60) }), (Messages { on (1, 60, 127) }));
}

TEST (PluginNodeDelivery, ResetSilencesEveryChannelAndForgetsNotes)
{
    MasterTuning tuning;
    SynthNode s;
    s.node.receiveNoteEvent (noteOn (60));
    takeInjected (*s.track);
    s.node.reset();

    // Five messages on each of 16 channels, 80 in all. Controllers 120 and 123 are all sound off
    // and all notes off.
    Messages expected;
    for (int ch = 1; ch <= 16; ++ch)
        for (const auto& m : { cc (ch, 120, 0), cc (ch, 123, 0), bend (ch, 8192), pressure (ch, 0), cc (ch, 74, 64) })
            expected.push_back (m);
    EXPECT_MESSAGES (takeInjected (*s.track), expected);

    // The allocator and the zone configuration start afresh, and no stale note-off is sent.
    const auto after = s.deliver ({ noteOn (60) });
    // 48 configuration messages plus bend, note-on, pressure and slide make 52; a stale note-off
    // would make it 53. The assert also guards the index below, where third from last is the
    // note-on.
    ASSERT_EQ (after.size(), zoneConfiguration (48).size() + 4);
    EXPECT_TRUE (after.back().isController());
    EXPECT_EQ (after[after.size() - 3].getChannel(), 2);
}

TEST (PluginNodeDelivery, PlainResetLeavesNoStuckNotes)
{
    SynthNode s;
    s.node.receiveNoteEvent (noteOn (60, 1.0f, 2));
    s.node.reset();
    // Drains the first note-on and whatever the reset sent, leaving only the next delivery to
    // compare.
    takeInjected (*s.track);
    // Not held any more: no note-off precedes the next note-on.
    EXPECT_MESSAGES (s.deliver ({ noteOn (60, 1.0f, 2) }), (Messages { on (2, 60, 127) }));
}

TEST (PluginNodeDelivery, WithoutATrackNothingIsSentAndTheWarningComesOnce)
{
    PluginNode node;
    node.receiveNoteEvent (noteOn (60));
    node.receiveNoteEvent (noteOn (61));
    node.injectMidiMessage (cc (1, 7, 100));
    node.reset();
    // Both note-ons count even though there is no track to send them to, while the controller and
    // the reset add nothing.
    EXPECT_EQ (node.getActivityCount(), 2);

    // A MIDI effect placed on its instrument's track counts note-ons but sends nothing itself.
    SynthNode s;
    s.node.midiEffect = true;
    s.node.midiEffectHosting = PluginNode::MidiEffectHosting::OnInstrumentTrack;
    EXPECT_MESSAGES (s.deliver ({ noteOn (60) }), Messages {});
    EXPECT_EQ (s.node.getActivityCount(), 1);
    s.node.midiEffectHosting = PluginNode::MidiEffectHosting::ThroughGraph;
    // The note counted above was not recorded as held; otherwise this second note-on for 60 would
    // come after a note-off.
    EXPECT_MESSAGES (s.deliver ({ noteOn (60) }), (Messages { on (1, 60, 127) }));
}

TEST (PluginNodeDelivery, AnAttachedSongQueueTakesEverythingInsteadOfTheTrack)
{
    SynthNode s;
    auto queue = std::make_shared<song::SongMidiInputQueue>();
    double beat = 3.25;
    // The callback supplies the beat that is stamped on queued messages.
    s.node.setSongInputQueue (queue, [&beat] { return beat; });
    EXPECT_TRUE (queue->isActive());
    // Read after attaching, so the later comparisons measure only the reset and the detaching.
    const auto generation = queue->getGeneration();

    s.node.receiveNoteEvent (noteOn (60));
    s.node.injectMidiMessage (cc (1, 7, 99));
    EXPECT_TRUE (takeInjected (*s.track).empty());

    song::SongMidiInputQueue::Message m;
    ASSERT_TRUE (queue->pop (m));
    EXPECT_EQ (describe ({ m.toMidiMessage() }), describe ({ on (1, 60, 127) }));
    EXPECT_DOUBLE_EQ (m.beat, 3.25);
    EXPECT_EQ (m.marker, 0);
    ASSERT_TRUE (queue->pop (m));
    EXPECT_TRUE (m.toMidiMessage().isController());

    // Reset: the generation moves first, so earlier input is dropped and the 80 silencing
    // messages (carrying the marker) survive.
    s.node.receiveNoteEvent (noteOn (62));
    s.node.reset();
    // Raising the generation is what makes pop skip note 62, which was queued before the reset. If
    // it came through, the note-on check in the loop would fail.
    EXPECT_EQ (queue->getGeneration(), generation + 1);
    int silencing = 0;
    while (queue->pop (m))
    {
        // Silencing messages carry marker 1, ordinary input 0 as seen above.
        EXPECT_EQ (m.marker, 1);
        EXPECT_FALSE (m.toMidiMessage().isNoteOn());
        ++silencing;
    }
    EXPECT_EQ (silencing, 80);

    // Attaching the same queue again changes nothing (the new callback is not taken).
    s.node.setSongInputQueue (queue, [] { return -1.0; });
    EXPECT_EQ (queue->getGeneration(), generation + 1);
    s.node.injectMidiMessage (cc (1, 7, 1));
    ASSERT_TRUE (queue->pop (m));
    EXPECT_DOUBLE_EQ (m.beat, 3.25);

    // A different track detaches: inactive, generation bumped, the track gets the messages again.
    auto* other = s.e.trackWith (nullptr);
    s.node.setTrack (other);
    EXPECT_FALSE (queue->isActive());
    EXPECT_EQ (queue->getGeneration(), generation + 2);
    // The node must also stop publishing the queue, not just mark it inactive.
    EXPECT_EQ (s.node.getPublishedSongQueue(), nullptr);
    s.node.receiveNoteEvent (noteOn (65));
    EXPECT_MESSAGES (takeInjected (*other), (Messages { on (1, 65, 127) }));
}

TEST (PluginNodeDelivery, DestructionDetachesTheSongQueue)
{
    auto queue = std::make_shared<song::SongMidiInputQueue>();
    const auto startGeneration = queue->getGeneration();
    {
        // The inner scope destroys the node while the test still holds the queue, so the effect of
        // the destructor can be inspected. The callback may be empty here because no message is
        // sent.
        PluginNode node;
        node.setSongInputQueue (queue, {});
        EXPECT_TRUE (queue->isActive());
    }
    EXPECT_FALSE (queue->isActive());
    EXPECT_EQ (queue->getGeneration(), startGeneration + 1);
}

TEST (PluginNodeTick, LoopCallbackFiresOncePerLoopLength)
{
    // The loop is 4 beats long when nothing sets it, and ticks add up toward that length.
    PluginNode node;
    int calls = 0;
    node.onLoopCompleted = [&calls] { ++calls; };
    node.tick (1.5);
    node.tick (1.5);
    EXPECT_EQ (calls, 0);
    node.tick (1.5); // 4.5: fires, 0.5 left
    EXPECT_EQ (calls, 1);
    node.tick (1.5);
    node.tick (1.5);
    EXPECT_EQ (calls, 1);
    node.tick (1.0); // 4.5 again
    EXPECT_EQ (calls, 2);

    // One loop length is taken off per tick: 0.5 + 9.0 = 9.5 fires and leaves 5.5, still over 4,
    // so even a tiny tick fires again.
    node.tick (9.0); // longer than the loop: once now, and again on the next tick
    EXPECT_EQ (calls, 3);
    node.tick (0.001);
    EXPECT_EQ (calls, 4);
}

TEST (PluginNodeSound, ADeliveredNoteSoundsAtItsPitchFromTheBlockItArrivesIn)
{
    using namespace orvel::engine;
    using namespace orvel::engine::test;

    struct Case
    {
        int pitch;
        float bend;
        int range;
        double expectedHz;
    };
    // The four-oscillator synth bends +-2 semitones over the wheel's travel.
    const Case cases[] = { { 69, 0.0f, 48, 440.0 }, { 57, 0.0f, 48, 220.0 }, { 69, 0.5f, 2, 440.0 * std::pow (2.0, 1.0 / 12.0) } };

    for (const auto& c : cases)
    {
        SynthNode s;
        s.node.setMpePitchBendRange (c.range);
        constexpr double rate = 44100.0;
        constexpr int block = 64;
        OfflineRenderer renderer (*s.e.edit, renderOptions (1.0, rate, block));
        ASSERT_TRUE (renderer.getError().isEmpty());

        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        int written = 0;
        // Renders 100 blocks of silence, 6400 samples, before the note, so that it arrives in the
        // middle of a running render. Each call returns the number of samples it wrote, which is
        // the offset for the next one.
        while (written < 100 * block)
            written += renderer.renderNextBlock (out, written);

        s.node.receiveNoteEvent (with (noteOn (c.pitch), c.bend));
        while (! renderer.isFinished())
            written += renderer.renderNextBlock (out, written);

        // The sound must start on the very first sample of the block after the note was delivered,
        // with no block of delay.
        EXPECT_EQ (firstNonSilentSample (out), 100 * block) << c.pitch;
        // Measuring starts at sample 13230, well after the note's start at 6400, to keep the onset
        // out of the estimate.
        const auto hz = estimateFrequency (out.getReadPointer (0), (int) (0.3 * rate), written, rate);
        EXPECT_NEAR (hz, c.expectedHz, 0.5) << c.pitch << " bend " << c.bend;
        EXPECT_GT (out.getMagnitude (0, 100 * block, written - 100 * block), 0.05f);
    }
}

TEST (PluginNodeSound, ResetLeavesTheTrackSilent)
{
    using namespace orvel::engine;
    using namespace orvel::engine::test;

    SynthNode s;
    auto synth = dynamic_cast<FourOscPlugin*> (s.synth.get());
    OfflineRenderer renderer (*s.e.edit, renderOptions (2.0));
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int written = 0;
    s.node.receiveNoteEvent (noteOn (60));
    s.node.receiveNoteEvent (noteOn (64, 1.0f, 3));
    while (written < 22050)
        written += renderer.renderNextBlock (out, written);
    // Shows that both voices really started; without this, the count of 0 after the reset would
    // prove nothing.
    EXPECT_EQ (synth->getNumActiveVoices(), 2);

    s.node.reset();
    while (! renderer.isFinished())
        written += renderer.renderNextBlock (out, written);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    // Only the last 4410 samples have to be silent, which leaves room for a short tail after the
    // reset.
    EXPECT_LT (out.getMagnitude (0, written - 4410, 4410), 1.0e-4f);
}

} // namespace pluginNodeDeliveryTest
