/*
 * Drives OscService from both ends and checks what it does as plain text lines. A Recorder stands
 * in as project and listener and writes one line per call, so a test compares one joined string
 * instead of many counters. Most receive tests send packets over loopback through LiveService,
 * whose closing message marks the point where everything sent earlier has been handled; the others
 * call handleMessage directly and need no socket. The settings tests cover port and host limits,
 * saving and loading, and rebinding, and read the bound address from the operating system. The
 * send test catches outgoing packets in a UdpCapture.
 */
#include "core/control/OscTestSupport.h"
#include "core/control/OscService.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace oscServiceTest
{

using orvel::OscService;
using namespace orvel::test;

namespace
{
/** Everything the service does, as one line per effect. */
struct Recorder : OscService::Listener, OscService::Project
{
    // The velocity is written with three decimals, so an int32 velocity of 100, scaled as 100 /
    // 127, reads as 0.787 in the expected lines.
    void handleOscNote (const juce::String& address, int note, bool isNoteOn, float velocity) override
    {
        lines.add ("note " + address + " " + juce::String (note) + (isNoteOn ? " on " : " off ")
                   + juce::String (velocity, 3));
    }

    void handleOscValue (const juce::String& address, float value) override
    {
        lines.add ("value " + address + " " + juce::String (value, 3));
    }

    void play() override { lines.add ("play"); }
    void stop() override { lines.add ("stop"); }
    void setTempo (double bpm) override { lines.add ("tempo " + juce::String (bpm, 3)); }
    void recallScene (int sceneIndex) override { lines.add ("scene " + juce::String (sceneIndex)); }

    // Project calls and listener calls share this one list, so a message that acted on both sides,
    // or twice, would show up as an extra line.
    juce::StringArray lines;
};

juce::OSCMessage message (const juce::String& address) { return juce::OSCMessage (juce::OSCAddressPattern (address)); }

// The C++ type of each argument picks the OSC type tag: juce::int32 gives "i", float gives "f" and
// juce::String gives "s". Several cases depend on that difference, which is why the callers cast
// their integers.
template <typename... Args>
juce::OSCMessage message (const juce::String& address, Args... args)
{
    return juce::OSCMessage (juce::OSCAddressPattern (address), args...);
}

constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();

/** An enabled service listening on a free loopback port, sending to a capture socket, with a
    recorder as project and listener, and an encoder that sends to it. */
struct LiveService
{
    // Ports, project and listener are set before setEnabled, so the receiver opens on the chosen
    // port with the recorder already attached. GoogleTest's fatal assertions cannot be used in a
    // constructor, so the outcome is kept in connected, and each test has to assert it before
    // sending.
    LiveService()
    {
        service.setReceivePort (freeUdpPort());
        service.setSendPort (capture.getPort());
        service.setProject (&recorder);
        service.addListener (&recorder);
        service.setEnabled (true);
        connected = service.isReceiving() && encoder.connect ("127.0.0.1", service.getReceivePort());
    }

    // Members are destroyed in reverse order, so recorder goes before service. Removing the
    // listener here keeps the service from holding a pointer to a dead listener in between.
    ~LiveService() { service.removeListener (&recorder); }

    /** Sends a closing value and runs the message loop until it arrives; returns the lines that
        came before it (UDP on loopback keeps the order). */
    juce::StringArray linesAfterSending (const std::function<bool()>& sendSomething)
    {
        // Lines from an earlier call are dropped first, which lets one LiveService serve a whole
        // table of cases.
        recorder.lines.clear();
        // The closing "/end" message carries one float and has no built-in meaning, so it comes
        // back as a plain value line. A caller must not send that same message itself, or the wait
        // would end too early.
        if (! sendSomething() || ! encoder.send ("/end", 1.0f))
            return { "send failed" };
        // Failures are returned as text rather than asserted, so the caller's comparison fails and
        // prints the reason, even where no effect was expected.
        if (! pumpUntil ([&] { return recorder.lines.contains ("value /end 1.000"); }))
            return { "timed out" };
        auto lines = recorder.lines;
        lines.removeString ("value /end 1.000");
        return lines;
    }

    UdpCapture capture;
    OscService service;
    Recorder recorder;
    juce::OSCSender encoder;
    bool connected = false;
};

// Asks the system which local address the socket is bound to, so the tests see the real binding
// and not the service's own idea of it. A failure returns a text that matches no expected address.
juce::String boundAddressOf (const juce::DatagramSocket& socket)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    if (::getsockname (socket.getRawSocketHandle(), reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return "getsockname failed";
    // INET_ADDRSTRLEN already includes room for the terminating zero.
    char text[INET_ADDRSTRLEN] {};
    ::inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text));
    return text;
}
} // namespace

//==============================================================================
TEST (OscServiceReceive, AddressesSentOverLoopbackActOnTheProjectOrReachTheListeners)
{
    LiveService live;
    ASSERT_TRUE (live.connected);

    struct Case
    {
        const char* what;
        juce::OSCMessage input;
        juce::String effect;   // "" when nothing may happen
    };

    // Scene addresses count from 1 and project indices from 0, so "/scene/3" recalls index 2, and
    // only 1 to 16 are accepted. A float 0.0 suppresses the recall, while an int32 0 does not.
    // Note numbers are clamped, not rejected: 200 and 1.0e30 both become 127, and 64.7 is cut to
    // 64. Tempo and plain values act on floats only. A "/note" with a single float is not a note
    // at all and is passed on as a value.
    const Case cases[] {
        { "play without arguments", message ("/transport/play"), "play" },
        { "play with any argument", message ("/transport/play", juce::String ("go")), "play" },
        { "stop", message ("/transport/stop", (juce::int32) 1), "stop" },
        { "tempo", message ("/transport/tempo", 133.5f), "tempo 133.500" },
        { "int32 tempo ignored", message ("/transport/tempo", (juce::int32) 140), "" },
        { "scene 3", message ("/scene/3"), "scene 2" },
        { "scene 3 with 1.0", message ("/scene/3", 1.0f), "scene 2" },
        { "scene 3 with 0.0", message ("/scene/3", 0.0f), "" },
        { "scene 3 with an int32 0", message ("/scene/3", (juce::int32) 0), "scene 2" },
        { "scene 16", message ("/scene/16"), "scene 15" },
        { "scene 17", message ("/scene/17", 1.0f), "" },
        { "scene 0", message ("/scene/0", 1.0f), "" },
        { "scene x", message ("/scene/x", 1.0f), "" },
        { "note with two int32", message ("/note", (juce::int32) 60, (juce::int32) 100), "note /note 60 on 0.787" },
        { "note 200", message ("/note", (juce::int32) 200, 0.5f), "note /note 127 on 0.500" },
        { "velocity 2.5", message ("/note", (juce::int32) 60, 2.5f), "note /note 60 on 1.000" },
        { "velocity 0 is still a note-on", message ("/note", (juce::int32) 60, 0.0f), "note /note 60 on 0.000" },
        { "huge float note", message ("/note", 1.0e30f, 0.5f), "note /note 127 on 0.500" },
        { "text note reads 0", message ("/note", juce::String ("C4"), 0.5f), "note /note 0 on 0.500" },
        { "note with one float falls through", message ("/note", 60.0f), "value /note 60.000" },
        { "noteoff 64.7", message ("/noteoff", 64.7f), "note /noteoff 64 off 0.000" },
        { "noteoff without arguments", message ("/noteoff"), "" },
        { "float value", message ("/fader", 0.25f), "value /fader 0.250" },
        { "int32 value ignored", message ("/fader", (juce::int32) 3), "" },
        { "no arguments ignored", message ("/fader"), "" },
        { "addresses are case-sensitive", message ("/Transport/play", 0.5f), "value /Transport/play 0.500" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto lines = live.linesAfterSending ([&] { return live.encoder.send (c.input); });
        // The whole joined text is compared, so a missing, extra or repeated effect fails as well
        // as a wrong one.
        EXPECT_EQ (lines.joinIntoString (" | "), c.effect);
    }
}

TEST (OscServiceReceive, WithoutAProjectTheBuiltInAddressesReachTheListeners)
{
    OscService service;
    Recorder recorder;
    service.addListener (&recorder);

    // With no project set, the built-in addresses are treated like any other address: one float
    // becomes a value line with the address unchanged. "/transport/stop" has no argument, so there
    // is no value to report and it leaves no line.
    service.handleMessage (message ("/transport/play", 0.5f));
    service.handleMessage (message ("/transport/stop"));
    service.handleMessage (message ("/scene/3", 1.0f));
    EXPECT_EQ (recorder.lines.joinIntoString (" | "), "value /transport/play 0.500 | value /scene/3 1.000");
    service.removeListener (&recorder);
}

TEST (OscServiceReceive, BundlesHaveNoEffectAndOnlyMessagesAreCounted)
{
    LiveService live;
    ASSERT_TRUE (live.connected);

    // Each message in here would have a visible effect if sent alone. The inner bundle checks that
    // nesting does not open a way through either.
    juce::OSCBundle inner;
    inner.addElement (message ("/transport/stop"));
    juce::OSCBundle outer;
    outer.addElement (message ("/note", (juce::int32) 60, 1.0f));
    outer.addElement (message ("/scene/1"));
    outer.addElement (inner);

    const int before = live.service.getReceivedCount();
    const auto lines = live.linesAfterSending ([&] { return live.encoder.send (outer); });
    EXPECT_EQ (lines.joinIntoString (" | "), "");
    EXPECT_EQ (live.service.getReceivedCount() - before, 1);   // the closing message only
}

TEST (OscServiceReceive, MalformedPacketsAndNonFiniteNumbersAreCountedButDropped)
{
    LiveService live;
    ASSERT_TRUE (live.connected);
    const int port = live.service.getReceivePort();

    // These are built as raw bytes because juce::OSCMessage derives its type tags from its
    // arguments and so cannot express tags and data that disagree.
    const std::vector<std::vector<std::uint8_t>> malformed {
        { 0xde, 0xad, 0xbe, 0xef, 0x01 },                         // no OSC at all
        { '/', 'n', 'o', 't' },                                   // address never ends
        encodeRawOsc ("note", "if", { 60, floatBits (0.5f) }),    // address without '/'
        encodeRawOsc ("/note", "if", { 60 }),                     // argument missing
        encodeRawOsc ("/note", "iq", { 60, 1 }),                  // unknown type tag
        encodeRawOsc ("#bundle", "", {}),                         // truncated bundle
    };
    // These packets are well formed, so they are counted, but one non-finite argument drops the
    // whole message. Clamping or comparing is not enough here: infinity must not turn into note
    // 127 as 1.0e30 does, and NaN is not equal to 0, so a mere test for 0.0 would let "/scene/2"
    // through.
    const std::vector<std::vector<std::uint8_t>> nonFinite {
        encodeRawOsc ("/note", "if", { 60, floatBits (nanValue) }),
        encodeRawOsc ("/note", "ff", { floatBits (infValue), floatBits (0.5f) }),
        encodeRawOsc ("/noteoff", "f", { floatBits (-infValue) }),
        encodeRawOsc ("/fader", "f", { floatBits (nanValue) }),
        encodeRawOsc ("/transport/tempo", "f", { floatBits (infValue) }),
        encodeRawOsc ("/scene/2", "f", { floatBits (nanValue) }),
        encodeRawOsc ("/transport/play", "if", { 1, floatBits (nanValue) }),   // any argument counts
    };

    const int before = live.service.getReceivedCount();
    const auto lines = live.linesAfterSending ([&]
    {
        bool sent = true;
        // The send stands to the left of && so that it still runs after an earlier failure; the
        // other way round, one failed packet would skip all the rest.
        for (const auto* packets : { &malformed, &nonFinite })
            for (const auto& packet : *packets)
                sent = sendRawDatagram (port, packet) && sent;
        return sent;
    });
    EXPECT_EQ (lines.joinIntoString (" | "), "");
    // The seven non-finite messages and the closing one make 8; the malformed packets add nothing.
    EXPECT_EQ (live.service.getReceivedCount() - before, (int) nonFinite.size() + 1);
}

TEST (OscServiceReceive, ListenersMayBeRemovedDuringACallback)
{
    OscService service;

    // Whichever listener hears the first note removes both, so the other is never called,
    // whatever order the service calls them in, and the second note reaches nobody.
    struct RemovingBoth : Recorder
    {
        OscService* owner = nullptr;
        OscService::Listener* other = nullptr;
        void handleOscNote (const juce::String& a, int n, bool on, float v) override
        {
            // The line is recorded before the removals, so the one call that does happen is
            // visible in the result.
            Recorder::handleOscNote (a, n, on, v);
            owner->removeListener (this);
            owner->removeListener (other);
        }
    };

    // Both are gone from the service after the first note, which matters at the end of the test
    // too: a and b are destroyed before service.
    RemovingBoth a, b;
    a.owner = b.owner = &service;
    a.other = &b;
    b.other = &a;
    service.addListener (&a);
    service.addListener (&b);

    service.handleMessage (message ("/note", (juce::int32) 60, 0.5f));
    service.handleMessage (message ("/note", (juce::int32) 61, 0.5f));

    // Which of the two was called is left open, so their lines are merged. A call to the other
    // listener, or a delivery of note 61, would add a second line.
    auto all = a.lines;
    all.addArray (b.lines);
    EXPECT_EQ (all.joinIntoString (" | "), "note /note 60 on 0.500");
}

//==============================================================================
TEST (OscServiceSettings, PortsAreClampedBySettersAndOnLoad)
{
    struct Case
    {
        const char* what;
        juce::var given;
        int stored;
    };

    // Ports are kept within 1024 to 65535, so 80 is raised to 1024 and 70000 lowered to 65535.
    // Text that is no number is not clamped but replaced by the default, and since the two ports
    // have their own defaults, -1 only marks that case.
    const Case cases[] {
        { "80", 80, 1024 },
        { "70000", 70000, 65535 },
        { "1024", 1024, 1024 },
        { "negative", -5, 1024 },
        { "text", "abc", -1 },      // -1: the key's default
        { "not finite", "nan", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OscService service;
        // The setters take an int, so the text cases can only come in through a loaded tree.
        if (c.given.isInt())
        {
            service.setReceivePort (c.given);
            service.setSendPort (c.given);
            EXPECT_EQ (service.getReceivePort(), c.stored);
            EXPECT_EQ (service.getSendPort(), c.stored);
        }

        service.fromValueTree (juce::ValueTree ("OscService")
                                   .setProperty ("receivePort", c.given, nullptr)
                                   .setProperty ("sendPort", c.given, nullptr));
        EXPECT_EQ (service.getReceivePort(), c.stored < 0 ? OscService::defaultReceivePort : c.stored);
        EXPECT_EQ (service.getSendPort(), c.stored < 0 ? OscService::defaultSendPort : c.stored);
        // The tree has no "enabled" property, and a missing one loads as off.
        EXPECT_FALSE (service.isEnabled());
    }
}

TEST (OscServiceSettings, TheTreeRoundTripsAndLoadingReconnectsWithTheLoadedPorts)
{
    UdpCapture capture;
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isReceiving());

    // The service is already receiving when the tree is loaded, so finding the socket on
    // loadedPort shows that loading replaced the open connection and did not just store the
    // number.
    const int loadedPort = freeUdpPort();
    const auto tree = juce::ValueTree ("OscService")
                          .setProperty ("enabled", true, nullptr)
                          .setProperty ("receivePort", loadedPort, nullptr)
                          .setProperty ("sendHost", "127.0.0.1", nullptr)
                          .setProperty ("sendPort", capture.getPort(), nullptr);
    service.fromValueTree (tree);

    EXPECT_TRUE (service.isEnabled());
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (service.getReceiveSocket()->getBoundPort(), loadedPort);
    EXPECT_TRUE (service.isSenderConnected());
    // The comparison covers the type and all properties whatever their order, so a setting that is
    // saved under another name or not at all fails here.
    EXPECT_TRUE (service.toValueTree().isEquivalentTo (tree));

    // The machine's interface preference is no part of the saved settings.
    service.setListenOnAllInterfaces (true);
    EXPECT_FALSE (service.toValueTree().hasProperty ("listenOnAllInterfaces"));
    EXPECT_EQ (service.toValueTree().getNumProperties(), 4);

    // Keys missing from a tree take their defaults instead of keeping the current values. Here
    // "enabled" falls from true to false, which closes both sides.
    service.fromValueTree (juce::ValueTree ("OscService"));
    EXPECT_FALSE (service.isEnabled());
    EXPECT_FALSE (service.isReceiving());
    EXPECT_FALSE (service.isSenderConnected());
    EXPECT_EQ (service.getSendHost(), "127.0.0.1");
}

TEST (OscServiceSettings, TheReceiverListensOnLoopbackUnlessTheMachineAllowsEveryInterface)
{
    OscService service;
    service.setReceivePort (freeUdpPort());
    // Adding "enabled" to the service's own tree keeps the free port chosen above and starts the
    // receiver through loading instead of setEnabled.
    service.fromValueTree (service.toValueTree().setProperty ("enabled", true, nullptr));
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (boundAddressOf (*service.getReceiveSocket()), "127.0.0.1");

    service.setListenOnAllInterfaces (true);
    service.setReceivePort (freeUdpPort());   // reconnects
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (boundAddressOf (*service.getReceiveSocket()), "0.0.0.0");
}

// A send host is a host name or an address; anything else is refused (from the dialog) or read
// as the default (from a project), so nothing is ever sent to a text that does not parse.
TEST (OscServiceSettings, HostsThatDoNotParseAreRefusedAndLoadedOnesReadAsTheDefault)
{
    OscService service;
    const std::pair<const char*, bool> cases[] = { { "a b;c", false }, { "localhost", true }, { "host\n", false },
                                                   { "192.168.0.7", true }, { "", true } };
    // Holds the last accepted host. A refused one must leave it in place: after "localhost" is
    // stored, "host\n" is rejected and the getter still returns "localhost". An empty host is
    // accepted and stored as it is.
    juce::String expected = "127.0.0.1";
    for (const auto& [host, stored] : cases)
    {
        EXPECT_EQ (service.setSendHost (host), stored) << host;
        if (stored)
            expected = host;
        EXPECT_EQ (service.getSendHost(), expected) << host;
    }
    EXPECT_GE (countLogLines ("WARN", "OscService::setSendHost: not a host name or address, ignored: a b;c"), 1);

    service.fromValueTree (juce::ValueTree ("OscService").setProperty ("sendHost", "evil host;x", nullptr));
    EXPECT_EQ (service.getSendHost(), "127.0.0.1");
    service.fromValueTree (juce::ValueTree ("OscService").setProperty ("sendHost", "studio.local", nullptr));
    EXPECT_EQ (service.getSendHost(), "studio.local");
}

TEST (OscServiceSettings, ChangingTheInterfaceChoiceRebindsAtOnceWhileEnabled)
{
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (boundAddressOf (*service.getReceiveSocket()), "127.0.0.1");

    // The port is not touched in this test, so the new bound address can only come from this
    // setter, in both directions.
    service.setListenOnAllInterfaces (true);
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (boundAddressOf (*service.getReceiveSocket()), "0.0.0.0");
    service.setListenOnAllInterfaces (false);
    ASSERT_TRUE (service.isReceiving());
    EXPECT_EQ (boundAddressOf (*service.getReceiveSocket()), "127.0.0.1");
}

TEST (OscServiceSettings, ReconnectingLogsEachSideAndOneFailureDoesNotStopTheOther)
{
    UdpCapture occupant;   // holds a loopback port, so the receiver cannot have it
    ASSERT_TRUE (occupant.isBound());

    OscService service;
    // The same number serves both sides on purpose: binding a port that is taken fails, while a
    // UDP sender can target it without trouble.
    service.setReceivePort (occupant.getPort());
    service.setSendPort (occupant.getPort());
    service.setEnabled (true);
    EXPECT_FALSE (service.isReceiving());
    EXPECT_TRUE (service.isSenderConnected());
    // Enabled is the user's wish and stays on when the bind fails; isReceiving tells whether it
    // worked.
    EXPECT_TRUE (service.isEnabled());
    const auto port = juce::String (occupant.getPort());
    EXPECT_GE (countLogLines ("WARN", "OSC receiver failed to bind port " + port), 1);
    EXPECT_GE (countLogLines ("INFO", "OSC sender connected to 127.0.0.1:" + port), 1);

    const int freePort = freeUdpPort();
    // Now the roles are swapped: the empty host breaks the sender while the free port lets the
    // receiver open. The host is empty in the log line too, hence the text "to :" followed
    // directly by the port.
    service.setSendHost ({});
    service.setReceivePort (freePort);
    EXPECT_TRUE (service.isReceiving());
    EXPECT_FALSE (service.isSenderConnected());
    EXPECT_GE (countLogLines ("INFO", "OSC receiver listening on port " + juce::String (freePort)), 1);
    EXPECT_GE (countLogLines ("WARN", "OSC sender failed to connect to :" + port), 1);

    service.setEnabled (false);
    EXPECT_FALSE (service.isReceiving());
}

//==============================================================================
TEST (OscServiceSend, SendsOnlyWhileEnabledAndConnected)
{
    UdpCapture capture;
    ASSERT_TRUE (capture.isBound());

    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (capture.getPort());
    // Each message carries its own note number, so a packet that arrives can be traced to the call
    // that sent it. If this one were kept back and sent on enabling, the capture would read 1
    // instead of 4.
    service.send (message ("/note", (juce::int32) 1, 0.5f));   // off
    EXPECT_FALSE (capture.receive (50).has_value());

    service.setEnabled (true);
    service.send (message ("/note", (juce::int32) 4, 0.5f));
    EXPECT_EQ (service.getSentCount(), 1);

    const auto packet = capture.receive (5000);
    ASSERT_TRUE (packet.has_value());
    const auto decoded = decodeOscMessage (*packet);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->address, "/note");
    EXPECT_EQ (decoded->typeTags, "if");
    EXPECT_EQ (decoded->intAt (0), 4);

    service.setSendHost ({});   // enabled, but the sender cannot connect
    service.send (message ("/note", (juce::int32) 5, 0.5f));
    // The sender gets a valid host again before the service is disabled. A note 5 held back for
    // later would then reach the capture, and note 6 is stopped by the disabled state, not by a
    // bad host.
    service.setSendHost ("127.0.0.1");
    service.setEnabled (false);
    service.send (message ("/note", (juce::int32) 6, 0.5f));
    // Only note 4 went out, so messages that could not be sent are not counted.
    EXPECT_EQ (service.getSentCount(), 1);
    EXPECT_FALSE (capture.receive (100).has_value());
}

} // namespace oscServiceTest
