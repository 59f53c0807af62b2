/*
 * Checks how MidiInputManager opens MIDI devices, passes their messages to listeners, keeps its
 * settings in a file and turns typing keys into notes. The fixture builds managers on a private
 * settings file and a FakeSource, which lists and opens the devices set in a shared FakeWorld.
 * Messages from a device thread are posted to the message thread, so tests feed them from a thread
 * of their own and then pump the message loop until a condition holds. Changes of the device list
 * are also noticed only while the loop is pumped. The last test uses a real ALSA port instead.
 */
#include "core/control/MidiInputManager.h"
#include "core/control/OscTestSupport.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace midiInputManagerTest
{

using orvel::MidiInputManager;
using orvel::test::countLogLines;
using orvel::test::pumpUntil;

namespace
{
/** The devices a test pretends are plugged in, shared between the test and the manager's source. */
struct FakeWorld
{
    // Held by setPresent and by the source while they use the two lists. The query count is atomic
    // and needs no lock.
    std::mutex lock;
    juce::Array<juce::MidiDeviceInfo> present;
    juce::StringArray opened;   // identifiers, each time one is opened
    // Grows with each look at the device list, so a test can wait until the manager has looked
    // again.
    std::atomic<int> queries { 0 };

    void setPresent (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        const std::lock_guard<std::mutex> guard (lock);
        present = devices;
    }
};

// Stands in for the system's MIDI devices. The manager owns the source while the test keeps
// changing the devices, so both share ownership of the world.
class FakeSource final : public MidiInputManager::DeviceSource
{
public:
    explicit FakeSource (std::shared_ptr<FakeWorld> w) : world (std::move (w)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        // Counted before the list is read. If it were counted afterwards, a test could see the
        // number grow for a list that was read before its latest setPresent.
        ++world->queries;
        const std::lock_guard<std::mutex> guard (world->lock);
        return world->present;
    }

    // An identifier that is not present gives null, which the manager meets as a device that fails
    // to open. Only successful openings are recorded. The callback is not used: tests hand
    // messages to handleDeviceMessage themselves.
    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        const std::lock_guard<std::mutex> guard (world->lock);
        for (const auto& info : world->present)
            if (info.identifier == identifier)
            {
                world->opened.add (identifier);
                return std::make_unique<FakeInput> (info.name);
            }
        return nullptr;
    }

private:
    // An open device that does nothing when started or stopped. It only keeps its name, which is
    // what the manager writes into the settings.
    struct FakeInput final : MidiInputManager::OpenDevice
    {
        explicit FakeInput (juce::String n) : name (std::move (n)) {}
        void start() override {}
        void stop() override {}
        juce::String getName() const override { return name; }
        juce::String name;
    };

    std::shared_ptr<FakeWorld> world;
};

// Turns each callback into one line with all its arguments, so a single joined text checks the
// kind, the order and the values. An event without a device shows as [].
struct RecordingListener : MidiInputManager::Listener
{
    void handleMidiNote (int note, bool isNoteOn, int channel, const juce::String& deviceId, float velocity) override
    {
        lines.add ("note " + juce::String (note) + (isNoteOn ? " on" : " off") + " ch" + juce::String (channel) + " ["
                   + deviceId + "] " + juce::String (velocity, 3));
    }
    void handleMidiController (int number, int value, int channel, const juce::String& deviceId) override
    {
        lines.add ("cc " + juce::String (number) + "=" + juce::String (value) + " ch" + juce::String (channel) + " [" + deviceId + "]");
    }
    void handleMidiPitchWheel (int value, int channel, const juce::String& deviceId) override
    {
        lines.add ("wheel " + juce::String (value) + " ch" + juce::String (channel) + " [" + deviceId + "]");
    }
    void handleMidiChannelPressure (int value, int channel, const juce::String& deviceId) override
    {
        lines.add ("pressure " + juce::String (value) + " ch" + juce::String (channel) + " [" + deviceId + "]");
    }
    juce::StringArray lines;
};

juce::MidiDeviceInfo device (const char* name, const char* identifier) { return { name, identifier }; }

/** A test's own settings folder and fake devices. */
class MidiInputManagerTest : public ::testing::Test
{
protected:
    // Managers are local to the tests and already destroyed here, so none is left that could write
    // into the folder again.
    void TearDown() override { folder.deleteRecursively(); }

    // Each call starts from the same settings file and the same devices, so a second manager
    // behaves like the program after a restart.
    std::unique_ptr<MidiInputManager> makeManager()
    {
        return std::make_unique<MidiInputManager> (settingsFile, std::make_unique<FakeSource> (world));
    }

    // Parses the file anew each time, so the checks see what was really written and not what the
    // manager remembers. A missing or damaged file gives an invalid tree, which has no children
    // and no properties.
    juce::ValueTree readSettings() const
    {
        const auto xml = juce::parseXML (settingsFile);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Gives the saved devices in file order, such as "20-0=Keys,24-0=Pads", or an empty text when
    // there is no file or no such section.
    juce::String enabledInFile() const
    {
        juce::StringArray ids;
        for (const auto& d : readSettings().getChildWithName ("EnabledDevices"))
            ids.add (d["identifier"].toString() + "=" + d["name"].toString());
        return ids.joinIntoString (",");
    }

    // The folder is created first, because a test starts without one.
    void writeSettings (const juce::String& xmlText)
    {
        settingsFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile.replaceWithText (xmlText));
    }

    // A unique name: tests run in parallel processes, each with a folder of its own.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel-midi-settings-" + juce::Uuid().toString());
    // Built from folder, which must therefore be declared above it. Neither directory exists at
    // first, so the first save has to create both.
    juce::File settingsFile = folder.getChildFile ("Orvel").getChildFile ("midi_settings.xml");
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
};

/** Feeds the messages from a thread of its own, then posts a marker behind them. */
void feedFromAnotherThread (MidiInputManager& manager, const juce::String& deviceId,
                            const std::vector<juce::MidiMessage>& messages, std::atomic<bool>& markerRan)
{
    std::thread feeder ([&]
    {
        for (const auto& m : messages)
            manager.handleDeviceMessage (deviceId, m);
        // Callbacks run on the message thread in the order they were posted. Once the marker has
        // run, everything posted for the messages before it has had its turn. The flag is held by
        // reference, so it must live until then.
        juce::MessageManager::callAsync ([&markerRan] { markerRan = true; });
    });
    // The caller does not pump the loop while it waits here. On return the events are queued but
    // not yet delivered.
    feeder.join();
}
} // namespace

//==============================================================================
TEST_F (MidiInputManagerTest, DeviceMessagesFromTheMidiThreadReachTheListenersOnce)
{
    world->setPresent ({ device ("Keys", "20-0") });
    auto manager = makeManager();
    manager->enableDevice ("20-0");
    ASSERT_TRUE (manager->isDeviceEnabled ("20-0"));
    RecordingListener listener;
    manager->addListener (&listener);

    // The mix covers each listener callback as well as messages that have none: program change,
    // key aftertouch and clock must leave no line. A note on with velocity 0 means a note off in
    // MIDI, so note 61 has to arrive as off.
    const std::vector<juce::MidiMessage> messages {
        juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100),
        juce::MidiMessage::noteOn (3, 61, (juce::uint8) 0),
        juce::MidiMessage::noteOff (2, 60, (juce::uint8) 64),
        juce::MidiMessage::controllerEvent (4, 7, 90),
        juce::MidiMessage::pitchWheel (5, 12000),
        juce::MidiMessage::channelPressureChange (6, 33),
        juce::MidiMessage::programChange (1, 5),
        juce::MidiMessage::aftertouchChange (1, 60, 40),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::noteOn (16, 64, (juce::uint8) 127),
    };
    std::atomic<bool> markerRan { false };
    feedFromAnotherThread (*manager, "20-0", messages, markerRan);
    ASSERT_TRUE (pumpUntil ([&] { return markerRan.load(); }));

    // Ten messages give seven lines. Velocities are divided by 127: 100 gives 0.787, 64 gives
    // 0.504 and 127 gives 1.000. Controller, wheel and pressure values are passed on unscaled.
    EXPECT_EQ (listener.lines.joinIntoString (" | "),
               "note 60 on ch2 [20-0] 0.787 | note 61 off ch3 [20-0] 0.000 | note 60 off ch2 [20-0] 0.504 | "
               "cc 7=90 ch4 [20-0] | wheel 12000 ch5 [20-0] | pressure 33 ch6 [20-0] | note 64 on ch16 [20-0] 1.000");

    // The keyboard state shows what devices hold.
    EXPECT_TRUE (manager->getKeyboardState().isNoteOn (16, 64));
    EXPECT_FALSE (manager->getKeyboardState().isNoteOn (2, 60));
    // Called on this thread and checked without pumping, so the keyboard state changes within the
    // call while listeners are told later.
    manager->handleDeviceMessage ("20-0", juce::MidiMessage::allNotesOff (16));
    EXPECT_FALSE (manager->getKeyboardState().isNoteOn (16, 64));
    manager->removeListener (&listener);
}

TEST_F (MidiInputManagerTest, KeyboardNotesArriveAtOnceOnChannelOneWithoutADevice)
{
    auto manager = makeManager();
    RecordingListener listener;
    manager->addListener (&listener);
    manager->addListener (&listener);   // duplicates are kept
    // A null listener is accepted and must not be called when the notes below arrive.
    manager->addListener (nullptr);

    // The keyboard's channel and release velocity are not passed on: channel 5 arrives as 1, and
    // the release at 0.3 as 0.000. Nothing is pumped before the check, so these notes reach the
    // listener within the call.
    manager->getKeyboardState().noteOn (5, 48, 0.8f);
    manager->getKeyboardState().noteOff (5, 48, 0.3f);
    EXPECT_EQ (listener.lines.joinIntoString (" | "),
               "note 48 on ch1 [] 0.800 | note 48 on ch1 [] 0.800 | note 48 off ch1 [] 0.000 | note 48 off ch1 [] 0.000");

    manager->removeListener (&listener);   // every occurrence
    manager->getKeyboardState().noteOn (1, 50, 0.8f);
    // Still the four lines from before: one removal took out both entries of the listener.
    EXPECT_EQ (listener.lines.size(), 4);
}

TEST_F (MidiInputManagerTest, EventsPostedBeforeTheManagerIsGoneDoNothing)
{
    world->setPresent ({ device ("Keys", "20-0") });
    RecordingListener listener;
    std::atomic<bool> markerRan { false };
    {
        // The manager is destroyed at the end of this block while its events are still queued.
        // When they run later they must notice that it is gone and do nothing.
        auto manager = makeManager();
        manager->addListener (&listener);
        feedFromAnotherThread (*manager, "20-0",
                               { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::controllerEvent (1, 1, 2) },
                               markerRan);
    }
    // The marker was posted behind the events, so once it has run they have run too, and an empty
    // list really means that they did nothing.
    ASSERT_TRUE (pumpUntil ([&] { return markerRan.load(); }));
    EXPECT_TRUE (listener.lines.isEmpty());
}

TEST_F (MidiInputManagerTest, ADeviceThatDisappearsIsClosedAtTheNextPollAndNotReopened)
{
    world->setPresent ({ device ("Keys", "20-0"), device ("Pads", "24-0") });
    auto manager = makeManager();
    manager->enableDevice ("20-0");
    manager->enableDevice ("24-0");

    // Only the fake's list changes. The manager is not told, so it has to find the missing device
    // by looking at the list again.
    world->setPresent ({ device ("Pads", "24-0") });
    ASSERT_TRUE (pumpUntil ([&] { return ! manager->isDeviceEnabled ("20-0"); }, 3000));
    EXPECT_TRUE (manager->isDeviceEnabled ("24-0"));
    EXPECT_GE (countLogLines ("INFO", "MIDI device disconnected: 20-0"), 1);
    EXPECT_EQ (enabledInFile(), "20-0=Keys,24-0=Pads");   // the file still lists it

    // Plugged back in: the poll notices the change but opens nothing.
    world->setPresent ({ device ("Pads", "24-0"), device ("Keys", "20-0") });
    // Read after the new list is in place, so a higher count means that the manager has looked at
    // a list with Keys in it.
    const int queries = world->queries.load();
    ASSERT_TRUE (pumpUntil ([&] { return world->queries.load() > queries; }, 3000));
    EXPECT_EQ (manager->getEnabledDevices().joinIntoString (","), "24-0");
    // Each device was opened once, at the start. The return of Keys caused no second opening.
    EXPECT_EQ (world->opened.joinIntoString (","), "20-0,24-0");
}

//==============================================================================
TEST_F (MidiInputManagerTest, EveryChangeRewritesTheFileAndANewManagerReadsItBack)
{
    world->setPresent ({ device ("Keys", "20-0"), device ("Pads", "24-0"), device ("Knobs", "28-0") });
    {
        auto manager = makeManager();
        EXPECT_FALSE (settingsFile.exists());   // nothing to read, nothing written

        // Devices are saved in the order they were enabled and not in the order of the device
        // list, so 28-0 stays in front.
        manager->enableDevice ("28-0");
        EXPECT_EQ (enabledInFile(), "28-0=Knobs");
        manager->enableDevice ("20-0");
        manager->enableDevice ("24-0");
        EXPECT_EQ (enabledInFile(), "28-0=Knobs,20-0=Keys,24-0=Pads");
        manager->disableDevice ("20-0");
        EXPECT_EQ (enabledInFile(), "28-0=Knobs,24-0=Pads");
        manager->setBaseOctave (5);
        EXPECT_EQ ((int) readSettings()["baseOctave"], 5);
        manager->setQwertyVelocity (0.25f);
        EXPECT_DOUBLE_EQ ((double) readSettings()["qwertyVelocity"], 0.25);

        // Enabling an open identifier neither reopens it nor rewrites the file.
        ASSERT_TRUE (settingsFile.deleteFile());
        manager->enableDevice ("24-0");
        EXPECT_FALSE (settingsFile.exists());
        // Writes the file deleted above again, since the second manager has to read it.
        manager->saveSettings();
    }

    // Forgets the first manager's openings, so what is listed below was opened by the second one
    // from the file.
    world->opened.clear();
    auto reread = makeManager();
    EXPECT_EQ (reread->getBaseOctave(), 5);
    EXPECT_FLOAT_EQ (reread->getQwertyVelocity(), 0.25f);
    EXPECT_EQ (reread->getEnabledDevices().joinIntoString (","), "28-0,24-0");
    EXPECT_EQ (world->opened.joinIntoString (","), "28-0,24-0");
}

TEST_F (MidiInputManagerTest, StoredIdentifiersResolveByNameWhenPlugOrderChanged)
{
    struct Case
    {
        const char* what;
        const char* storedDevice;   // the Device element's attributes
        juce::Array<juce::MidiDeviceInfo> present;
        const char* opened;
    };

    // The name decides when the ports have changed: with 20-0 stored as Keys, and Keys now at
    // 24-0, it is 24-0 that opens. Of two devices with that name the first listed is taken. The
    // stored identifier is used as it is when no name was saved or the name is not found, even if
    // another device has that port now. An empty identifier is skipped although its name would
    // match.
    const Case cases[] {
        { "same identifier, same name", R"(identifier="20-0" name="Keys")", { device ("Pads", "24-0"), device ("Keys", "20-0") }, "20-0" },
        { "the name moved to another port", R"(identifier="20-0" name="Keys")", { device ("Pads", "20-0"), device ("Keys", "24-0") }, "24-0" },
        { "first device of that name", R"(identifier="20-0" name="Keys")", { device ("Keys", "28-0"), device ("Keys", "24-0") }, "28-0" },
        { "name nowhere: the identifier as stored", R"(identifier="20-0" name="Gone")", { device ("Pads", "20-0") }, "20-0" },
        { "no name saved", R"(identifier="20-0")", { device ("Pads", "20-0"), device ("Keys", "24-0") }, "20-0" },
        { "empty identifier skipped", R"(identifier="" name="Keys")", { device ("Keys", "24-0") }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        world->setPresent (c.present);
        world->opened.clear();
        writeSettings (juce::String ("<MidiSettings><EnabledDevices><Device ") + c.storedDevice
                       + "/></EnabledDevices></MidiSettings>");
        auto manager = makeManager();
        EXPECT_EQ (world->opened.joinIntoString (","), c.opened);
        // The enabled list holds the identifier that was opened, not the stored one.
        EXPECT_EQ (manager->getEnabledDevices().joinIntoString (","), c.opened);
    }
}

TEST_F (MidiInputManagerTest, ADeviceThatCannotOpenIsLoggedAndDroppedFromTheFile)
{
    world->setPresent ({ device ("Keys", "20-0") });
    // 99-0 matches no present device by identifier or by name, so it is tried as stored and fails.
    // The device after it must still be opened.
    writeSettings (R"(<MidiSettings baseOctave="4"><EnabledDevices>
                        <Device identifier="99-0" name="Unplugged 7f3"/><Device identifier="20-0" name="Keys"/>
                      </EnabledDevices></MidiSettings>)");
    auto manager = makeManager();
    EXPECT_EQ (manager->getEnabledDevices().joinIntoString (","), "20-0");
    EXPECT_GE (countLogLines ("WARN", "Failed to open MIDI input: 99-0"), 1);
    // The file was rewritten while the manager started, without the device that failed. A device
    // that disappears later stays in the file, as the test for unplugging shows.
    EXPECT_EQ (enabledInFile(), "20-0=Keys");
    EXPECT_EQ (manager->getBaseOctave(), 4);
}

TEST_F (MidiInputManagerTest, OctaveAndVelocityAreClampedWhenSetAndWhenRead)
{
    struct Case
    {
        const char* what;
        const char* fileText;
        int octave;
        float velocity;
    };

    // Octaves are limited to 0..8 and velocities to 0..1, so a stored 10 is read as 8 and 5.0 as
    // 1.0. A value that is missing or not a number, nan included, gives the default instead: 3 for
    // the octave and 0.8 for the velocity. The name of the root element does not matter.
    const Case cases[] {
        { "in range", R"(<MidiSettings baseOctave="0" qwertyVelocity="0.5"/>)", 0, 0.5f },
        { "octave 10, velocity 5", R"(<MidiSettings baseOctave="10" qwertyVelocity="5.0"/>)", 8, 1.0f },
        { "octave -1, negative velocity", R"(<MidiSettings baseOctave="-1" qwertyVelocity="-2"/>)", 0, 0.0f },
        { "not numbers", R"(<MidiSettings baseOctave="high" qwertyVelocity="nan"/>)", 3, 0.8f },
        { "any root name", R"(<Other baseOctave="6"/>)", 6, 0.8f },
        { "damaged XML", "<MidiSettings baseOctave=\"6/>", 3, 0.8f },
        { "not XML", "\x01\x02 binary junk", 3, 0.8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeSettings (c.fileText);
        auto manager = makeManager();
        EXPECT_EQ (manager->getBaseOctave(), c.octave);
        EXPECT_FLOAT_EQ (manager->getQwertyVelocity(), c.velocity);
        EXPECT_TRUE (manager->getEnabledDevices().isEmpty());
    }

    // This manager starts from the unreadable file of the last case. Its first change has to
    // replace that file with one that can be read again.
    auto manager = makeManager();
    const std::pair<int, int> octaves[] { { -2, 0 }, { 12, 8 }, { 7, 7 } };
    for (const auto& [given, stored] : octaves)
    {
        manager->setBaseOctave (given);
        EXPECT_EQ (manager->getBaseOctave(), stored);
        // The limited value is what gets saved: setting 12 writes 8.
        EXPECT_EQ ((int) readSettings()["baseOctave"], stored);
    }
    const std::pair<float, float> velocities[] { { 1.5f, 1.0f }, { -0.1f, 0.0f }, { 0.3f, 0.3f } };
    for (const auto& [given, stored] : velocities)
    {
        manager->setQwertyVelocity (given);
        EXPECT_FLOAT_EQ (manager->getQwertyVelocity(), stored);
    }
}

TEST_F (MidiInputManagerTest, EveryKeySoundsAtTheLowestAndHighestOctave)
{
    auto manager = makeManager();
    const juce::String keys (MidiInputManager::keyboardKeys);
    // 24 keys cover two octaves of semitones, in the order of the keys in this text.
    ASSERT_EQ (keys.length(), 24);

    for (const int octave : { 0, 8 })
    {
        // A key's note is 12 * octave plus its place in the text. Octave 0 gives 0..23 and octave
        // 8 gives 96..119, while octave 9 would reach 131, past the last MIDI note 127.
        manager->setBaseOctave (octave);
        for (int i = 0; i < keys.length(); ++i)
            EXPECT_EQ (manager->getNoteForKey ((int) keys[i]), 12 * octave + i) << keys.substring (i, i + 1);
    }

    // Z is the first key and U the last, so at octave 8, still set from the loop, they give 96 and
    // 96 + 23 = 119.
    EXPECT_EQ (manager->getNoteForKey ('Z'), 96);
    EXPECT_EQ (manager->getNoteForKey ('U'), 119);
    // Keys are matched in upper case only, so a lower-case z gives no note. Code 0 must not match
    // the end of the key text, and negative or very large codes must give -1 as well.
    for (const int other : { (int) 'A', (int) 'z', (int) '1', 0, -1, 0x10ffff })
        EXPECT_EQ (manager->getNoteForKey (other), -1) << other;
}

//==============================================================================
TEST_F (MidiInputManagerTest, ARealAlsaVirtualPortIsHeardAndItsClosingNoticed)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer at /dev/snd/seq on this machine; the virtual-port test cannot run";

    // A random number in the name tells this port apart from those of other runs at the same time.
    const juce::String portName ("Orvel input test " + juce::String (juce::Random::getSystemRandom().nextInt (100000)));
    auto output = juce::MidiOutput::createNewDevice (portName);
    ASSERT_NE (output, nullptr);

    juce::String identifier;
    // The new port may take a moment to show up among the inputs. It is looked up by part of its
    // name, so a listing that adds something to the name still matches.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (const auto& info : juce::MidiInput::getAvailableDevices())
            if (info.name.contains (portName))
                identifier = info.identifier;
        return identifier.isNotEmpty();
    }, 3000));

    // Built without a source of its own, so this manager works with the real devices of the
    // system.
    MidiInputManager manager (settingsFile);
    manager.enableDevice (identifier);
    ASSERT_TRUE (manager.isDeviceEnabled (identifier));
    RecordingListener listener;
    manager.addListener (&listener);

    output->sendMessageNow (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 127));
    // Has no callback and stands between two messages that do, so it would show up as an extra
    // line if it were passed on.
    output->sendMessageNow (juce::MidiMessage::programChange (3, 9));
    output->sendMessageNow (juce::MidiMessage::controllerEvent (3, 74, 12));
    ASSERT_TRUE (pumpUntil ([&] { return listener.lines.size() >= 2; }));
    EXPECT_EQ (listener.lines.joinIntoString (" | "),
               "note 62 on ch3 [" + identifier + "] 1.000 | cc 74=12 ch3 [" + identifier + "]");

    // Destroying the output closes its port. The manager has to notice this through its own look
    // at the system's devices, as it does with the fake ones.
    output.reset();
    EXPECT_TRUE (pumpUntil ([&] { return ! manager.isDeviceEnabled (identifier); }, 3000));
    manager.removeListener (&listener);
}

} // namespace midiInputManagerTest
