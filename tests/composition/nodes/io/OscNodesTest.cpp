/*
 * Checks how OSC input and output nodes exchange notes with an OscService, over real UDP sockets
 * on the local machine and by direct calls. On the input side a message goes from the service to
 * the node, which compares the address with its own two and passes a match to its callback, where
 * recordCalls stores it. On the output side a NoteEvent goes through the node and the service to a
 * UdpCapture, and the raw packet is decoded apart from the sending code. The nodes' activity
 * counts are checked along with the messages, so a refused note must leave no trace in either.
 */
#include "core/control/OscTestSupport.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/LiveRestoreTestSupport.h"
#include "core/control/OscService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <memory>
#include <vector>

namespace oscNodesTest
{

using orvel::NoteEvent;
using orvel::OscInputNode;
using orvel::OscOutputNode;
using orvel::OscService;
using namespace orvel::test;

namespace
{
// One invocation of a node's note callback, with its arguments in the order the callback receives
// them.
struct Call
{
    OscInputNode* node;
    int pitch;
    float velocity;
    bool isNoteOn;
};

// The callback keeps a reference to the vector, so the vector must still exist whenever the node
// can be called.
void recordCalls (OscInputNode& node, std::vector<Call>& calls)
{
    node.noteCallback = [&calls] (OscInputNode& n, int pitch, float velocity, bool isNoteOn)
    {
        calls.push_back ({ &n, pitch, velocity, isNoteOn });
    };
}

// Builds a live event; the 1 is the same for all tests here, which vary only pitch, velocity and
// on or off.
NoteEvent noteEvent (int pitch, float velocity, bool isNoteOn)
{
    return NoteEvent::live (pitch, velocity, 1, isNoteOn);
}
//==============================================================================
TEST (OscOutputNode, RestoringALiveNodeHoldsTheGraphLockThroughout)
{
    // Gets a state tree by saving a configured throwaway node, so the test need not know the
    // property names.
    const auto treeFor = [] (const char* host, int port, const char* on, const char* off)
    {
        OscOutputNode source;
        source.targetHost = host;
        source.oscTargetPort = port;
        source.noteAddress = on;
        source.noteOffAddress = off;
        return source.saveState();
    };

    juce::CriticalSection graphLock;
    OscOutputNode node;
    expectRestoresHoldTheGraphLock (node, graphLock, treeFor ("10.0.0.1", 9001, "/a/on", "/a/off"),
                                    treeFor ("10.0.0.2", 9002, "/b/on", "/b/off"), [&node]
    {
        return (node.targetHost + " " + juce::String (node.oscTargetPort.load()) + " " + node.noteAddress + " "
                + node.noteOffAddress).toStdString();
    });
}

} // namespace

//==============================================================================
TEST (OscInputNode, NotesSentOverUdpReachTheNodeCallback)
{
    OscService service;
    // The sender below asks the service for this port again, so the number is chosen in one place.
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isReceiving());

    OscInputNode node;
    std::vector<Call> calls;
    recordCalls (node, calls);
    node.attachToService (&service);

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", service.getReceivePort()));
    ASSERT_TRUE (sender.send ("/note", (juce::int32) 64, 0.8f));
    ASSERT_TRUE (sender.send ("/noteoff", (juce::int32) 64));

    // The wait accepts two or more calls and the next line demands exactly two, so a duplicate
    // already delivered fails the test. Both are fatal because the checks after them index the
    // vector.
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() >= 2; }));
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].node, &node);
    EXPECT_EQ (calls[0].pitch, 64);
    EXPECT_FLOAT_EQ (calls[0].velocity, 0.8f);
    EXPECT_TRUE (calls[0].isNoteOn);
    EXPECT_EQ (calls[1].pitch, 64);
    // The /noteoff message carried a pitch and no velocity, so the 0 is filled in on the receiving
    // side.
    EXPECT_EQ (calls[1].velocity, 0.0f);
    EXPECT_FALSE (calls[1].isNoteOn);
    EXPECT_EQ (node.getActivityCount(), 2);
}

TEST (OscInputNode, OnlyItsOwnAddressesMatch)
{
    struct Case
    {
        const char* what;
        juce::String noteAddress, noteOffAddress;
        juce::String address;
        bool isNoteOn;
        bool matches;
    };

    // A match needs both the address and the kind of note to agree. With the addresses changed to
    // /synth/on and /synth/off, the default /note no longer reaches the node.
    const Case cases[] {
        { "default note-on", "/note", "/noteoff", "/note", true, true },
        { "default note-off", "/note", "/noteoff", "/noteoff", false, true },
        { "note-on on the note-off address", "/note", "/noteoff", "/noteoff", true, false },
        { "note-off on the note-on address", "/note", "/noteoff", "/note", false, false },
        { "changed address, service address", "/synth/on", "/synth/off", "/note", true, false },
        { "changed address, own address", "/synth/on", "/synth/off", "/synth/on", true, true },
        { "comparison is exact", "/note", "/noteoff", "/note/", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OscInputNode node;
        node.noteAddress = c.noteAddress;
        node.noteOffAddress = c.noteOffAddress;
        std::vector<Call> calls;
        recordCalls (node, calls);

        // Called without a service, so the result depends on the node's own comparison alone.
        node.handleOscNote (c.address, 60, c.isNoteOn, 0.5f);
        EXPECT_EQ (calls.size(), c.matches ? 1u : 0u);
        EXPECT_EQ (node.getActivityCount(), c.matches ? 1 : 0);
    }

    // A matching note counts as activity even when no callback is set.
    OscInputNode withoutCallback;
    withoutCallback.handleOscNote ("/note", 60, true, 0.5f);
    EXPECT_EQ (withoutCallback.getActivityCount(), 1);
}

TEST (OscInputNode, AttachingElsewhereLeavesTheFirstServiceAndDestructionDetaches)
{
    // The services and the vector are declared outside the inner block so that they outlive the
    // node and can be used after its destruction.
    OscService first, second;
    std::vector<Call> calls;

    {
        OscInputNode node;
        recordCalls (node, calls);
        node.attachToService (&first);
        node.attachToService (&second);
        EXPECT_EQ (node.getService(), &second);

        // Messages are handed straight to the service, with no socket or waiting, so the effect
        // can be checked on the next line.
        first.handleMessage (juce::OSCMessage ("/note", (juce::int32) 60, 0.5f));
        EXPECT_TRUE (calls.empty());
        second.handleMessage (juce::OSCMessage ("/note", (juce::int32) 61, 0.5f));
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].pitch, 61);

        node.detachFromService();
        EXPECT_EQ (node.getService(), nullptr);
        second.handleMessage (juce::OSCMessage ("/note", (juce::int32) 62, 0.5f));
        EXPECT_EQ (calls.size(), 1u);

        // Attached again so that the destructor has a service to leave; after the explicit detach
        // above, the last check would otherwise prove nothing.
        node.attachToService (&first);
    }

    // The node is gone; its service must no longer call it.
    first.handleMessage (juce::OSCMessage ("/note", (juce::int32) 63, 0.5f));
    // Still the single call for pitch 61; pitches 60, 62 and 63 were not recorded.
    EXPECT_EQ (calls.size(), 1u);
}

//==============================================================================
TEST (OscOutputNode, NoteEventsLeaveAsOscMessagesReadByAnIndependentDecoder)
{
    UdpCapture capture;
    ASSERT_TRUE (capture.isBound());
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (capture.getPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());

    OscOutputNode node;
    node.service = &service;

    struct Case
    {
        const char* what;
        NoteEvent event;
        const char* address;
        const char* typeTags;
        float velocity;
    };

    // A note-on with velocity 0 or below leaves as a note-off carrying just the pitch. The
    // velocity column is compared only for messages with type tags "if".
    const Case cases[] {
        { "note-on", noteEvent (60, 0.5f, true), "/note", "if", 0.5f },
        { "note-off", noteEvent (60, 0.5f, false), "/noteoff", "i", 0.0f },
        { "note-on with velocity 0", noteEvent (72, 0.0f, true), "/noteoff", "i", 0.0f },
        { "note-on with negative velocity", noteEvent (0, -0.2f, true), "/noteoff", "i", 0.0f },
        { "highest pitch", noteEvent (127, 1.0f, true), "/note", "if", 1.0f },
    };

    int expectedCount = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        node.sendNoteEvent (c.event);
        EXPECT_EQ (node.getActivityCount(), ++expectedCount);

        // Each packet is taken before the next event is sent, which ties it to its case.
        const auto packet = capture.receive (5000);
        ASSERT_TRUE (packet.has_value());
        const auto decoded = decodeOscMessage (*packet);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (decoded->address, c.address);
        EXPECT_EQ (decoded->typeTags, c.typeTags);
        EXPECT_EQ (decoded->intAt (0), c.event.pitch);
        if (decoded->typeTags == "if")
        {
            EXPECT_EQ (decoded->floatAt (1), c.velocity);
        }
    }

    // Changed addresses are used as they stand.
    node.noteAddress = "/synth/on";
    node.sendNoteEvent (noteEvent (61, 0.25f, true));
    const auto packet = capture.receive (5000);
    ASSERT_TRUE (packet.has_value());
    EXPECT_EQ (decodeOscMessage (*packet)->address, "/synth/on");
}

TEST (OscOutputNode, SendsAndCountsNothingWhenItCannot)
{
    UdpCapture capture;
    ASSERT_TRUE (capture.isBound());
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (capture.getPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());

    struct Case
    {
        const char* what;
        bool withService;
        juce::String noteAddress;
        NoteEvent event;
    };

    // Each row spoils one condition of an otherwise valid send; the negative pitch is a note-off,
    // so the pitch range covers both kinds.
    const Case cases[] {
        { "no service", false, "/note", noteEvent (60, 0.5f, true) },
        { "address without slash", true, "note", noteEvent (60, 0.5f, true) },
        { "address with a space", true, "/no te", noteEvent (60, 0.5f, true) },
        { "empty address", true, "", noteEvent (60, 0.5f, true) },
        { "pitch above 127", true, "/note", noteEvent (128, 0.5f, true) },
        { "negative pitch", true, "/note", noteEvent (-1, 0.5f, false) },
        { "NaN velocity", true, "/note", noteEvent (60, std::numeric_limits<float>::quiet_NaN(), true) },
        { "infinite velocity", true, "/note", noteEvent (60, std::numeric_limits<float>::infinity(), true) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OscOutputNode node;
        node.service = c.withService ? &service : nullptr;
        node.noteAddress = c.noteAddress;
        node.sendNoteEvent (c.event);
        EXPECT_EQ (node.getActivityCount(), 0);
        // The capture is shared by the cases, so a packet that slipped out late would still fail a
        // later one.
        EXPECT_FALSE (capture.receive (20).has_value());
    }
    EXPECT_EQ (service.getSentCount(), 0);
}


TEST (OscOutputNode, SendingFromAnotherThreadWhileTheServiceReconnects)
{
    // Sending runs on the delivery thread while the message thread moves the sender between two
    // ports; every datagram must arrive whole at one of them (and under ThreadSanitizer the two
    // threads must never touch the sender at once).
    UdpCapture first, second;
    ASSERT_TRUE (first.isBound() && second.isBound());
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (first.getPort());
    service.setEnabled (true);

    OscOutputNode node;
    node.service = &service;
    std::atomic<bool> running { true };
    std::thread sending ([&]
    {
        while (running.load())
        {
            node.sendNoteEvent (noteEvent (60, 0.5f, true));
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        // Even rounds move to the second port and odd rounds to the first, so the last round, 39,
        // ends on the first.
        service.setSendPort ((i % 2 == 0 ? second : first).getPort());
        // Rounds 9, 19, 29 and 39 also switch the service off and on while the other thread keeps
        // sending.
        if (i % 10 == 9)
        {
            service.setEnabled (false);
            service.setEnabled (true);
        }
    }
    running = false;
    // Joining first means nothing more is sent while the captures are drained. No fatal assertion
    // stands between the thread's start and this line, since returning early would destroy a
    // joinable thread and end the program.
    sending.join();

    EXPECT_GT (service.getSentCount(), 0);
    int decoded = 0;
    for (auto* capture : { &first, &second })
        while (auto packet = capture->receive (20))
        {
            const auto message = decodeOscMessage (*packet);
            ASSERT_TRUE (message.has_value());
            EXPECT_EQ (message->address, "/note");
            EXPECT_EQ (message->intAt (0), 60);
            ++decoded;
        }
    // UDP may drop datagrams, so the number decoded is not compared with the number sent; it is
    // enough that some arrived and that those were whole.
    EXPECT_GT (decoded, 0);
}

} // namespace oscNodesTest
