/*
 * Drives LiveMidiInput with notes, controllers, pitch wheel, pressure and OSC values and checks
 * where each one ends up. Messages go in through its handle methods, or through a MidiInputManager
 * with a fake device, and come out in three places: the instrument tracks, emptied with the take
 * helpers, the modulation log, and the recorded Pattern or Rhythm. A matching MIDI Input node
 * comes first and the selected node is the fallback. The recording tests turn the clock's timer
 * thread off and step it themselves, so that beats are exact.
 */
#include "core/project/ProjectTestSupport.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/PluginNodeTestSupport.h"
#include "core/control/OscTestSupport.h"

#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/seams/LiveModulationInput.h"
#include "engine/model/Edit.h"
#include "ui/main/input/LiveMidiInput.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvel::test::liveMidiInputTest
{
namespace
{

/** What the modulation matrix was handed, one line per call. */
struct ModulationLog final : LiveModulationInput
{
    void processLiveNote (int note, bool isNoteOn, float velocity) override
    {
        // Two decimals keep the text stable, so a velocity of 0.5 reads "note 64 on 0.50".
        lines.add ("note " + juce::String (note) + (isNoteOn ? " on " : " off ") + juce::String (velocity, 2));
    }
    void processLiveController (int number, int value, int channel) override
    {
        lines.add ("cc " + juce::String (number) + "=" + juce::String (value) + " ch" + juce::String (channel));
    }
    void processLivePitchWheel (int value, int channel) override
    {
        lines.add ("bend " + juce::String (value) + " ch" + juce::String (channel));
    }
    void processLiveChannelPressure (int value, int channel) override
    {
        lines.add ("pressure " + juce::String (value) + " ch" + juce::String (channel));
    }
    void processOscValue (const juce::String& address, float value) override
    {
        lines.add ("osc " + address + " " + juce::String (value, 2));
    }
    juce::StringArray lines;
};

/** A pass-through Transformer that, for every note, asks another thread whether it could take
    the graph lock at that moment. */
class LockProbe final : public Transformer
{
public:
    explicit LockProbe (juce::CriticalSection& lockToProbe) : Transformer ("Lock probe"), lock (lockToProbe) {}

    bool transform (NoteEvent&) override
    {
        // The probe needs a second thread because juce::CriticalSection is re-entrant: the
        // delivering thread could enter its own lock again and would see it as free. Waiting for
        // the answer inside transform() keeps the attempt within the delivery.
        auto otherThread = std::async (std::launch::async, [this]
        {
            if (! lock.tryEnter())
                return false;
            // The lock must be left on the thread that entered it, and at once, or the next
            // delivery would block.
            lock.exit();
            return true;
        });
        (otherThread.get() ? freeDuringDelivery : heldDuringDelivery)++;
        return true;
    }

    // Only the delivering thread changes these counters, after the other thread has answered.
    int heldDuringDelivery = 0, freeDuringDelivery = 0;

private:
    juce::CriticalSection& lock;
};

// The channel tells the two routes apart: a MIDI Input node passes the message's own channel on,
// while the selected node is played on channel 1.
struct Received
{
    int channel, pitch;
    bool operator== (const Received& other) const { return channel == other.channel && pitch == other.pitch; }
};

// Empties the track's injected messages and keeps only the note-ons, so a later call sees just
// what arrived since.
std::vector<Received> takeNotesWithChannels (engine::AudioTrack& track)
{
    std::vector<Received> out;
    for (const auto& m : takeInjected (track))
        if (m.isNoteOn())
            out.push_back ({ m.getChannel(), m.getNoteNumber() });
    return out;
}

// The live input is declared last because its hooks and modulation pointer refer to the members
// above it; it is also the first to be destroyed.
struct LiveMidiInputTest : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    CompositionNode* selected = nullptr;
    juce::StringArray statuses;
    int snapshots = 0;
    ModulationLog modulation;
    std::unique_ptr<LiveMidiInput> live = makeLive();

    std::unique_ptr<LiveMidiInput> makeLive()
    {
        LiveMidiInput::Hooks hooks;
        // Reads selected at the moment of the call, so a test changes the selection by assigning
        // the pointer.
        hooks.selectedNode = [this] { return selected; };
        hooks.showStatus = [this] (const juce::String& text) { statuses.add (text); };
        hooks.markProjectModified = [this] { ++snapshots; };
        auto made = std::make_unique<LiveMidiInput> (*project, std::move (hooks));
        made->setModulationInput (&modulation);
        return made;
    }

    // Channel 0 accepts any channel and an empty device accepts any device. The project owns the
    // node, so the returned pointer is dead after removeAllNodes().
    MidiInputNode* addMidiInput (int channel, const juce::String& device = {})
    {
        auto node = std::make_unique<MidiInputNode>();
        node->name = "In";
        node->midiChannel = channel;
        node->midiDevice = device;
        return static_cast<MidiInputNode*> (project->addNode (std::move (node)));
    }

    // Adds a named node of the given type. The cast is sound because the project hands back the
    // node it was just given.
    template <typename NodeType>
    NodeType* add (const juce::String& name)
    {
        auto node = std::make_unique<NodeType>();
        node->name = name;
        return static_cast<NodeType*> (project->addNode (std::move (node)));
    }
};

//==============================================================================
TEST_F (LiveMidiInputTest, NotesPlayFromMatchingMidiInputsOrElseFromTheSelectedNode)
{
    struct Case
    {
        int inputChannel;
        juce::String inputDevice;
        int channel;
        juce::String device;
        bool throughInput;   // else the selected instrument plays it, on channel 1
    };
    const Case cases[] = {
        { 2, {}, 1, "dev-a", false },       // the filter's channel differs
        { 2, {}, 2, "dev-a", true },
        { 0, {}, 7, "dev-a", true },        // any channel
        { 0, "dev-a", 3, {}, true },        // the computer keyboard has no device
        { 0, "dev-a", 3, "dev-a", true },
        { 0, "dev-a", 3, "dev-b", false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty project. The old selected pointer is stale from here
        // until the new instrument is assigned below.
        project->removeAllNodes();
        auto* input = addMidiInput (c.inputChannel, c.inputDevice);
        auto* downstream = addInstrument (*project, "Downstream");
        connect (*input, 0, *downstream, 0);
        auto* chosen = addInstrument (*project, "Chosen");
        selected = chosen;

        live->handleMidiNote (64, true, c.channel, c.device, 0.5f);

        // Take the last case: the filter wants dev-a and the note comes from dev-b on channel 3.
        // Downstream must stay empty and Chosen must get pitch 64 on channel 1, not 3.
        const std::vector<Received> viaInput { { c.channel, 64 } }, viaSelection { { 1, 64 } };
        SCOPED_TRACE (juce::String (c.inputChannel) + " [" + c.inputDevice + "] <- ch" + juce::String (c.channel) + " ["
                      + c.device + "]");
        EXPECT_EQ (takeNotesWithChannels (*downstream->getTrack()), c.throughInput ? viaInput : std::vector<Received> {});
        EXPECT_EQ (takeNotesWithChannels (*chosen->getTrack()), c.throughInput ? std::vector<Received> {} : viaSelection);
        // A note that the filter rejects must not count as activity on the input.
        EXPECT_EQ (input->getActivityCount(), c.throughInput ? 1 : 0);
    }
    // One line for each of the six cases: modulation hears a note whichever way it is routed.
    EXPECT_EQ (modulation.lines.size(), 6);
    EXPECT_EQ (modulation.lines[0], "note 64 on 0.50");
}

TEST_F (LiveMidiInputTest, AnInputNodeHearsItsChosenPortByNameAfterTheSystemRenumberedIt)
{
    // The node chose "Keys" when it was port 20:0; since then the system gave "Keys" 24:0 and
    // 20:0 to another keyboard.
    juce::Array<juce::MidiDeviceInfo> ports;
    ports.add ({ "Pads", "20:0" });
    ports.add ({ "Keys", "24:0" });
    int listReads = 0;
    // The live input gets a function and not a copy of the list, so the test can change the ports
    // later and count how often they are read.
    live->setInputPortList ([&] { ++listReads; return ports; });
    struct Case
    {
        juce::String storedName;
        juce::String device;
        bool throughInput;
    };
    const Case cases[] = {
        { "Keys", "24:0", true },    // its port under the new number
        { "Keys", "20:0", false },   // the other keyboard, now on the stored number
        { {}, "20:0", true },        // no name stored (an older file): the number decides
        { {}, "24:0", false },
        { "Gone", "20:0", true },    // no port has its name any more: the number decides
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.storedName + " <- " + c.device).toStdString());
        project->removeAllNodes();
        // The stored number is 20:0 in every case; only the stored name and the sending port vary.
        auto* input = addMidiInput (0, "20:0");
        input->midiDeviceName = c.storedName;
        auto* downstream = addInstrument (*project, "Downstream");
        connect (*input, 0, *downstream, 0);
        // Somewhere for a rejected note to go, so that it does not simply lack a destination.
        selected = addInstrument (*project, "Chosen");

        live->handleMidiNote (60, true, 1, c.device, 0.5f);

        const std::vector<Received> heard { { 1, 60 } };
        EXPECT_EQ (takeNotesWithChannels (*downstream->getTrack()), c.throughInput ? heard : std::vector<Received> {});
    }
    // The list is read once and kept while every message comes from a port it holds.
    EXPECT_EQ (listReads, 1);

    // A port the list does not hold yet makes it read again.
    ports.add ({ "Keys", "28:0" });
    project->removeAllNodes();
    auto* input = addMidiInput (0, "20:0");
    input->midiDeviceName = "Keys";
    auto* downstream = addInstrument (*project, "Downstream");
    connect (*input, 0, *downstream, 0);
    // Drops the old "Keys" entry at 24:0, leaving "Pads" at 20:0 and "Keys" at 28:0. Without this
    // the name would match two ports.
    ports.remove (1);
    live->handleMidiNote (62, true, 1, "28:0", 0.5f);
    // The message from 28:0, a port missing from the kept list, causes the second read; adding the
    // node and changing the ports did not.
    EXPECT_EQ (listReads, 2);
    EXPECT_EQ (takeNotesWithChannels (*downstream->getTrack()), (std::vector<Received> { { 1, 62 } }));
}

TEST_F (LiveMidiInputTest, ASelectedSourcePlaysDownstreamOnChannelOneAndOtherKindsPlayNothing)
{
    auto* pattern = add<Pattern> ("Pattern 1");
    auto* rhythm = add<Rhythm> ("Rhythm 1");
    auto* mixer = add<MixerNode> ("Mixer");
    auto* fromPattern = addInstrument (*project, "From pattern");
    auto* fromRhythm = addInstrument (*project, "From rhythm");
    connect (*pattern, 0, *fromPattern, 0);
    connect (*rhythm, 0, *fromRhythm, 0);

    selected = pattern;
    // Sent on channel 9 but expected on channel 1, because it comes by way of the selection.
    live->handleMidiNote (50, true, 9, "dev", 1.0f);
    EXPECT_EQ (takeNotesWithChannels (*fromPattern->getTrack()), (std::vector<Received> { { 1, 50 } }));

    selected = rhythm;
    live->handleMidiNote (51, true, 9, "dev", 1.0f);
    EXPECT_EQ (takeNotesWithChannels (*fromRhythm->getTrack()), (std::vector<Received> { { 1, 51 } }));

    // The casts give both entries one pointer type, which the braced list needs. A mixer is no
    // note source, and null means that nothing is selected.
    for (auto* other : { static_cast<CompositionNode*> (mixer), static_cast<CompositionNode*> (nullptr) })
    {
        selected = other;
        live->handleMidiNote (52, true, 1, {}, 1.0f);
        // The earlier notes were already taken from these tracks, so anything found here would
        // come from this message.
        EXPECT_TRUE (takeNotesWithChannels (*fromPattern->getTrack()).empty());
        EXPECT_TRUE (takeNotesWithChannels (*fromRhythm->getTrack()).empty());
    }
}

TEST_F (LiveMidiInputTest, EveryNoteDeliveryHoldsTheGraphLockThroughout)
{
    // Accepts channel 1 only, so the second note, on channel 2, has to take the selection route.
    auto* input = addMidiInput (1);
    auto* pattern = add<Pattern> ("Pattern 1");
    auto probeNode = std::make_unique<LockProbe> (project->getGraphLock());
    auto* probe = static_cast<LockProbe*> (project->addNode (std::move (probeNode)));
    // Gives the probe a project-made sink for the notes it passes on, so that they can reach End.
    probe->onNoteEvent = project->makeNoteSink (*probe);
    auto* end = addInstrument (*project, "End");
    connect (*input, 0, *probe, 0);
    connect (*pattern, 0, *probe, 0);
    connect (*probe, 0, *end, 0);

    live->handleMidiNote (60, true, 1, {}, 1.0f);   // through the MIDI Input node
    selected = pattern;
    live->handleMidiNote (61, true, 2, {}, 1.0f);   // no input matches: from the selected Pattern

    EXPECT_EQ (takeNoteOns (*end->getTrack()), (std::vector<int> { 60, 61 }));
    // One delivery for each route. Both routes run through the probe, so neither can skip the lock
    // unnoticed.
    EXPECT_EQ (probe->heldDuringDelivery, 2);
    EXPECT_EQ (probe->freeDuringDelivery, 0);
}

TEST_F (LiveMidiInputTest, ALearntControllerGoesNowhereElse)
{
    MidiCCBindingManager learn;
    live->setMidiLearn (&learn);
    // Starts at a value that no controller can produce, so the 0 expected below must come from the
    // binding.
    float applied = -1.0f;
    MidiCCBinding target;
    target.targetType = "test";
    target.targetId = "knob";
    target.apply = [&applied] (float v) { applied = v; };
    learn.startLearning (target);

    auto* input = addMidiInput (0);
    auto* downstream = addInstrument (*project, "Downstream");
    connect (*input, 0, *downstream, 0);

    live->handleMidiController (21, 127, 4, "dev");   // learnt now
    live->handleMidiController (21, 0, 4, "dev");     // drives the binding
    EXPECT_FLOAT_EQ (applied, 0.0f);
    // Neither the message that was learnt nor the one that drove the binding may reach the
    // instrument.
    EXPECT_EQ (takeMessageCount (*downstream->getTrack()), 0);

    live->handleMidiController (22, 90, 4, "dev");    // not bound: routed from the input
    const auto messages = takeInjected (*downstream->getTrack());
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_TRUE (messages[0].isControllerOfType (22));
    EXPECT_EQ (messages[0].getControllerValue(), 90);
    EXPECT_EQ (messages[0].getChannel(), 4);

    // Learning blocks the note route only: modulation still gets all three controller messages,
    // including the two taken by the binding.
    EXPECT_EQ (modulation.lines.joinIntoString (" | "), "cc 21=127 ch4 | cc 21=0 ch4 | cc 22=90 ch4");
    EXPECT_EQ (input->getActivityCount(), 0) << "controllers do not count as activity";
}

TEST_F (LiveMidiInputTest, ControllersAndPitchWheelFallBackOnlyToASelectedPluginAndPressureNever)
{
    auto* chosen = addInstrument (*project, "Chosen");
    auto* pattern = add<Pattern> ("Pattern 1");
    auto* fromPattern = addInstrument (*project, "From pattern");
    connect (*pattern, 0, *fromPattern, 0);

    selected = chosen;
    live->handleMidiController (7, 100, 3, "dev");
    live->handleMidiPitchWheel (12000, 3, "dev");
    live->handleMidiChannelPressure (80, 3, "dev");
    const auto messages = takeInjected (*chosen->getTrack());
    // Three messages went in and two came out: the pressure is missing because it has no fallback
    // to the selection.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].isControllerOfType (7));
    EXPECT_TRUE (messages[1].isPitchWheel());
    EXPECT_EQ (messages[1].getPitchWheelValue(), 12000);

    selected = pattern;
    live->handleMidiController (7, 100, 3, "dev");
    live->handleMidiPitchWheel (0, 3, "dev");
    // A selected Pattern passes live notes on to its instrument, but not controllers or pitch
    // wheel.
    EXPECT_EQ (takeMessageCount (*fromPattern->getTrack()), 0);
    // All five messages reach modulation, whether or not an instrument got them.
    EXPECT_EQ (modulation.lines.joinIntoString (" | "),
               "cc 7=100 ch3 | bend 12000 ch3 | pressure 80 ch3 | cc 7=100 ch3 | bend 0 ch3");
}

TEST_F (LiveMidiInputTest, PressureAndPitchWheelAreRoutedFromMatchingInputs)
{
    auto* input = addMidiInput (5);
    auto* downstream = addInstrument (*project, "Downstream");
    connect (*input, 0, *downstream, 0);

    live->handleMidiChannelPressure (33, 5, {});
    live->handleMidiPitchWheel (100, 5, {});
    live->handleMidiChannelPressure (33, 6, {});   // another channel: only modulation
    const auto messages = takeInjected (*downstream->getTrack());
    // The pressure on channel 6 does not pass the input's channel 5 filter, so only the first two
    // messages arrive.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].isChannelPressure());
    EXPECT_EQ (messages[0].getChannelPressureValue(), 33);
    EXPECT_TRUE (messages[1].isPitchWheel());
    EXPECT_EQ (modulation.lines.size(), 3);
}

TEST_F (LiveMidiInputTest, OutOfRangeEventsAndFloodsAreDroppedOrCarriedWithoutHarm)
{
    auto* input = addMidiInput (0);
    auto* downstream = addInstrument (*project, "Downstream");
    connect (*input, 0, *downstream, 0);
    // Selecting the same instrument closes the other way out: a bad event that slipped past the
    // input by the fallback would be seen on this track too.
    selected = downstream;

    // Each call down to the pressure message breaks one limit: notes, controller numbers and
    // controller values end at 127, and channels run from 1 to 16.
    live->handleMidiNote (128, true, 1, {}, 1.0f);
    live->handleMidiNote (-1, true, 1, {}, 1.0f);
    live->handleMidiNote (60, true, 0, {}, 1.0f);
    live->handleMidiNote (60, true, 17, {}, 1.0f);
    // NaN fails every ordinary comparison, so a plain range clamp may let it through; it has to be
    // dropped, not clamped.
    live->handleMidiNote (60, true, 1, {}, std::numeric_limits<float>::quiet_NaN());
    live->handleMidiController (128, 1, 1, {});
    live->handleMidiController (1, 300, 1, {});
    live->handleMidiController (1, 1, 99, {});
    live->handleMidiPitchWheel (1, -3, {});
    live->handleMidiChannelPressure (1, 0, {});
    EXPECT_EQ (takeMessageCount (*downstream->getTrack()), 0);
    // Bad events are stopped before the modulation matrix as well, not only before the tracks.
    EXPECT_TRUE (modulation.lines.isEmpty());
    EXPECT_EQ (input->getActivityCount(), 0);

    // A velocity above 1 is clamped; a pitch-wheel value beyond 14 bits is limited.
    live->handleMidiNote (60, true, 1, {}, 7.0f);
    live->handleMidiPitchWheel (99999, 1, {});
    const auto messages = takeInjected (*downstream->getTrack());
    ASSERT_EQ (messages.size(), 2u);
    // A velocity of 7.0 becomes 1.0, which is 127 in MIDI.
    EXPECT_EQ (messages[0].getVelocity(), 127);
    // 16383 is the largest 14-bit value, 2 to the power of 14 minus 1.
    EXPECT_EQ (messages[1].getPitchWheelValue(), 16383);

    // A flood fills the track's queue and the rest is dropped there; the graph lock is free after.
    for (int i = 0; i < 20000; ++i)
        live->handleMidiNote (i % 128, (i & 1) == 0, 1, {}, 0.5f);
    EXPECT_GT (takeMessageCount (*downstream->getTrack()), 0);
    // The 20000 notes of the flood plus the clamped one before it. Note-offs count too, the pitch
    // wheel does not, and notes dropped at the full queue are still counted.
    EXPECT_EQ (input->getActivityCount(), 20001);
    ASSERT_TRUE (project->getGraphLock().tryEnter());
    project->getGraphLock().exit();
}

TEST_F (LiveMidiInputTest, OscValuesGoUnchangedToTheModulationMatrix)
{
    live->handleOscValue ("/fader/1", 0.25f);
    EXPECT_EQ (modulation.lines.joinIntoString (" | "), "osc /fader/1 0.25");
}

//==============================================================================
/** The devices of the MIDI input manager: one fake input the test can play into. */
class OneFakeDevice final : public MidiInputManager::DeviceSource
{
public:
    // The identifier "fake-keys" must be the same here, in open(), in enableDevice(), in the
    // node's filter and in the messages the test sends.
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return { juce::MidiDeviceInfo ("Fake keys", "fake-keys") }; }

    // Ignores the callback, so the fake never sends anything by itself; the test calls
    // handleDeviceMessage() instead. Any other identifier gives null.
    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        struct Input final : MidiInputManager::OpenDevice
        {
            void start() override {}
            void stop() override {}
            juce::String getName() const override { return "Fake keys"; }
        };
        return identifier == "fake-keys" ? std::make_unique<Input>() : nullptr;
    }
};

TEST_F (LiveMidiInputTest, ADeviceNoteThroughTheInputManagerReachesThePluginNodesInstrumentTrack)
{
    TempFolder settings;
    MidiInputManager manager (settings.get().getChildFile ("midi_settings.xml"), std::make_unique<OneFakeDevice>());
    manager.enableDevice ("fake-keys");
    ASSERT_TRUE (manager.isDeviceEnabled ("fake-keys"));
    // From here on the manager passes what it receives to the live input. The manager is local to
    // the test and goes before the fixture, so the listener is taken off again at the end.
    manager.addListener (live.get());

    auto* input = addMidiInput (2, "fake-keys");
    auto* instrument = addInstrument (*project, "Keys");
    connect (*input, 0, *instrument, 0);

    // Device messages arrive on the framework's MIDI thread.
    std::thread midiThread ([&manager]
    {
        manager.handleDeviceMessage ("fake-keys", juce::MidiMessage::noteOn (2, 67, (juce::uint8) 100));
        manager.handleDeviceMessage ("fake-keys", juce::MidiMessage::noteOff (2, 67));
    });
    // Both messages have been handed in, in order, before the UI messages are pumped.
    midiThread.join();

    // Each take empties the track, so the messages are gathered over several rounds of pumping;
    // the note-on and note-off need not arrive together.
    std::vector<juce::MidiMessage> received;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto& m : takeInjected (*instrument->getTrack()))
            received.push_back (m);
        return received.size() >= 2;
    }));
    EXPECT_TRUE (received[0].isNoteOn());
    EXPECT_EQ (received[0].getNoteNumber(), 67);
    EXPECT_EQ (received[0].getChannel(), 2);
    EXPECT_TRUE (received[1].isNoteOff());
    // The note-on and the note-off each count once.
    EXPECT_EQ (input->getActivityCount(), 2);
    manager.removeListener (live.get());
}

//==============================================================================
TEST_F (LiveMidiInputTest, PanicStopsResetsPluginsAndSendsAllNotesOffThenAllSoundOffOnSixteenChannels)
{
    // Shared between the test and the output device: the device writes to it and the test reads
    // it.
    auto log = std::make_shared<DeviceLog>();
    RecordingMidiOutputDevice output ("out", log);
    live->setMidiOutput (&output);
    auto* instrument = addInstrument (*project, "Keys");
    // With the timer thread off, the clock does not move by itself while the test looks at the
    // transport.
    project->getClock().setUsesTimerThread (false);
    project->play();
    ASSERT_TRUE (project->isPlaying());

    live->panic();
    EXPECT_FALSE (project->isPlaying());
    // Throws away what the first panic sent to the track and the device, so the counts below
    // belong to the second one alone.
    takeInjected (*instrument->getTrack());
    log->take();

    live->panic();   // stopped already: only the resets and the device messages
    const auto sent = log->takeSent();
    ASSERT_EQ (sent.size(), 32u);
    for (int channel = 1; channel <= 16; ++channel)
    {
        // Two messages per channel in channel order: channel 3, for example, is at indexes 4 and
        // 5.
        const auto index = static_cast<std::size_t> (2 * (channel - 1));
        // 0xb0 is the controller status byte for channel 1, so channel 10 sends 0xb9. Controller
        // 123 is All Notes Off and 120 is All Sound Off, and they must come in that order.
        EXPECT_EQ (sent[index], (Bytes { 0xb0 + channel - 1, 123, 0 })) << channel;
        EXPECT_EQ (sent[index + 1], (Bytes { 0xb0 + channel - 1, 120, 0 })) << channel;
    }
    int resetControllers = 0;
    for (const auto& m : takeInjected (*instrument->getTrack()))
        if (m.isAllNotesOff() || m.isAllSoundOff())
            ++resetControllers;
    EXPECT_EQ (resetControllers, 32) << "the Plugin node sent its own reset on 16 channels";
    EXPECT_EQ (statuses.strings.getLast(), "Panic  -  transport stopped, all notes off");
}

//==============================================================================
// MIDI recording on the stepped clock

struct LiveRecordingTest : LiveMidiInputTest
{
    void SetUp() override { project->getClock().setUsesTimerThread (false); }
    // Notes in these tests can start playback, so it is stopped here while the project and the
    // live input still exist.
    void TearDown() override { project->stopPlayback(); }

    // Steps the clock by hand until it reaches the beat. It never goes back: if the beat has
    // already been reached, no tick is made.
    void advanceTo (double beat)
    {
        // The small margin stops a rounding error just below the target from causing one tick too
        // many.
        while (project->getClock().getBeat() < beat - 1.0e-9)
            project->getClock().processTick (0.125);
    }

    static juce::String describeNotes (const std::vector<PatternNote>& notes)
    {
        auto sorted = notes;
        std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
        juce::StringArray parts;
        for (const auto& n : sorted)
            parts.add (juce::String (n.pitch) + "@" + juce::String (n.start, 3) + "+" + juce::String (n.duration, 3) + " v"
                       + juce::String (n.velocity, 2));
        return parts.joinIntoString (" ");
    }
};

TEST_F (LiveRecordingTest, CountInStartsFourBeatsEarlyDropsItsNotesAndEqualPitchesFinishFirstInFirstOut)
{
    auto* pattern = add<Pattern> ("Pattern 1");
    live->setCountInEnabled (true);
    // With nothing selected and no input node there is nowhere to play the notes, so recording
    // must work without a sounding route.
    selected = nullptr;

    live->handleMidiNote (67, true, 1, {}, 0.9f);   // held from before arming
    live->armRecord (pattern);
    // Arming by itself marks the project as modified once.
    EXPECT_EQ (snapshots, 1);
    EXPECT_EQ (statuses.strings.getLast(), "Record armed: Pattern 1");

    live->handleMidiNote (60, true, 1, {}, 0.5f);   // starts playback with the count-in
    ASSERT_TRUE (project->isPlaying());
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), -4.0);
    advanceTo (-1.0);
    live->handleMidiNote (60, false, 1, {}, 0.0f);
    live->handleMidiNote (61, true, 1, {}, 0.5f);   // still counting in
    // A note that begins during the count-in is not held as pending, so its later release finds
    // nothing to finish.
    EXPECT_TRUE (live->getPendingNotes().empty());

    advanceTo (0.5);
    live->handleMidiNote (61, false, 1, {}, 0.0f);  // its note-on came during the count-in
    live->handleMidiNote (67, false, 1, {}, 0.0f);  // its note-on came before arming
    live->handleMidiNote (62, true, 1, {}, 0.7f);
    advanceTo (1.0);
    // The same pitch starts again while the first 62 is still held, so two pending notes now
    // differ only in start and velocity.
    live->handleMidiNote (62, true, 1, {}, 0.3f);
    advanceTo (1.5);
    live->handleMidiNote (62, false, 1, {}, 0.0f);  // ends the first 62
    live->handleMidiNote (64, true, 1, {}, 1.0f);
    live->handleMidiNote (64, false, 1, {}, 0.0f);  // no time passed: the shortest length
    advanceTo (2.0);
    live->handleMidiNote (62, false, 1, {}, 0.0f);

    // The release at 1.5 closes the 62 from 0.5 and the one at 2.0 closes the 62 from 1.0, so both
    // last 1 beat. Pairing the newest first would give lengths of 0.5 and 1.5 instead. The 64 gets
    // the shortest length, 0.25, and 61 and 67 are missing.
    EXPECT_EQ (describeNotes (pattern->copyNotes (pattern->getActiveState())),
               "62@0.500+1.000 v0.70 62@1.000+1.000 v0.30 64@1.500+0.250 v1.00");
    EXPECT_TRUE (live->getPendingNotes().empty());
}

TEST_F (LiveRecordingTest, WithoutCountInTheFirstNoteStartsAtBeatZeroAndARhythmRecordsHits)
{
    auto* rhythm = add<Rhythm> ("Rhythm 1");
    live->armRecord (rhythm);
    live->handleMidiNote (36, true, 10, {}, 0.6f);
    ASSERT_TRUE (project->isPlaying());
    // The note that starts playback is itself recorded, at beat 0.
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 0.0);
    // The hit stays pending until its release, because only then is it written to the Rhythm.
    ASSERT_EQ (live->getPendingNotes().size(), 1u);

    advanceTo (0.5);
    live->handleMidiNote (36, false, 10, {}, 0.0f);
    const auto hits = rhythm->getActiveStateNotes();
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_EQ (hits[0].pitch, 36);
    EXPECT_DOUBLE_EQ (hits[0].start, 0.0);
    EXPECT_FLOAT_EQ (hits[0].velocity, 0.6f);
}

TEST_F (LiveRecordingTest, DisarmingOrDeletingTheTargetDropsPendingNotes)
{
    auto* pattern = add<Pattern> ("Pattern 1");
    live->armRecord (pattern);
    live->handleMidiNote (60, true, 1, {}, 0.5f);
    ASSERT_EQ (live->getPendingNotes().size(), 1u);

    // Disarming while 60 is still held throws the unfinished note away instead of ending it at the
    // current beat.
    live->disarmRecord();
    EXPECT_FALSE (live->isRecordArmed());
    EXPECT_TRUE (live->getPendingNotes().empty());
    EXPECT_EQ (snapshots, 2);
    EXPECT_EQ (statuses.strings.getLast(), "Record disarmed");
    // The late release must not bring the dropped note back.
    live->handleMidiNote (60, false, 1, {}, 0.0f);
    EXPECT_TRUE (pattern->copyNotes (pattern->getActiveState()).empty());

    live->armRecord (pattern);
    live->handleMidiNote (61, true, 1, {}, 0.5f);
    // Called before removeNode(), while the pointer is still valid, so that the live input lets go
    // of its target and pending note before the node is gone.
    live->forgetNode (pattern);
    project->removeNode (pattern);
    EXPECT_EQ (live->getRecordTarget(), nullptr);
    live->handleMidiNote (61, false, 1, {}, 0.0f);   // nothing to record into, nothing breaks

    live->disarmRecord();   // without a target: no snapshot
    EXPECT_EQ (snapshots, 4);
}

TEST_F (LiveRecordingTest, CountInToggleIsStoredAndStartPlaybackCountsInOnlyWhileArmed)
{
    int saved = 0;
    // Counts the calls that tell the owner to store the setting; each toggle must make exactly
    // one.
    live->onCountInChanged = [&saved] { ++saved; };
    live->toggleCountIn();
    EXPECT_TRUE (live->isCountInEnabled());
    EXPECT_EQ (statuses.strings.getLast(), "Count-in: on (4-beat pre-roll before recording)");
    EXPECT_EQ (saved, 1);

    live->startPlayback();
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), 0.0) << "not armed: no count-in";
    // Playback is stopped so that the next startPlayback() begins anew and its starting beat can
    // be checked.
    project->stopPlayback();

    live->armRecord (add<Pattern> ("Pattern 1"));
    live->startPlayback();
    // Count-in is on and a target is armed, so playback begins four beats before zero without any
    // note being played.
    EXPECT_DOUBLE_EQ (project->getClock().getBeat(), -4.0);
    project->stopPlayback();

    live->toggleCountIn();
    EXPECT_EQ (statuses.strings.getLast(), "Count-in: off (recording starts immediately)");
    EXPECT_EQ (saved, 2);
}

} // namespace
} // namespace orvel::test::liveMidiInputTest
