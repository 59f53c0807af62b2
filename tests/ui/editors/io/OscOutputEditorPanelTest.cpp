/*
 * Checks the OSC output editor's host, port and address fields against the node, then the node's
 * sending. Text fields store on Return or loss of focus, while the port slider reports changes as
 * they happen and commits once at the end. One test edits all fields while a second thread sends
 * notes through a recording connection, which shows whether a half-written address ever gets out.
 * The last one leaves the editor out and follows a note over UDP into another program's output.
 */
#include "ui/editors/io/AudioOscEditorTestKit.h"

#include "composition/nodes/NoteEvent.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/OscService.h"
#include "core/control/OscTestSupport.h"
#include "ui/editors/io/OscOutputEditorPanel.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace orvel::test::oscOutputEditorTest
{

using Changes = std::vector<std::string>;

struct OscOutputEditor : MidiIoEditorFixture<OscOutputEditorPanel>
{
    // Closing in the base destructor would come too late, as the node is already destroyed by
    // then.
    ~OscOutputEditor() override { closePanel(); }

    OscOutputEditorPanel& open (int width = 500) { return showPanel (&node, width, 198); }

    OscOutputNode node;
};

TEST_F (OscOutputEditor, EachControlWritesExactlyItsOwnFieldAndReports)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    NodeTreeWatch watch (node);

    // The port row expects two reports, a plain change and then the commit, where a text field
    // makes a single committing one. The two address rows cover both ways to store, focus loss and
    // Return, and the last row shows that leaving a field after Return does not store it twice.
    expectControlTable (watch, {
        { "host typed", [&] { typeIntoField (p.hostField, "localhost"); }, {}, {} },
        { "host Return", [&] { pressReturn (p.hostField); }, { "targetHost" }, { true } },
        { "port typed", [&] { typeIntoSlider (p.portSlider, "9100"); }, { "oscTargetPort" }, { false, true } },
        { "note address", [&] { typeIntoField (p.noteField, "/n/on"); moveFocusTo (p.noteOffField); },
          { "noteAddress" }, { true } },
        { "note-off address", [&] { typeIntoField (p.noteOffField, "/n/off"); pressReturn (p.noteOffField); },
          { "noteOffAddress" }, { true } },
        { "focus loss after Return", [&] { moveFocusTo (p.hostField); }, {}, {} },
    });
    EXPECT_EQ (node.targetHost, "localhost");
    EXPECT_EQ (node.oscTargetPort.load(), 9100);
    EXPECT_EQ (node.noteAddress, "/n/on");
    EXPECT_EQ (node.noteOffAddress, "/n/off");

    // A port drag marks changes while it moves and asks for one undo step when released.
    watch.reset();
    recorder->clear();
    dragSlider (p.portSlider, -40.0f);
    EXPECT_EQ (watch.changes(), Changes { "oscTargetPort" });
    const auto dragged = reports();
    // Fatal, because back() below needs a list that is not empty.
    ASSERT_GE (dragged.size(), 2u);
    EXPECT_TRUE (dragged.back());
    EXPECT_EQ (std::count (dragged.begin(), dragged.end(), true), 1);
}

TEST_F (OscOutputEditor, OpeningShowsTheNodeAndReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    for (const int width : { 100, 500, 1400 })
    {
        auto& p = open (width);
        p.setNode (&node);
        EXPECT_EQ (p.getPreferredHeight(), 198);
        EXPECT_EQ (p.hostField.getText(), "");
        EXPECT_EQ (p.hostField.getTextToShowWhenEmpty(), "(use global sender)");
        EXPECT_DOUBLE_EQ (p.portSlider.getValue(), 9001.0);
        EXPECT_EQ (p.noteField.getText(), "/note");
        EXPECT_EQ (p.noteOffField.getText(), "/noteoff");
        EXPECT_EQ (p.hintLabel.getText(), "Sends via OSC service");
    }
    EXPECT_TRUE (reports().empty());
}

TEST_F (OscOutputEditor, TypedPortsAreClampedAndTextsThatAreNoNumberChangeNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // The cases share one panel, so each starts from the port the one before left: "nan" and the
    // empty text keep the 65535 that "70000" was clamped to. Numbers are held between 1024 and
    // 65535.
    const std::pair<const char*, int> cases[] = {
        { "80", 1024 }, { "70000", 65535 }, { "nan", 65535 }, { "", 65535 }, { "57120", 57120 }, { "-5", 1024 },
    };
    for (const auto& [typed, stored] : cases)
    {
        SCOPED_TRACE (typed);
        typeIntoSlider (p.portSlider, typed);
        EXPECT_EQ (node.oscTargetPort.load(), stored);
    }
}

TEST_F (OscOutputEditor, OnlyHostNamesAndAddressesAreStored)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    struct Case
    {
        juce::String typed;
        const char* stored;
        bool refused;
    };
    const Case cases[] = {
        { "a b;c", "", true },
        { "localhost", "localhost", false },
        { "192.168.0.7", "192.168.0.7", false },
        { juce::String::repeatedString ("abcdefghi.", 30), "192.168.0.7", true },
        { "300.1.2.3", "192.168.0.7", true },
        { "", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        recorder->clear();
        pasteIntoField (p.hostField, c.typed);
        pressReturn (p.hostField);
        EXPECT_EQ (node.targetHost, juce::String (c.stored));
        EXPECT_EQ (p.hostField.getText(), juce::String (c.stored));
        EXPECT_EQ (p.hintLabel.getText().startsWith ("Not stored"), c.refused);
        EXPECT_EQ (reports().empty(), c.refused);
    }
    // Cleared and left: the empty host shows the placeholder again.
    EXPECT_EQ (p.hostField.getTextToShowWhenEmpty(), "(use global sender)");
    // The last case was accepted, so the hint no longer shows a refusal.
    EXPECT_EQ (p.hintLabel.getText(), "Sends via OSC service");

    // Leaving the field runs the same check as Return, and the refusal appears in the same hint
    // the host field uses.
    pasteIntoField (p.noteField, juce::String ("/note") + juce::String::charToString (0x1b));
    moveFocusTo (p.hostField);
    EXPECT_EQ (node.noteAddress, "/note");
    EXPECT_TRUE (p.hintLabel.getText().startsWith ("Not stored"));
}

/** An OSC endpoint that records the addresses sent through it, from any thread. */
class RecordingConnection final : public OscConnection
{
public:
    // The tests only send through this endpoint, so listeners are not kept.
    void addListener (Listener*) override {}
    void removeListener (Listener*) override {}
    void send (const juce::OSCMessage& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        addresses.insert (message.getAddressPattern().toString().toStdString());
        ++count;
    }

    // Returns a copy, so the caller can go through it without holding the lock.
    std::set<std::string> sentAddresses()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return addresses;
    }
    int sentCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return count;
    }

private:
    // Guards both members below. The set keeps each address once, while the count grows with every
    // message.
    std::mutex mutex;
    std::set<std::string> addresses;
    int count = 0;
};

// The editor changes the node's texts and port while another thread sends notes through it, as
// the note delivery does (holding the graph lock): every message leaves with an address that
// was stored whole.
TEST_F (OscOutputEditor, FieldsEditedWhileAnotherThreadSendsNotes)
{
    ASSERT_TRUE (displayAvailable());
    juce::CriticalSection graphLock;
    // The node is given the same lock that the sending thread holds around each note.
    node.nodeMutex = &graphLock;
    RecordingConnection connection;
    node.service.store (&connection);
    auto& p = open();

    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    std::thread clock ([&]
    {
        // Runs on after the stop until 200 notes are out, so the count check below holds even when
        // the edits finish quickly. The flag alternates, so both addresses are in use, and the
        // pitches cycle through 60 to 71.
        for (int i = 0; ! stop.load() || sent.load() < 200; ++i)
        {
            const juce::ScopedLock lock (graphLock);
            node.sendNoteEvent (NoteEvent::live (60 + i % 12, 0.8f, 1, i % 2 == 0));
            sent.fetch_add (1);
        }
    });

    // Starts with the node's first addresses, because notes can leave before the first edit. Each
    // new address is added before it is typed, and only the test's own thread uses this set.
    std::set<std::string> stored { "/note", "/noteoff" };
    // Nothing up to the join may return from the test, so no ASSERT belongs here: destroying a
    // std::thread that is still joinable ends the program.
    for (int round = 0; round < 40; ++round)
    {
        const auto on = "/on/" + juce::String (round), off = "/off/" + juce::String (round);
        stored.insert (on.toStdString());
        stored.insert (off.toStdString());
        pasteIntoField (p.noteField, on);
        pressReturn (p.noteField);
        pasteIntoField (p.noteOffField, off);
        pressReturn (p.noteOffField);
        pasteIntoField (p.hostField, round % 2 == 0 ? "localhost" : "10.0.0." + juce::String (round));
        pressReturn (p.hostField);
        typeIntoSlider (p.portSlider, juce::String (2000 + round));
    }
    stop = true;
    clock.join();

    // The last round is 39, which gives these addresses and port 2000 + 39.
    EXPECT_EQ (node.noteAddress, "/on/39");
    EXPECT_EQ (node.noteOffAddress, "/off/39");
    EXPECT_EQ (node.oscTargetPort.load(), 2039);
    EXPECT_GE (connection.sentCount(), 200);
    // An address read in the middle of an edit would be a mix of two texts and would not be in the
    // set.
    for (const auto& address : connection.sentAddresses())
        EXPECT_EQ (stored.count (address), 1u) << address;
    // The node is a fixture member and outlives the connection and the lock, both locals, so its
    // pointers to them are cleared.
    node.service.store (nullptr);
    node.nodeMutex = nullptr;
}

// Through the OSC service to another program over UDP: oscdump prints the node's "/note".
TEST (OscOutputNodeOverUdp, OscdumpShowsTheNodesNote)
{
    const auto oscdump = juce::File ("/usr/bin/oscdump");
    ASSERT_TRUE (oscdump.existsAsFile()) << "liblo-tools (scripts/deps.sh) provides oscdump";

    const int port = freeUdpPort();
    ASSERT_GT (port, 0);
    const auto output = juce::File::createTempFile (".txt");
    juce::ChildProcess dump;
    // The shell is needed for the redirection, and "exec" makes oscdump take over its process, so
    // that the kill below ends oscdump and not just a shell around it. "-L" writes line by line,
    // so the file can be read while the program runs. Error text goes to the same file and shows
    // up in the failure message.
    ASSERT_TRUE (dump.start (juce::StringArray { "/bin/sh", "-c",
                                                 "exec " + oscdump.getFullPathName() + " -L " + juce::String (port) + " > '"
                                                     + output.getFullPathName() + "' 2>&1" },
                             0));

    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (port);
    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());
    OscOutputNode node;
    node.service.store (&service);

    // oscdump starts listening some time after it starts: the note goes again until it shows.
    double lastSent = 0.0;
    const bool shown = pumpUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // The condition is polled often, so this holds the notes to one per 100 ms.
        if (now - lastSent > 100.0)
        {
            node.sendNoteEvent (NoteEvent::live (64, 0.5f, 1, true));
            lastSent = now;
        }
        // Looks for the address, the type tags, the pitch and the start of the velocity, so extra
        // digits such as 0.500000 match too.
        return output.loadFileAsString().contains ("/note if 64 0.5");
    }, 10000);
    dump.kill();
    EXPECT_TRUE (shown) << output.loadFileAsString();
    // A lower bound only, as the number of repeats depends on how soon oscdump listens.
    EXPECT_GE (service.getSentCount(), 1);
    output.deleteFile();
    node.service.store (nullptr);
}

} // namespace orvel::test::oscOutputEditorTest
