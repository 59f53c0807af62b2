/*
 * Sends notes, a controller and a timed block through a MIDI output node into an ALSA virtual
 * port, and compares them with the raw bytes that a MIDI input opened on that port receives. The
 * test creates the port and starts the input before the provider takes the port over; opening the
 * device then moves the port on into the node's device. Received messages gather in a collector,
 * which passes them to the test thread under a mutex.
 */
#include "composition/midi/JuceMidiOutputDevice.h"
#include "composition/midi/MidiOutputDeviceProvider.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/midi/SongOutputHandle.h"

#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>
#include <vector>

namespace juceMidiOutputDeviceTest
{

using orvel::MidiOutputNode;

namespace
{
using Bytes = std::vector<int>;

/** Collects what a framework MIDI input receives (on the input's own thread). */
class Collector final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        received.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    /** Waits up to two seconds for at least n messages and returns what arrived. */
    std::vector<Bytes> waitFor (size_t n)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            {
                // Held only for the size check; sleeping with the lock held would block the
                // callback that delivers the messages.
                const std::lock_guard<std::mutex> lock (mutex);
                if (received.size() >= n)
                    break;
            }
            juce::Thread::sleep (5);
        }
        // Reached after a timeout as well, so missing messages show up as a failed comparison and
        // not as a hang. The exchange empties the list, so the next call counts later messages
        // only.
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (received, {});
    }

private:
    std::mutex mutex;
    std::vector<Bytes> received;
};

/** Hands the node one virtual port created by the test. */
class VirtualPortProvider final : public orvel::MidiOutputDeviceProvider
{
public:
    // port is declared before identifier and so is initialised first; the identifier is read from
    // the port already moved in, which must not be null.
    explicit VirtualPortProvider (std::unique_ptr<juce::MidiOutput> p) : port (std::move (p)), identifier (port->getIdentifier()) {}

    std::unique_ptr<orvel::MidiOutputDevice> openDevice (const juce::String& id) override
    {
        // The port can be handed out once: the move below leaves it null, and a second open
        // returns nothing.
        if (id != identifier || port == nullptr)
            return {};
        return std::make_unique<orvel::JuceMidiOutputDevice> (std::move (port));
    }

    bool isDeviceAvailable (const juce::String& id) override { return id == identifier; }
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> listed;
        listed.add (juce::MidiDeviceInfo (identifier, identifier));
        return listed;
    }

    std::unique_ptr<juce::MidiOutput> port;
    const juce::String identifier;
};
} // namespace

TEST (JuceMidiOutputDevice, AVirtualPortIsReadBackByAMidiInput)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "The ALSA sequencer (/dev/snd/seq) is not available on this machine; "
                        "the virtual MIDI port test needs it.";

    auto virtualPort = juce::MidiOutput::createNewDevice ("Orvel test output " + juce::Uuid().toString().substring (0, 8));
    if (virtualPort == nullptr)
        GTEST_SKIP() << "The ALSA sequencer refused to create a virtual MIDI port.";

    // Read before virtualPort is moved into the provider, which leaves it null.
    const auto identifier = virtualPort->getIdentifier();
    Collector collector;
    auto input = juce::MidiInput::openDevice (identifier, &collector);
    ASSERT_NE (input, nullptr) << "a MIDI input can open the virtual port " << identifier;
    input->start();

    auto provider = std::make_shared<VirtualPortProvider> (std::move (virtualPort));
    MidiOutputNode node (provider);
    // Channel 6 is the low nibble 5 in the expected 0x95, 0x85 and 0xb5. The controller below is
    // built for channel 2 and still has to arrive as 0xb5.
    node.setMidiChannel (6);
    node.setDeviceIdentifier (identifier);
    ASSERT_TRUE (node.isDeviceOpen());

    orvel::NoteEvent on;
    on.pitch = 67;
    on.velocity = 1.0f;
    on.isNoteOn = true;
    node.sendNoteEvent (on);
    auto off = on;
    off.isNoteOn = false;
    node.sendNoteEvent (off);
    node.sendMidiMessage (juce::MidiMessage::controllerEvent (2, 7, 99));

    EXPECT_EQ (collector.waitFor (3), (std::vector<Bytes> { { 0x95, 67, 127 }, { 0x85, 67, 0 }, { 0xb5, 7, 99 } }));

    // Scheduled song blocks arrive through the port's background sender, in order.
    juce::MidiBuffer block;
    // These keep their own channel 9 (0xb8) although the node is set to 6. Sample 441 at 44100 Hz
    // is 10 ms after the first event.
    block.addEvent (juce::MidiMessage::controllerEvent (9, 64, 127), 0);
    block.addEvent (juce::MidiMessage::controllerEvent (9, 64, 0), 441);
    node.getSongOutputHandle()->sendSongMidi (block, false, juce::Time::getMillisecondCounterHiRes() + 5.0, 44100.0);
    EXPECT_EQ (collector.waitFor (2), (std::vector<Bytes> { { 0xb8, 64, 127 }, { 0xb8, 64, 0 } }));

    input->stop();
}

} // namespace juceMidiOutputDeviceTest
