#include "core/control/OscTestSupport.h"
#include "core/control/OscService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace oscServiceTest
{

using orvel::OscService;
using namespace orvel::test;

namespace
{
struct Received
{
    juce::String address;
    int pitch = -1;
    bool isNoteOn = false;
    float velocity = -1.0f;
    bool isValue = false;
    float value = 0.0f;
};

struct RecordingListener : OscService::Listener
{
    void handleOscNote (const juce::String& address, int pitch, bool isNoteOn, float velocity) override
    {
        received.push_back ({ address, pitch, isNoteOn, velocity, false, 0.0f });
    }

    void handleOscValue (const juce::String& address, float value) override
    {
        received.push_back ({ address, -1, false, -1.0f, true, value });
    }

    std::vector<Received> received;
};

juce::OSCMessage message (const juce::String& address) { return juce::OSCMessage (juce::OSCAddressPattern (address)); }

template <typename... Args>
juce::OSCMessage message (const juce::String& address, Args... args)
{
    return juce::OSCMessage (juce::OSCAddressPattern (address), args...);
}

constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float infValue = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
TEST (OscServiceReceive, NotesAndValuesSentOverUdpReachTheListeners)
{
    OscService service;
    ASSERT_TRUE (service.startReceiving (0));
    const int port = service.getReceivePort();
    ASSERT_GT (port, 0);

    RecordingListener listener;
    service.addListener (&listener);

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));
    ASSERT_TRUE (sender.send ("/note", (juce::int32) 64, 0.8f));
    ASSERT_TRUE (sender.send ("/noteoff", (juce::int32) 64));
    ASSERT_TRUE (sender.send ("/fader", 0.25f));

    ASSERT_TRUE (pumpUntil ([&] { return listener.received.size() >= 3; }));
    ASSERT_EQ (listener.received.size(), 3u);

    EXPECT_EQ (listener.received[0].address, "/note");
    EXPECT_EQ (listener.received[0].pitch, 64);
    EXPECT_TRUE (listener.received[0].isNoteOn);
    EXPECT_FLOAT_EQ (listener.received[0].velocity, 0.8f);

    EXPECT_EQ (listener.received[1].address, "/noteoff");
    EXPECT_EQ (listener.received[1].pitch, 64);
    EXPECT_FALSE (listener.received[1].isNoteOn);
    EXPECT_EQ (listener.received[1].velocity, 0.0f);

    EXPECT_TRUE (listener.received[2].isValue);
    EXPECT_EQ (listener.received[2].address, "/fader");
    EXPECT_FLOAT_EQ (listener.received[2].value, 0.25f);

    service.removeListener (&listener);
}

TEST (OscServiceReceive, MessagesOfABundleAreEachDelivered)
{
    OscService service;
    ASSERT_TRUE (service.startReceiving (0));
    RecordingListener listener;
    service.addListener (&listener);

    juce::OSCBundle inner;
    inner.addElement (message ("/noteoff", (juce::int32) 61));
    juce::OSCBundle outer;
    outer.addElement (message ("/note", (juce::int32) 60, 1.0f));
    outer.addElement (inner);

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", service.getReceivePort()));
    ASSERT_TRUE (sender.send (outer));

    ASSERT_TRUE (pumpUntil ([&] { return listener.received.size() >= 2; }));
    EXPECT_EQ (listener.received[0].pitch, 60);
    EXPECT_TRUE (listener.received[0].isNoteOn);
    EXPECT_EQ (listener.received[1].pitch, 61);
    EXPECT_FALSE (listener.received[1].isNoteOn);
    service.removeListener (&listener);
}

TEST (OscServiceReceive, MalformedPacketsAndUnreadableNumbersAreDroppedOverUdp)
{
    OscService service;
    ASSERT_TRUE (service.startReceiving (0));
    const int port = service.getReceivePort();
    RecordingListener listener;
    service.addListener (&listener);

    const std::vector<std::vector<std::uint8_t>> junk {
        { 0xde, 0xad, 0xbe, 0xef, 0x01 },                                     // no OSC at all
        { '/', 'n', 'o', 't' },                                               // address never ends
        encodeRawOsc ("note", "if", { 60, floatBits (0.5f) }),                // address without '/'
        encodeRawOsc ("/note", "if", { 60 }),                                 // argument missing
        encodeRawOsc ("/note", "iq", { 60, 1 }),                              // unknown type tag
        encodeRawOsc ("/note", "if", { 60, floatBits (nanValue) }),                // NaN velocity
        encodeRawOsc ("/note", "ff", { floatBits (infValue), floatBits (0.5f) }),  // infinite pitch
        encodeRawOsc ("/noteoff", "f", { floatBits (-infValue) }),
        encodeRawOsc ("/fader", "f", { floatBits (nanValue) }),
        encodeRawOsc ("#bundle", "", {}),                                     // truncated bundle
    };
    for (const auto& packet : junk)
        ASSERT_TRUE (sendRawDatagram (port, packet));

    // A well-formed message after the junk shows the receiver is still reading.
    ASSERT_TRUE (sendRawDatagram (port, encodeRawOsc ("/note", "if", { 67, floatBits (0.5f) })));

    ASSERT_TRUE (pumpUntil ([&] { return ! listener.received.empty(); }));
    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].pitch, 67);
    EXPECT_FLOAT_EQ (listener.received[0].velocity, 0.5f);
    service.removeListener (&listener);
}

TEST (OscServiceReceive, ArgumentsAreConvertedAndClampedOrDropped)
{
    struct Case
    {
        const char* what;
        juce::OSCMessage input;
        bool delivered;
        int pitch;
        bool isNoteOn;
        float velocity;
    };

    const Case cases[] {
        { "float velocity as it is", message ("/note", (juce::int32) 60, 0.5f), true, 60, true, 0.5f },
        { "integer velocity over 127", message ("/note", (juce::int32) 60, (juce::int32) 127), true, 60, true, 1.0f },
        { "integer velocity 64", message ("/note", (juce::int32) 60, (juce::int32) 64), true, 60, true, 64.0f / 127.0f },
        { "float pitch truncated", message ("/note", 60.9f, 0.5f), true, 60, true, 0.5f },
        { "pitch above 127 clamped", message ("/note", (juce::int32) 300, 0.5f), true, 127, true, 0.5f },
        { "negative pitch clamped", message ("/noteoff", (juce::int32) -4), true, 0, false, 0.0f },
        { "huge float pitch clamped", message ("/noteoff", 1.0e30f), true, 127, false, 0.0f },
        { "velocity above 1 clamped", message ("/note", (juce::int32) 60, 3.0f), true, 60, true, 1.0f },
        { "negative velocity clamped", message ("/note", (juce::int32) 60, -0.5f), true, 60, true, 0.0f },
        { "extra arguments ignored", message ("/noteoff", (juce::int32) 62, 0.3f), true, 62, false, 0.0f },
        { "note with one argument", message ("/note", (juce::int32) 60), false, 0, false, 0.0f },
        { "note-off without arguments", message ("/noteoff"), false, 0, false, 0.0f },
        { "text pitch", message ("/note", juce::String ("C4"), 0.5f), false, 0, false, 0.0f },
        { "NaN velocity", message ("/note", (juce::int32) 60, nanValue), false, 0, false, 0.0f },
        { "infinite velocity", message ("/note", (juce::int32) 60, infValue), false, 0, false, 0.0f },
        { "NaN pitch", message ("/noteoff", nanValue), false, 0, false, 0.0f },
        { "address is case-sensitive", message ("/Note", (juce::int32) 60, 0.5f), false, 0, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OscService service;
        RecordingListener listener;
        service.addListener (&listener);
        service.dispatchMessage (c.input);

        // "/Note" is no note address, so it arrives as a value; only note deliveries count here.
        std::vector<Received> notes;
        for (const auto& r : listener.received)
            if (! r.isValue)
                notes.push_back (r);

        ASSERT_EQ (notes.size(), c.delivered ? 1u : 0u);
        if (c.delivered)
        {
            EXPECT_EQ (notes[0].pitch, c.pitch);
            EXPECT_EQ (notes[0].isNoteOn, c.isNoteOn);
            EXPECT_FLOAT_EQ (notes[0].velocity, c.velocity);
        }
        service.removeListener (&listener);
    }
}

TEST (OscServiceReceive, ListenersMayBeRemovedDuringACallback)
{
    OscService service;

    // Whichever listener hears the first note removes both, so the other is never called,
    // whatever order the service calls them in, and the second note reaches nobody.
    struct RemovingBoth : RecordingListener
    {
        OscService* owner = nullptr;
        OscService::Listener* other = nullptr;
        void handleOscNote (const juce::String& a, int p, bool on, float v) override
        {
            RecordingListener::handleOscNote (a, p, on, v);
            owner->removeListener (this);
            owner->removeListener (other);
        }
    };

    RemovingBoth a, b;
    a.owner = b.owner = &service;
    a.other = &b;
    b.other = &a;
    service.addListener (&a);
    service.addListener (&b);

    service.dispatchMessage (message ("/note", (juce::int32) 60, 0.5f));
    service.dispatchMessage (message ("/note", (juce::int32) 61, 0.5f));

    EXPECT_EQ (a.received.size() + b.received.size(), 1u);
    for (const auto* l : { &a, &b })
        for (const auto& r : l->received)
            EXPECT_EQ (r.pitch, 60);
}

TEST (OscServiceReceive, APortThatIsTakenIsRefusedAndAnotherCanBeBound)
{
    UdpCapture occupant;
    ASSERT_TRUE (occupant.isBound());

    OscService service;
    EXPECT_FALSE (service.startReceiving (occupant.getPort()));
    EXPECT_FALSE (service.isReceiving());
    EXPECT_EQ (service.getReceivePort(), -1);
    EXPECT_FALSE (service.startReceiving (70000));

    ASSERT_TRUE (service.startReceiving (0));
    EXPECT_NE (service.getReceivePort(), occupant.getPort());
    service.stopReceiving();
    EXPECT_EQ (service.getReceivePort(), -1);
}

//==============================================================================
TEST (OscServiceSend, SendsOnlyWhileEnabledAndConnected)
{
    UdpCapture capture;
    ASSERT_TRUE (capture.isBound());

    OscService service;
    service.send (message ("/note", (juce::int32) 1, 0.5f));   // neither enabled nor connected
    service.setEnabled (true);
    service.send (message ("/note", (juce::int32) 2, 0.5f));   // enabled, not connected
    EXPECT_EQ (service.getMessagesSent(), 0);

    ASSERT_TRUE (service.connectSender ("127.0.0.1", capture.getPort()));
    service.setEnabled (false);
    service.send (message ("/note", (juce::int32) 3, 0.5f));   // connected, disabled
    service.setEnabled (true);
    service.send (message ("/note", (juce::int32) 4, 0.5f));
    EXPECT_EQ (service.getMessagesSent(), 1);

    const auto packet = capture.receive (5000);
    ASSERT_TRUE (packet.has_value());
    const auto decoded = decodeOscMessage (*packet);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->address, "/note");
    EXPECT_EQ (decoded->typeTags, "if");
    EXPECT_EQ (decoded->intAt (0), 4);
    EXPECT_FALSE (capture.receive (100).has_value());

    service.disconnectSender();
    service.send (message ("/note", (juce::int32) 5, 0.5f));
    EXPECT_EQ (service.getMessagesSent(), 1);
    EXPECT_FALSE (service.connectSender ("", capture.getPort()));
    EXPECT_FALSE (service.connectSender ("127.0.0.1", 0));
    EXPECT_FALSE (service.isSenderConnected());
}

} // namespace oscServiceTest
